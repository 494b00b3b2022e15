// The adjustment panel (nib "EditPanel"), as the main window and the review
// windows drive it.
//
// The named settings are real: the panel owns the list of them
// (settingList), rebuilds it from settings.xml (readSettings, also when its
// window is built), copies a named setting into a caller's record
// (getSettings) and runs the dialogs that save and delete them. The print
// dialog makes a controller without nib for the first three alone.
//
// Panels are made through Make(), whose factory tests replace (SetFactory)
// with a recording panel. Every operation the main window, the review
// windows and the named-settings code send is virtual for that reason.
// Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "FUnicodeStr.h"
#include "FWindowController.h"
#include "SettingEntryList.h"

class DeleteSettingsWindowController;
class FIHistogram;
class FIPSettings;
class ReviewWindowController;
class SaveSettingsWindowController;
struct FColorFloat;
struct FNoiseSettings;

class EditPanelController : public FWindowController
{
public:
    using Factory = std::function<std::unique_ptr<EditPanelController>()>;

    // Without nib: no window is ever built; readSettings, settingList and
    // getSettings serve.
    struct WithoutNib
    {
    };

    // A new panel from the process-wide factory; the default one makes this
    // class with its nib (built on first use of window()).
    static std::unique_ptr<EditPanelController> Make();
    // Installs `factory` (empty: the default) and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    // With the nib "EditPanel"; its window, built on first use, reads the
    // named settings.
    EditPanelController();
    explicit EditPanelController(WithoutNib);
    ~EditPanelController() override;

    // --- Named settings ---
    // Rebuilds the list from settings.xml: the built-in entry first, then
    // the file's settings; the delete button is enabled exactly when the
    // file held at least one. Failures are shown as alerts and leave the
    // built-in entry alone.
    void readSettings();
    // The list; null before the first readSettings. It stays the panel's.
    SettingEntryList* settingList() { return _settingList.get(); }
    // Copies the seven values and the colour adjust of the entry named
    // `byName` into `settings` (its colour space stays) and shows them, the
    // mode changer on custom (2). An unknown name changes nothing.
    void getSettings(FIPSettings* settings, const FUnicodeStr& byName);
    // The same with the name as UTF-8.
    void getSettings(FIPSettings* settings, const std::string& byName);
    // Asks for a name and stores the current review window's working
    // settings under it (the save dialog); nothing without a review window
    // that has settings. After a save: "EditPanelSettingName" holds the
    // name, the list is read again and both combo boxes (the panel's and
    // the review window's) are filled again.
    virtual void saveSettings(void* sender);
    // Lets the user delete one named setting (the delete dialog); after a
    // deletion "EditPanelSettingName" is "", the list is read again and
    // both combo boxes are filled again.
    virtual void deleteSettings(void* sender);
    // The dialogs, made on first use and kept; null before.
    SaveSettingsWindowController* saveSettingsWindowController() const { return _saveSettingsWindowController.get(); }
    DeleteSettingsWindowController* deleteSettingsWindowController() const
    {
        return _deleteSettingsWindowController.get();
    }
    // Whether the panel's delete button is enabled (for the panel to show).
    bool isSettingDeleteButtonEnabled() const { return m_settingDeleteButtonEnabled; }
    bool isWithoutNib() const { return m_withoutNib; }

    // --- What the review windows and the main window tell the panel ---
    // The review window the panel drives (not owned; may be null).
    virtual void setCurrentReviewWindowController(ReviewWindowController* controller);
    ReviewWindowController* getCurrentReviewWindowController() const { return m_current; }
    virtual void setOpenedFlag(bool opened);
    bool openedFlag() const { return m_opened; }
    // Closes the panel window, then sets the shown flag to `withOpenedFlag`.
    virtual void performClose(bool withOpenedFlag);
    // The sender is not read.
    virtual void restoreGrayPointMode(void* sender);
    virtual void restoreWarningCheckBoxAndCounterValueState(void* sender);
    virtual void restoreBoxesCloseState(void* sender);
    // The raw layout, or the JPEG (isJPEG) or TIFF layout.
    virtual void setK7RMode(bool k7rMode, bool isJPEG);
    bool k7rMode() const { return m_k7rMode; }
    bool isJPEG() const { return m_isJPEG; }
    virtual void setK7RButtonEnabled(bool enabled);
    virtual void setAdjustMode(int mode);
    int adjustMode() const { return m_adjustMode; }
    virtual void setAdjustSettingsToControls(const FIPSettings* settings);
    virtual void setNoiseSettingsToControls(const FNoiseSettings* settings);
    virtual void setHistogram(FIHistogram* histogram);
    // Four arrays of 256 counts.
    virtual void setHistogramRed(const int* red, const int* green, const int* blue, const int* lumi);
    // The red (highlight) and blue (shadow) counters; true while the
    // warning check box is on and the shown picture is large enough.
    virtual bool getHighlightValue(int* highlightValue, int* shadowValue);
    virtual void setCurrentWhiteBalance(int index, bool withCustomFlag);
    virtual void setCurrentColorMode(int index);
    virtual void selectNamedSettingsByIndex(int index);
    // Fills the settings combo box from the list.
    virtual void initSettingComboBox();
    virtual void setSettingDeleteButtonEnabled(bool enabled);
    virtual void updateColorAdjust(const FColorFloat* gains);
    virtual void toggleWarningBt();
    virtual int intValueOfWarningBt() const;
    virtual void setDisableNoiseReduction(bool disable);

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

    bool m_opened = false;
    bool m_k7rMode = true;
    bool m_isJPEG = false;
    int m_adjustMode = 0;
    int m_warning = 0;
    int m_highlightLimit = 250;
    int m_shadowLimit = 10;
    bool m_k7rButtonEnabled = true;
    bool m_noiseDisabled = false;
    bool m_settingDeleteButtonEnabled = false;

private:
    // After a save or a deletion: the list from the file, both combo boxes
    // filled again.
    void settingsChanged();

    std::unique_ptr<SettingEntryList> _settingList;
    std::unique_ptr<SaveSettingsWindowController> _saveSettingsWindowController;
    std::unique_ptr<DeleteSettingsWindowController> _deleteSettingsWindowController;
    ReviewWindowController* m_current = nullptr;
    bool m_withoutNib = false;
};
