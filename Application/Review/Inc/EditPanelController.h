// The adjustment panel (nib "EditPanel", window class EditPanel): a floating
// panel that never takes the keyboard, with the controls that change the
// development settings of the review window their owner (ReviewWindows)
// names as current. Every change made in the panel goes to that one review
// window as a message; the review window keeps the settings, develops and
// hands the resulting values back through that owner.
//
// The panel is a column of seven sections (image mode, image compensation,
// white balance, colour mode, colour adjust, noise reduction, histogram),
// each a header button over a box of controls. After every change of a
// section or of the layout (raw, or the shorter JPEG/TIFF one) the column is
// laid out again from the rectangles recorded once from the built panel, so
// the result depends only on the open flags and the layout; the window keeps
// its top edge and loses the points removed at its bottom.
//
// The panel also owns the named settings: their list (settingList), read
// from settings.xml (readSettings, also when its window is built), a named
// setting copied into a caller's record (getSettings), and the dialogs that
// save and delete them. A controller made without nib (WithoutNib) serves
// the list alone, without a window; the print dialog reads the settings'
// file itself (NamedSettingsFile).
//
// The review window is held weakly: the panel lets go of it when it
// announces its closing ("AReviewWindowWillClose"), and never messages a
// closed window. Panels are made through Make(), whose factory tests
// replace with a recording panel; the operations others send are virtual for
// that reason. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "ColorAdjustViewDelegate.h"
#include "EditPanelRules.h"
#include "FGeometryF.h"
#include "FUnicodeStr.h"
#include "FWindowController.h"
#include "ReviewWindowController.h"
#include "SettingEntryList.h"

class ColorAdjustView;
class CorrectionSlider;
class CounterWithArrows;
class DeleteSettingsWindowController;
class FIHistogram;
class FImageView;
struct FNotification;
class FIPSettings;
class HistogramView;
class ModeChanger;
class NoiseReductionLevelChanger;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class SaveSettingsWindowController;
struct FColorFloat;
struct FNoiseSettings;

class EditPanelController : public FWindowController, public ColorAdjustViewDelegate
{
public:
    using Factory = std::function<std::unique_ptr<EditPanelController>()>;
    using Section = EditPanelRules::Section;
    static constexpr int kSectionCount = EditPanelRules::kSectionCount;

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

    // With the nib "EditPanel": every section open, the raw layout, not
    // shown, no review window.
    EditPanelController();
    explicit EditPanelController(WithoutNib);
    // Stops observing; the settings list goes with the panel.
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
    // Whether the panel's delete button is enabled.
    bool isSettingDeleteButtonEnabled() const { return m_settingDeleteButtonEnabled; }
    bool isWithoutNib() const { return m_withoutNib; }

    // --- What the main window and the review windows tell the panel ---
    // The review window the panel drives (not owned; may be null).
    virtual void setCurrentReviewWindowController(ReviewWindowController* controller);
    ReviewWindowController* getCurrentReviewWindowController() override { return _currentReviewWindowController; }
    // The seven sliders and the wheel from a record; nothing else moves.
    virtual void setAdjustSettingsToControls(const FIPSettings* settings);
    virtual void setNoiseSettingsToControls(const FNoiseSettings* settings);
    // The mode changer (which tells every window by its notification).
    virtual void setAdjustMode(int mode);
    int adjustMode() const;
    virtual void setK7RButtonEnabled(bool enabled);
    // The histogram of a developed picture; null (no picture, as after a
    // development that failed) empties the view.
    virtual void setHistogram(FIHistogram* histogram);
    // Four arrays of 256 counts.
    virtual void setHistogramRed(const int* red, const int* green, const int* blue, const int* lumi);
    // The red (highlight) and blue (shadow) counters; true only when the
    // review window's picture is large enough and the warning box is on.
    virtual bool getHighlightValue(int* highlightValue, int* shadowValue);
    // The white-balance list with or without its custom entry (at 6), then
    // the entry `index` selected.
    virtual void setCurrentWhiteBalance(int index, bool withCustomFlag);
    // -1: "unavailable" shown and the combo disabled; else that entry.
    virtual void setCurrentColorMode(int index);
    // Both noise controls enabled exactly when `disable` is false.
    virtual void setDisableNoiseReduction(bool disable);
    // After the review window loaded a picture: the adjusting controls
    // enabled exactly when `safe`; the noise controls disabled either way.
    virtual void enableButtons_forSafeImage(bool safe);
    // The wheel to `gains`; nothing is sent.
    virtual void updateColorAdjust(const FColorFloat* gains);
    // Clicks the warning box as the user would.
    virtual void toggleWarningBt();
    virtual int intValueOfWarningBt() const;
    int grayPointModeButtonState() const;
    // The sender is not read.
    virtual void restoreGrayPointMode(void* sender);
    virtual void restoreWarningCheckBoxAndCounterValueState(void* sender);
    // Empties the settings combo, shows the untitled name, lists every
    // named setting and posts the title notification of the saved name.
    virtual void initSettingComboBox();
    // Selects entry `index` of the settings combo; nothing else.
    virtual void selectNamedSettingsByIndex(int index);
    virtual void setSettingDeleteButtonEnabled(bool enabled);

    // --- Sections, layouts and the window ---
    // The action of the seven header buttons; any other sender (or none)
    // only lays the panel out again.
    virtual void doEditPanelControll(void* sender);
    // The raw layout, or the JPEG (isJPEG) or TIFF layout.
    virtual void setK7RMode(bool k7rMode, bool isJPEG);
    bool k7rMode() const { return mIsModeK7R != 0; }
    bool isJPEG() const { return m_isJPEG; }
    // The sections open or closed as the user left them.
    virtual void restoreBoxesCloseState(void* sender);
    virtual void setOpenedFlag(bool opened);
    bool openedFlag() const { return _openedFlag != 0; }
    // Closes the panel window, then sets the shown flag to `withOpenedFlag`.
    virtual void performClose(bool withOpenedFlag);
    // Closes the panel window from the program (not the user's close box).
    void close();
    // The user's close box: the shown flag off, "IsClosedEditPanelKey" on.
    virtual bool windowShouldClose();
    // Any closing: the warning, counter and place keys are written.
    virtual void windowWillClose();

    // --- The wheel's messages (ColorAdjustViewDelegate) ---
    void updateReviewByNewColorAdjust(const FColorFloat& gains) override;
    void updateReviewByNewColorAdjustInDragging(const FColorFloat& gains) override;
    void setColorAdjustText(const std::string& text) override;

    // --- Actions of the panel's controls (the sender is the control) ---
    void doExposure(QWidget* sender);
    void doContrast(QWidget* sender);
    void doShadow(QWidget* sender);
    void doHighlight(QWidget* sender);
    void doChroma(QWidget* sender);
    void doSharpness(QWidget* sender);
    void do7KFillLight(QWidget* sender);
    void doResetImageCompensation(QWidget* sender);
    void modeChanged(QWidget* sender);
    void saveToK7R(QWidget* sender);
    void grayPointModeChanged(QWidget* sender);
    void resetGrayPoint(QWidget* sender);
    void doRedHistgramLimit(QWidget* sender);
    void doBlueHistgramLimit(QWidget* sender);
    void warningStateChanged(QWidget* sender);
    void whiteBalanceChanged(QWidget* sender);
    void colorModeChanged(QWidget* sender);
    void chromaNoiseReductionLevelChanged(QWidget* sender);
    void lumaNoiseReductionLevelChanged(QWidget* sender);
    void settingComboChanged(QWidget* sender);
    // No control sends these; they do nothing.
    void resetWhiteBalance(QWidget*) {}
    void setChromaNoiseReductionLevel(QWidget*) {}
    void setLumaNoiseReductionLevel(QWidget*) {}

    // --- Notification handlers ---
    void handleSettingComboBoxSetTitleUnTitled(const FNotification& notification);
    void handleSettingComboBox(const FNotification& notification);
    void handleModeChangerSetModeValue(const FNotification& notification);

    // The text a combo box shows: its selected item, or the text it shows
    // in place of one (its placeholder).
    static QString ShownText(const QComboBox* combo);
    // The settings combo's shown text.
    QString settingComboTitle() const;

    // --- Outlets (the nib connects them) ---
    // The seven compensation rows.
    QPushButton* mExposureDecButton = nullptr;
    QPushButton* mExposureIncButton = nullptr;
    CorrectionSlider* mExposureSlider = nullptr;
    QPushButton* mContrastDecButton = nullptr;
    QPushButton* mContrastIncButton = nullptr;
    CorrectionSlider* mContrastSlider = nullptr;
    QPushButton* mShadowDecButton = nullptr;
    QPushButton* mShadowIncButton = nullptr;
    CorrectionSlider* mShadowSlider = nullptr;
    QPushButton* mHighlightDecButton = nullptr;
    QPushButton* mHighlightIncButton = nullptr;
    CorrectionSlider* mHighlightSlider = nullptr;
    QPushButton* mChromaDecButton = nullptr;
    QPushButton* mChromaIncButton = nullptr;
    CorrectionSlider* mChromaSlider = nullptr;
    QPushButton* mSharpnessDecButton = nullptr;
    QPushButton* mSharpnessIncButton = nullptr;
    CorrectionSlider* mSharpnessSlider = nullptr;
    QPushButton* m7KFillLightDecButton = nullptr;
    QPushButton* m7KFillLightIncButton = nullptr;
    CorrectionSlider* m7KFillLightSlider = nullptr;
    QLabel* m7KFillLightText = nullptr;
    QPushButton* mImageCompensationResetButton = nullptr;
    // The labels of the seven rows (the fill light's is m7KFillLightText).
    std::array<QLabel*, 7> mRowLabels{};
    QPushButton* _grayPointModeButton = nullptr;
    ColorAdjustView* _colorAdjustView = nullptr;
    QLabel* _colorAdjustText = nullptr;
    QPushButton* _colorAdjustResetButton = nullptr;
    HistogramView* mHistogramDataView = nullptr;
    CounterWithArrows* mRedCounter = nullptr;
    CounterWithArrows* mBlueCounter = nullptr;
    QCheckBox* _warningCheckBox = nullptr;
    ModeChanger* _modeChanger = nullptr;
    QPushButton* _k7rButton = nullptr;
    FImageView* _JPEGImage = nullptr;
    QComboBox* _whiteBalanceComboBox = nullptr;
    QComboBox* _colorModeComboBox = nullptr;
    NoiseReductionLevelChanger* _chromaNoiseReductionLevelChanger = nullptr;
    NoiseReductionLevelChanger* _lumaNoiseReductionLevelChanger = nullptr;
    QComboBox* _settingComboBox = nullptr;
    QLabel* _settingText = nullptr;
    QPushButton* _settingSaveButton = nullptr;
    QPushButton* _settingDeleteButton = nullptr;

    // The sections: views, boxes, header buttons, in their order.
    QWidget* mMyWindow = nullptr;
    QWidget* mEditItemView = nullptr;
    QWidget* mImageModeView = nullptr;
    QWidget* mImageModeBox = nullptr;
    QPushButton* mImageModeButton = nullptr;
    QWidget* mImageCompensationView = nullptr;
    QWidget* mImageCompensationBox = nullptr;
    QPushButton* mImageCompensationButton = nullptr;
    QWidget* mWhiteBalanceView = nullptr;
    QWidget* mWhiteBalanceBox = nullptr;
    QPushButton* mWhiteBalanceButton = nullptr;
    QWidget* mColorModeView = nullptr;
    QWidget* mColorModeBox = nullptr;
    QPushButton* mColorModeButton = nullptr;
    QWidget* mColorAdjustView = nullptr;
    QWidget* mColorAdjustBox = nullptr;
    QPushButton* mColorAdjustButton = nullptr;
    QWidget* mNoiseReductionView = nullptr;
    QWidget* mNoiseReductionBox = nullptr;
    QPushButton* mNoiseReductionButton = nullptr;
    QWidget* mHistogramView = nullptr;
    QWidget* mHistogramBox = nullptr;
    QPushButton* mHistogramButton = nullptr;

    // The seven sections by order: view, box, header button.
    QWidget* sectionView(int section) const;
    QWidget* sectionBox(int section) const;
    QPushButton* sectionButton(int section) const;
    bool isSectionOpen(int section) const;
    // The user-defaults key of a section (true: closed).
    static const char* SectionClosedKey(int section);

    // --- State, for the tests ---
    const FRectF& windowRect() const { return mWindowRect; }
    const FRectF& sectionRect(int section) const { return *priSectionRect(section); }
    const FRectF& imageModeBoxRect() const { return mImageModeBoxRect; }
    const FRectF& imageCompensationBoxRect() const { return mImageCompensationBoxRect; }
    // A section view's frame in the y-up frame of mEditItemView.
    FRectF sectionFrame(int section) const;
    const QImage& jpegBadge() const { return mJPEGImage; }
    const QImage& tiffBadge() const { return mTIFFImage; }

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

    // The section open flags (1 open), the raw-layout flag and the shown flag.
    unsigned char mImageModeViewOpen = 1;
    unsigned char mImageCompensationViewOpen = 1;
    unsigned char mWhiteBalanceViewOpen = 1;
    unsigned char mColorModeViewOpen = 1;
    unsigned char mColorAdjustViewOpen = 1;
    unsigned char mNoiseReductionViewOpen = 1;
    unsigned char mHistogramViewOpen = 1;
    unsigned char mIsModeK7R = 1;
    unsigned char _openedFlag = 0;
    bool m_isJPEG = false;
    bool m_settingDeleteButtonEnabled = false;

private:
    // After a save or a deletion: the list from the file, both combo boxes
    // filled again.
    void settingsChanged();
    // One compensation row's action (the slider or one of its buttons).
    void priDoRow(QWidget* sender, QPushButton* dec, QPushButton* inc, CorrectionSlider* slider,
                  void (ReviewWindowController::*update)(double));
    // The mode changer on custom unless it is there already.
    void priEnterCustomOnChanger();
    void priPostUnTitled();
    void priStoreGrayPointDefault(bool on);
    // The review window, when one is set.
    ReviewWindowController* priReview() const { return _currentReviewWindowController; }
    unsigned char* priOpenFlag(int section);
    const unsigned char* priOpenFlag(int section) const;
    const FRectF* priSectionRect(int section) const;
    FRectF* priSectionRect(int section);
    // Puts a section view at a y-up frame of mEditItemView.
    void priPlaceSection(int section, const FRectF& frame);
    // Puts a box in its section view from its y-up rectangle.
    void priPlaceBox(QWidget* box, const FRectF& rect);
    void priShowFillLightRow(bool shown);
    // Writes the user defaults the closing keeps.
    void priStoreClosingState();
    bool m_closingByProgram = false;

    std::unique_ptr<SettingEntryList> _settingList;
    std::unique_ptr<SaveSettingsWindowController> _saveSettingsWindowController;
    std::unique_ptr<DeleteSettingsWindowController> _deleteSettingsWindowController;
    ReviewWindowController* _currentReviewWindowController = nullptr;
    QImage mJPEGImage;
    QImage mTIFFImage;
    // The rectangles recorded once from the built panel (y-up).
    FRectF mWindowRect;
    FRectF mImageModeViewRect;
    FRectF mImageCompensationViewRect;
    FRectF mWhiteBalanceViewRect;
    FRectF mColorModeViewRect;
    FRectF mColorAdjustViewRect;
    FRectF mNoiseReductionViewRect;
    FRectF mHistogramViewRect;
    FRectF mImageModeBoxRect;
    FRectF mImageCompensationBoxRect;
    // The current y-up frames of the two boxes that change with the layout.
    FRectF m_imageModeBoxFrame;
    FRectF m_imageCompensationBoxFrame;
    // The panel the recorded rectangles describe: the edit view's height.
    double m_editHeight = 0.0;
    bool m_observing = false;
    bool m_withoutNib = false;
};
