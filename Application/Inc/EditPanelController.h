// The adjustment panel (nib "EditPanel"), as the main window and the review
// windows drive it.
//
// The named settings are real: the panel owns the list of them
// (settingList), rebuilds it from settings.xml (readSettings, also when its
// window is built), copies a named setting into a caller's record
// (getSettings) and runs the dialogs that save and delete them. The print
// dialog makes a controller without nib for the first three alone.
//
// The panel's own controls are still to come: the other operations record
// what they are told and keep the few values they are asked for, and the
// named-settings operations tell them through the same recording bodies
// (setAdjustSettingsToControls, setAdjustMode, initSettingComboBox, the
// delete button's state). Main thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "FUnicodeStr.h"
#include "FWindowController.h"
#include "RecordingStub.h"
#include "SettingEntryList.h"

class DeleteSettingsWindowController;
class FIHistogram;
class FIPSettings;
class ReviewWindowController;
class SaveSettingsWindowController;
struct FColorFloat;
struct FNoiseSettings;

class EditPanelController : public FWindowController, public RecordingStub
{
public:
    // Without nib: no window is ever built; readSettings, settingList and
    // getSettings serve.
    struct WithoutNib
    {
    };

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
    void saveSettings(void* sender);
    // Lets the user delete one named setting (the delete dialog); after a
    // deletion "EditPanelSettingName" is "", the list is read again and
    // both combo boxes are filled again.
    void deleteSettings(void* sender);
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
    void setCurrentReviewWindowController(ReviewWindowController* controller)
    {
        m_current = controller;
        record("setCurrentReviewWindowController", controller);
    }
    ReviewWindowController* getCurrentReviewWindowController() const { return m_current; }
    void setOpenedFlag(bool opened)
    {
        m_opened = opened;
        record("setOpenedFlag", opened);
    }
    bool openedFlag() const { return m_opened; }
    void performClose(bool withOpenedFlag)
    {
        close();
        m_opened = withOpenedFlag;
        record("performClose", withOpenedFlag);
    }
    // The sender is not read.
    void restoreGrayPointMode(void* sender) { record("restoreGrayPointMode", sender); }
    void restoreWarningCheckBoxAndCounterValueState(void* sender)
    {
        record("restoreWarningCheckBoxAndCounterValueState", sender);
    }
    void restoreBoxesCloseState(void* sender) { record("restoreBoxesCloseState", sender); }
    // The raw layout, or the JPEG (isJPEG) or TIFF layout.
    void setK7RMode(bool k7rMode, bool isJPEG)
    {
        m_k7rMode = k7rMode;
        m_isJPEG = isJPEG;
        record("setK7RMode", k7rMode, isJPEG);
    }
    bool k7rMode() const { return m_k7rMode; }
    bool isJPEG() const { return m_isJPEG; }
    void setK7RButtonEnabled(bool enabled)
    {
        m_k7rButtonEnabled = enabled;
        record("setK7RButtonEnabled", enabled);
    }
    void setAdjustMode(int mode)
    {
        m_adjustMode = mode;
        record("setAdjustMode", mode);
    }
    int adjustMode() const { return m_adjustMode; }
    void setAdjustSettingsToControls(const FIPSettings* settings) { record("setAdjustSettingsToControls", settings); }
    void setNoiseSettingsToControls(const FNoiseSettings* settings) { record("setNoiseSettingsToControls", settings); }
    void setHistogram(FIHistogram* histogram) { record("setHistogram", histogram); }
    // Four arrays of 256 counts.
    void setHistogramRed(const int* red, const int* green, const int* blue, const int* lumi)
    {
        record("setHistogramRed", red, green, blue, lumi);
    }
    // The red (highlight) and blue (shadow) counters; true while the
    // warning check box is on.
    bool getHighlightValue(int* highlightValue, int* shadowValue)
    {
        record("getHighlightValue", highlightValue, shadowValue);
        if (highlightValue != nullptr)
            *highlightValue = m_highlightLimit;
        if (shadowValue != nullptr)
            *shadowValue = m_shadowLimit;
        return m_warning > 0;
    }
    void setCurrentWhiteBalance(int index, bool withCustomFlag)
    {
        record("setCurrentWhiteBalance", index, withCustomFlag);
    }
    void setCurrentColorMode(int index) { record("setCurrentColorMode", index); }
    void selectNamedSettingsByIndex(int index) { record("selectNamedSettingsByIndex", index); }
    // Fills the settings combo box from the list.
    void initSettingComboBox() { record("initSettingComboBox"); }
    void setSettingDeleteButtonEnabled(bool enabled)
    {
        m_settingDeleteButtonEnabled = enabled;
        record("setSettingDeleteButtonEnabled", enabled);
    }
    void updateColorAdjust(const FColorFloat* gains) { record("updateColorAdjust", gains); }
    void toggleWarningBt()
    {
        m_warning = m_warning == 0 ? 1 : 0;
        record("toggleWarningBt");
    }
    int intValueOfWarningBt() const { return m_warning; }
    void setDisableNoiseReduction(bool disable)
    {
        m_noiseDisabled = disable;
        record("setDisableNoiseReduction", disable);
    }

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:
    // After a save or a deletion: the list from the file, both combo boxes
    // filled again.
    void settingsChanged();

    std::unique_ptr<SettingEntryList> _settingList;
    std::unique_ptr<SaveSettingsWindowController> _saveSettingsWindowController;
    std::unique_ptr<DeleteSettingsWindowController> _deleteSettingsWindowController;
    ReviewWindowController* m_current = nullptr;
    int m_adjustMode = 0;
    int m_warning = 0;
    int m_highlightLimit = 250;
    int m_shadowLimit = 10;
    bool m_opened = false;
    bool m_k7rMode = false;
    bool m_isJPEG = false;
    bool m_k7rButtonEnabled = true;
    bool m_noiseDisabled = false;
    bool m_settingDeleteButtonEnabled = false;
    bool m_withoutNib = false;
};
