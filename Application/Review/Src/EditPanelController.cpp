/*
 * Connects the widgets of the edit panel with the review window in front. A user's action reads
 * its widget, brings the panel's own state into line and calls the review window that priReview()
 * gives, if there is one; the setters take values the other way, from settings to widgets.
 * awakeFromNib records the full-size rectangles of the column, and doEditPanelControll lays the
 * sections out from those records after a header click, a change of file type or a restore. The
 * named-settings list, the review window pointer and the open flags are shared by these paths.
 * Many methods do nothing while their widgets are null, because a controller can exist without a
 * window.
 */
#include "EditPanelController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

#include "ColorAdjustView.h"
#include "CorrectionSlider.h"
#include "CounterWithArrows.h"
#include "DefaultsKeys.h"
#include "DeleteSettingsWindowController.h"
#include "EditPanel.h"
#include "FBundleImage.h"
#include "FIHistogram.h"
#include "FIPSettings.h"
#include "FImageView.h"
#include "FNoiseSettings.h"
#include "FNotification.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FQtText.h"
#include "FScreenFrames.h"
#include "FUserDefaults.h"
#include "HistogramView.h"
#include "ModeChanger.h"
#include "NamedSettingsFile.h"
#include "NoiseReductionLevelChanger.h"
#include "NotificationNames.h"
#include "SaveSettingsWindowController.h"
#include "UnicodeTextConversion.h"
#include "WhiteBalanceNames.h"

namespace
{
// Guards gFactory, which Make and SetFactory may reach from different threads.
std::mutex gFactoryMutex;
EditPanelController::Factory gFactory;

// The white-balance list, by index: the presets with the custom entry at
// its place, then the camera's own white balance.
std::vector<const char*> WhiteBalanceKeys()
{
    std::vector<const char*> keys;
    for (const WhiteBalanceNames::Preset& preset : WhiteBalanceNames::kPresets)
    {
        // The test runs before each preset is added, so the custom entry goes in front of the
        // preset that would have taken its index. With a custom index of 2 the order is preset 0,
        // preset 1, custom, preset 2 and so on. The index has to be lower than the number of
        // presets, or the loop ends before the test can succeed.
        if (keys.size() == WhiteBalanceNames::kCustomIndex)
            keys.push_back(WhiteBalanceNames::kCustomKey);
        keys.push_back(preset.key);
    }
    keys.push_back("EditPanelWBSettingOriginal");
    return keys;
}
constexpr int kWhiteBalanceCustomIndex = WhiteBalanceNames::kCustomIndex;
// The colour-mode list, by index.
constexpr const char* kColorModeKeys[] = {
    "ColorModeStandard", "ColorModeVivid", "ColorModeNeutral", "ColorModePortrait", "ColorModeLandscape",
    "EditPanelWBSettingOriginal",
};

// This table, priOpenFlag, priSectionRect and the view, box and button lookups all go by the same
// section index, so a section that moves in one must move in all of them. The stored value means
// closed, the inverse of the open flag.
constexpr const char* kSectionClosedKeys[EditPanelRules::kSectionCount] = {
    kDefault_EditPanelIsImageModeViewClose,  kDefault_EditPanelIsImageCompensationViewClose,
    kDefault_EditPanelIsWhiteBalanceViewClose, kDefault_EditPanelIsColroModeViewClose,
    kDefault_EditPanelIsColorAdjustViewClose, kDefault_EditPanelIsNoiseReductionViewClose,
    kDefault_EditPanelIsHistogramViewClose,
};

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int Rounded(double value)
{
    return static_cast<int>(std::lround(value));
}
} // namespace

// --- Making ---

std::unique_ptr<EditPanelController> EditPanelController::Make()
{
    // The factory is copied under the lock and called after the lock is released. The mutex is not
    // recursive, so a factory that itself called Make or SetFactory would otherwise block on it.
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        factory = gFactory;
    }
    if (factory)
        return factory();
    return std::make_unique<EditPanelController>();
}

// Hands back the factory that was set before, so a caller can put it back later. An empty factory
// makes Make build a plain EditPanelController again.
EditPanelController::Factory EditPanelController::SetFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    return std::exchange(gFactory, std::move(factory));
}

EditPanelController::EditPanelController() : FWindowController("EditPanel")
{
    mJPEGImage = FBundleImage::Named("JPEG_Image");
    mTIFFImage = FBundleImage::Named("TIFF_Image");
    // The review window is let go as soon as it announces its closing: a
    // closed window is never messaged, whatever order the main window lets
    // go of it in.
    FNotificationCenter::Default().AddObserver(this, kNote_AReviewWindowWillClose, [this](const FNotification& note) {
        // The sender is only compared by address and never used through the pointer. The closing
        // of some other review window leaves the current one in place.
        if (_currentReviewWindowController != nullptr &&
            note.object.Sender() == static_cast<const void*>(_currentReviewWindowController))
            _currentReviewWindowController = nullptr;
    });
}

// Loads no images and registers no observer, so here the review window pointer is not cleared when
// that window closes; setCurrentReviewWindowController has to do it. m_withoutNib makes loadNib
// return null.
EditPanelController::EditPanelController(WithoutNib) : FWindowController(""), m_withoutNib(true) {}

EditPanelController::~EditPanelController()
{
    // The callbacks capture this, so they have to be gone before the object is.
    FNotificationCenter::Default().RemoveObserver(this);
}

QWidget* EditPanelController::loadNib()
{
    // Made without nib there is no window to build.
    if (m_withoutNib)
        return nullptr;
    EditPanel* window = EditPanel::Build(*this);
    // windowShouldClose is asked only when the user closes the window, while windowWillClose runs
    // for both kinds of closing. A close by the program therefore keeps the panel's place but does
    // not record that the user closed it.
    window->setCloseHandler([this](bool byUser) {
        if (byUser && !windowShouldClose())
            return false;
        windowWillClose();
        return true;
    });
    return window;
}

void EditPanelController::awakeFromNib()
{
    // Without a window only the list of named settings is read, since it needs no widgets.
    if (mMyWindow == nullptr)
    {
        readSettings();
        return;
    }
    // The badge takes the save button's place.
    _JPEGImage->setGeometry(_k7rButton->geometry());
    mRedCounter->setColorMode(1);
    mBlueCounter->setColorMode(2);

    // The sections: every header on, then the rectangles recorded once, in
    // the y-up frame of the column (and of each section for its box).
    m_editHeight = mEditItemView->height();
    // m_editHeight must be set before this loop because sectionFrame subtracts from it. In a
    // column 700 high, a section at y 100 with height 80 is recorded with y 700 - 100 - 80 = 520,
    // so its upper edge is at 600.
    for (int s = 0; s < kSectionCount; ++s)
    {
        sectionButton(s)->setChecked(true);
        *priSectionRect(s) = sectionFrame(s);
    }
    // The window's frame as the nib makes it: the whole column, whether or
    // not the screen has room for all of it.
    const QRect frame(mMyWindow->geometry().topLeft(), mEditItemView->size());
    const FStoredFrame stored = FScreenFrames::FromWindowFrame(frame);
    // This is the full-size reference. Each layout pass gets it unchanged, together with the
    // height that the pass removes.
    mWindowRect = {stored.x, stored.y, stored.width, stored.height};
    // Turns a box's position into y-up coordinates of its section. In a section 120 high, a box at
    // y 20 with height 90 gets y 10. The box must have a parent widget.
    const auto boxRect = [](const QWidget* box) {
        const QWidget* view = box->parentWidget();
        return FRectF{static_cast<double>(box->x()), static_cast<double>(view->height() - box->y() - box->height()),
                      static_cast<double>(box->width()), static_cast<double>(box->height())};
    };
    // Two copies are kept for these two boxes. The Rect members stay as recorded here, while the
    // Frame members are the ones setK7RMode changes and the layout pass places.
    mImageModeBoxRect = boxRect(mImageModeBox);
    mImageCompensationBoxRect = boxRect(mImageCompensationBox);
    m_imageModeBoxFrame = mImageModeBoxRect;
    m_imageCompensationBoxFrame = mImageCompensationBoxRect;

    // The clip limits.
    mRedCounter->setCounterValue(250);
    // The histogram is told each limit separately from the counter, so the two have to be set to
    // the same number. getHighlightValue falls back on the same 250 and 10 when there are no
    // counters.
    mHistogramDataView->setRedLimit(250);
    mBlueCounter->setCounterValue(10);
    mHistogramDataView->setBlueLimit(10);

    // The white-balance and colour-mode lists.
    for (const char* key : WhiteBalanceKeys())
        _whiteBalanceComboBox->addItem(FQtText::Localized(key));
    // The order of the table matters because colorModeChanged hands the bare item index to the
    // review window.
    for (const char* key : kColorModeKeys)
        _colorModeComboBox->addItem(FQtText::Localized(key));

    _settingComboBox->setPlaceholderText(FQtText::Localized("InitialCustomSettingName"));
    // The list has to be read first, since initSettingComboBox fills the box from it.
    readSettings();
    initSettingComboBox();

    FNotificationCenter& centre = FNotificationCenter::Default();
    centre.AddObserver(this, kNote_SettingComboBoxSetTitleUnTitled,
                       [this](const FNotification& note) { handleSettingComboBoxSetTitleUnTitled(note); });
    centre.AddObserver(this, kNote_SettingComboBoxSetTitleNotification,
                       [this](const FNotification& note) { handleSettingComboBox(note); });
    centre.AddObserver(this, kNote_ModeChangerSetModeValue,
                       [this](const FNotification& note) { handleModeChangerSetModeValue(note); });
}

// --- Named settings ---

void EditPanelController::readSettings()
{
    // The list object is made once and then read into again, so the pointer the save and delete
    // dialogs were given still points to it after a reread.
    if (!_settingList)
        _settingList = std::make_unique<SettingEntryList>();
    const int read = NamedSettingsFile::ReadSettings(*_settingList);
    // Without the program's folder the button stays as it was.
    if (read >= 0)
        setSettingDeleteButtonEnabled(read > 0);
}

// Copies the named settings into the caller's structure, shows them on the sliders and the wheel,
// and puts the mode changer on 2. If there is no list or the name is not found, the controls and
// the mode stay as they are.
void EditPanelController::getSettings(FIPSettings* settings, const FUnicodeStr& byName)
{
    if (!_settingList || !_settingList->CopyNamedSettings(byName, settings))
        return;
    setAdjustSettingsToControls(settings);
    setAdjustMode(2);
}

void EditPanelController::getSettings(FIPSettings* settings, const std::string& byName)
{
    getSettings(settings, ToFUnicode(FPlatformPath::DecodeName(byName)));
}

void EditPanelController::saveSettings(void*)
{
    // The settings to save come from the review window, so without one, or without current
    // settings, the dialog is not opened at all.
    FIPSettings* current = priReview() != nullptr ? priReview()->currentSettings() : nullptr;
    if (current == nullptr)
        return;
    // The dialog receives a bare pointer to the list, so the list must exist by then.
    if (!_settingList)
        readSettings();
    if (!_saveSettingsWindowController)
        _saveSettingsWindowController = std::make_unique<SaveSettingsWindowController>();
    SaveSettingsWindowController& dialog = *_saveSettingsWindowController;
    // The dialog object is kept between runs, while the current settings may by now belong to
    // another review window, so both pointers are handed over before each run.
    dialog.setSettingList(_settingList.get(), current);
    dialog.runModal();
    if (!dialog.needUpdateSettingList())
        return;
    FUserDefaults& defaults = FUserDefaults::Standard();
    // Must come before settingsChanged, because initSettingComboBox reads this default back to
    // decide which name to show.
    defaults.SetText(kDefault_EditPanelSettingName, ToU16(dialog.lastSavedSettingName()));
    defaults.Synchronize();
    settingsChanged();
}

void EditPanelController::deleteSettings(void*)
{
    // Unlike saving, deleting works on the list alone and needs no review window.
    if (!_settingList)
        readSettings();
    if (!_deleteSettingsWindowController)
        _deleteSettingsWindowController = std::make_unique<DeleteSettingsWindowController>();
    DeleteSettingsWindowController& dialog = *_deleteSettingsWindowController;
    dialog.setSettingList(_settingList.get());
    dialog.runModal();
    if (!dialog.needUpdateSettingList())
        return;
    FUserDefaults& defaults = FUserDefaults::Standard();
    // Must come before settingsChanged for the same reason as in saveSettings: the refilled box
    // takes its title from this default.
    defaults.SetText(kDefault_EditPanelSettingName, u"");
    defaults.Synchronize();
    settingsChanged();
}

void EditPanelController::settingsChanged()
{
    // The file is read again before either box is refilled. This also brings the delete button up
    // to date, so it goes off once the last named setting is deleted.
    readSettings();
    initSettingComboBox();
    // The review window may have gone while the dialog ran.
    if (priReview() != nullptr)
        priReview()->initSettingComboBox();
}

void EditPanelController::initSettingComboBox()
{
    if (_settingComboBox == nullptr)
        return;
    _settingComboBox->clear();
    // The untitled name is shown in place of an item: it is none.
    _settingComboBox->setCurrentIndex(-1);
    // With no entries the box stays empty and no title notification is posted.
    if (!_settingList || _settingList->m_pFirst == nullptr)
        return;
    for (const SettingEntry* entry = _settingList->m_pFirst; entry != nullptr; entry = entry->m_pNext)
        _settingComboBox->addItem(QString::fromStdU16String(ToU16(entry->m_strName)));
    // Adding items to an empty box can make Qt select the first one. The index goes back to -1 so
    // that nothing counts as chosen until a title is posted.
    _settingComboBox->setCurrentIndex(-1);
    // The title is announced by notification instead of being set here. Once awakeFromNib has
    // registered it, handleSettingComboBox looks the name up among the items just added.
    const std::u16string name = FUserDefaults::Standard().GetText(kDefault_EditPanelSettingName);
    if (!name.empty())
        FNotificationCenter::Default().Post(kNote_SettingComboBoxSetTitleNotification, this,
                                            {{kInfo_SettingName, name}});
    else
        FNotificationCenter::Default().Post(kNote_SettingComboBoxSetTitleUnTitled, this);
}

void EditPanelController::selectNamedSettingsByIndex(int index)
{
    if (_settingComboBox != nullptr)
        _settingComboBox->setCurrentIndex(index);
}

// The state is also kept in the member, so it is known even when there is no button.
void EditPanelController::setSettingDeleteButtonEnabled(bool enabled)
{
    m_settingDeleteButtonEnabled = enabled;
    if (_settingDeleteButton != nullptr)
        _settingDeleteButton->setEnabled(enabled);
}

void EditPanelController::settingComboChanged(QWidget*)
{
    if (_settingComboBox == nullptr)
        return;
    const int index = _settingComboBox->currentIndex();
    // Index -1 means the placeholder is showing, which stands for no named setting, so there is
    // nothing to apply.
    if (index < 0 || priReview() == nullptr)
        return;
    priReview()->setNamedCustomSettings(_settingComboBox->itemText(index).toStdString());
    priReview()->selectNamedSettingsByIndex(index);
}

void EditPanelController::handleSettingComboBoxSetTitleUnTitled(const FNotification&)
{
    if (_settingComboBox != nullptr)
        _settingComboBox->setCurrentIndex(-1);
}

void EditPanelController::handleSettingComboBox(const FNotification& notification)
{
    if (_settingComboBox == nullptr)
        return;
    // The match is on the whole name and on case, so "Portrait" does not find "portrait". If two
    // items have the same name the first one is taken, and an unknown name leaves the box as it
    // was.
    const int index = _settingComboBox->findText(QString::fromStdU16String(notification.Text(kInfo_SettingName)),
                                                 Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        _settingComboBox->setCurrentIndex(index);
}

// At index -1 currentText() would be empty, so the placeholder is returned, which is what the user
// sees then.
QString EditPanelController::ShownText(const QComboBox* combo)
{
    if (combo == nullptr)
        return {};
    return combo->currentIndex() < 0 ? combo->placeholderText() : combo->currentText();
}

QString EditPanelController::settingComboTitle() const
{
    return ShownText(_settingComboBox);
}

// --- What the main window and the review windows tell the panel ---

void EditPanelController::setCurrentReviewWindowController(ReviewWindowController* controller)
{
    // The window is held but not owned. A null pointer means no review window is current, and the
    // observer set up in the constructor resets it to that when the window closes.
    _currentReviewWindowController = controller;
}

void EditPanelController::setAdjustSettingsToControls(const FIPSettings* settings)
{
    // One slider is tested for the whole group, so the sliders and the wheel have to exist
    // together or not at all.
    if (settings == nullptr || mExposureSlider == nullptr)
        return;
    mExposureSlider->setDoubleValue(settings->m_fExposure);
    mContrastSlider->setDoubleValue(settings->m_fContrast);
    mShadowSlider->setDoubleValue(settings->m_fBlackness);
    mHighlightSlider->setDoubleValue(settings->m_fHighlight);
    mChromaSlider->setDoubleValue(settings->m_fSaturation);
    mSharpnessSlider->setDoubleValue(settings->m_fSharpness);
    m7KFillLightSlider->setDoubleValue(settings->m_fRetinex);
    _colorAdjustView->updateFromRGBGains(settings->m_cfColorAdjust);
}

void EditPanelController::setNoiseSettingsToControls(const FNoiseSettings* settings)
{
    if (settings == nullptr || _chromaNoiseReductionLevelChanger == nullptr)
        return;
    _chromaNoiseReductionLevelChanger->setLevelValue(static_cast<float>(settings->m_fChroma));
    _lumaNoiseReductionLevelChanger->setLevelValue(static_cast<float>(settings->m_fLuma));
}

void EditPanelController::setAdjustMode(int mode)
{
    if (_modeChanger != nullptr)
        _modeChanger->setModeValue(mode);
}

int EditPanelController::adjustMode() const
{
    return _modeChanger != nullptr ? _modeChanger->getModeValue() : 0;
}

void EditPanelController::setK7RButtonEnabled(bool enabled)
{
    if (_k7rButton != nullptr)
        _k7rButton->setEnabled(enabled);
}

void EditPanelController::setHistogram(FIHistogram* histogram)
{
    if (mHistogramDataView == nullptr)
        return;
    if (histogram != nullptr)
        mHistogramDataView->setColors(histogram->GetColorCounts(), histogram->GetLumaCounts());
    else
        mHistogramDataView->clear();
}

void EditPanelController::setHistogramRed(const int* red, const int* green, const int* blue, const int* lumi)
{
    if (mHistogramDataView != nullptr)
        mHistogramDataView->setHistogram(red, green, blue, lumi);
}

bool EditPanelController::getHighlightValue(int* highlightValue, int* shadowValue)
{
    // Both limits are filled in whatever the result is, and either pointer may be null. The result
    // says whether the warning applies: there must be a review window, its image must be of a
    // suitable size, and the check box must be on.
    if (highlightValue != nullptr)
        *highlightValue = mRedCounter != nullptr ? mRedCounter->getCounterValue() : 250;
    if (shadowValue != nullptr)
        *shadowValue = mBlueCounter != nullptr ? mBlueCounter->getCounterValue() : 10;
    return priReview() != nullptr && priReview()->isSafeSizeForAuto() && intValueOfWarningBt() > 0;
}

void EditPanelController::setCurrentWhiteBalance(int index, bool withCustomFlag)
{
    QComboBox* combo = _whiteBalanceComboBox;
    if (combo == nullptr)
        return;
    // The item count tells whether the custom entry is in the list. If the complete list has 10
    // items, a count of 9 means it is out. With the flag set it is then inserted, and a second
    // call finds 10 and adds nothing, so it can't appear twice.
    const int full = static_cast<int>(WhiteBalanceKeys().size());
    if (withCustomFlag && combo->count() == full - 1)
        combo->insertItem(kWhiteBalanceCustomIndex, FQtText::Localized(WhiteBalanceNames::kCustomKey));
    else if (!withCustomFlag && combo->count() == full)
        combo->removeItem(kWhiteBalanceCustomIndex);
    // Comes after the insertion or removal, because the index counts the items of the list as it
    // now stands.
    combo->setCurrentIndex(index);
}

void EditPanelController::setCurrentColorMode(int index)
{
    if (_colorModeComboBox == nullptr)
        return;
    // -1 shows the placeholder, the "unavailable" text.
    _colorModeComboBox->setCurrentIndex(index < 0 ? -1 : index);
    // Only -1 disables the box. Another negative index, such as -2, also shows the placeholder but
    // leaves the box enabled.
    _colorModeComboBox->setEnabled(index != -1);
}

void EditPanelController::setDisableNoiseReduction(bool disable)
{
    if (_chromaNoiseReductionLevelChanger == nullptr)
        return;
    _chromaNoiseReductionLevelChanger->setEnabled(!disable);
    _lumaNoiseReductionLevelChanger->setEnabled(!disable);
}

// Noise reduction goes off whatever the argument is, so setDisableNoiseReduction(false) has to
// come after this call to have an effect. The white-balance list, the colour-mode list and the
// section headers are not in the table and keep their state.
void EditPanelController::enableButtons_forSafeImage(bool safe)
{
    if (_modeChanger == nullptr)
        return;
    QWidget* const controls[] = {
        _modeChanger,           mExposureDecButton,  mExposureIncButton,  mExposureSlider,      mContrastDecButton,
        mContrastIncButton,     mContrastSlider,     mShadowDecButton,    mShadowIncButton,     mShadowSlider,
        mHighlightDecButton,    mHighlightIncButton, mHighlightSlider,    mChromaDecButton,     mChromaIncButton,
        mChromaSlider,          mSharpnessDecButton, mSharpnessIncButton, mSharpnessSlider,     m7KFillLightDecButton,
        m7KFillLightIncButton,  m7KFillLightSlider,  m7KFillLightText,    mImageCompensationResetButton,
        _grayPointModeButton,   _colorAdjustText,    _colorAdjustResetButton, mRedCounter,      mBlueCounter,
        _warningCheckBox,
    };
    for (QWidget* control : controls)
        control->setEnabled(safe);
    // The review window enables them again for raw files.
    _chromaNoiseReductionLevelChanger->setEnabled(false);
    _lumaNoiseReductionLevelChanger->setEnabled(false);
}

void EditPanelController::updateColorAdjust(const FColorFloat* gains)
{
    if (gains != nullptr && _colorAdjustView != nullptr)
        _colorAdjustView->updateFromRGBGains(*gains);
}

void EditPanelController::toggleWarningBt()
{
    // click() acts like a press by the user, with the clicked signal that setChecked would not
    // send. Qt ignores it while the box is disabled, so the warning can't be toggled for an image
    // that enableButtons_forSafeImage has locked.
    if (_warningCheckBox != nullptr)
        _warningCheckBox->click();
}

int EditPanelController::intValueOfWarningBt() const
{
    return _warningCheckBox != nullptr && _warningCheckBox->isChecked() ? 1 : 0;
}

int EditPanelController::grayPointModeButtonState() const
{
    return _grayPointModeButton != nullptr && _grayPointModeButton->isChecked() ? 1 : 0;
}

void EditPanelController::restoreGrayPointMode(void*)
{
    if (_grayPointModeButton == nullptr)
        return;
    // The button is set first because grayPointModeChanged reads its state from it. That call
    // passes the state to the review window and the listeners, and writes the same value back to
    // the defaults.
    _grayPointModeButton->setChecked(FUserDefaults::Standard().GetBool(kDefault_EditPanelIsGrayPointMode));
    grayPointModeChanged(_grayPointModeButton);
}

void EditPanelController::restoreWarningCheckBoxAndCounterValueState(void*)
{
    if (mRedCounter == nullptr)
        return;
    FUserDefaults& defaults = FUserDefaults::Standard();
    const bool pushed = defaults.GetBool(kDefault_EditPanelIsWarningCheckBoxPushed);
    const std::int64_t blue = defaults.GetInteger(kDefault_EditPanelBlueCounterValue);
    const std::int64_t red = defaults.GetInteger(kDefault_EditPanelRedCounterValue);
    // priStoreClosingState sets this flag together with the values. Until it has run once, the
    // limits from awakeFromNib stay and the check box is not touched.
    if (!defaults.GetBool(kDefault_EditPanelRedAndBlueValueSaved))
        return;
    // Stored values outside the histogram's levels are brought into them.
    const auto level = [](std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, 255)); };
    // The stored number is clamped while it still has 64 bits, so a huge one becomes 255 instead
    // of wrapping round in the cast, and -5 becomes 0. Calling the action afterwards takes the
    // limit on to the histogram and the image, as if the counter had been moved.
    mRedCounter->setCounterValue(level(red));
    doRedHistgramLimit(mRedCounter);
    mBlueCounter->setCounterValue(level(blue));
    doBlueHistgramLimit(mBlueCounter);
    _warningCheckBox->setChecked(pushed);
}

// --- Actions ---

void EditPanelController::priPostUnTitled()
{
    FNotificationCenter::Default().Post(kNote_SettingComboBoxSetTitleUnTitled, this);
}

void EditPanelController::priEnterCustomOnChanger()
{
    // The test spares a repeated setModeValue on each further change while the mode is already 2.
    if (_modeChanger != nullptr && _modeChanger->getModeValue() != 2)
        _modeChanger->setModeValue(2);
}

// Shared by all the slider rows. The sender decides what happens: the two buttons move the slider
// one step down or up, and any other sender, null included, leaves it where it is. The value is
// taken before the mode changes, so nothing the switch does to the slider can alter what the
// review window receives through the member pointer.
void EditPanelController::priDoRow(QWidget* sender, QPushButton* dec, QPushButton* inc, CorrectionSlider* slider,
                                   void (ReviewWindowController::*update)(double))
{
    priPostUnTitled();
    if (sender != nullptr && sender == dec)
        slider->setDoubleValue(EditPanelRules::StepValue(slider->doubleValue(), false));
    else if (sender != nullptr && sender == inc)
        slider->setDoubleValue(EditPanelRules::StepValue(slider->doubleValue(), true));
    const double value = EditPanelRules::SentValue(slider->doubleValue());
    priEnterCustomOnChanger();
    if (ReviewWindowController* review = priReview())
        (review->*update)(value);
}

void EditPanelController::doExposure(QWidget* sender)
{
    priDoRow(sender, mExposureDecButton, mExposureIncButton, mExposureSlider, &ReviewWindowController::updateExposure);
}

void EditPanelController::doContrast(QWidget* sender)
{
    priDoRow(sender, mContrastDecButton, mContrastIncButton, mContrastSlider, &ReviewWindowController::updateContrast);
}

void EditPanelController::doShadow(QWidget* sender)
{
    // Some rows and settings go by different names, here as in setAdjustSettingsToControls: the
    // shadow row drives blackness, the chroma row saturation and the fill-light row retinex.
    priDoRow(sender, mShadowDecButton, mShadowIncButton, mShadowSlider, &ReviewWindowController::updateBlackness);
}

void EditPanelController::doHighlight(QWidget* sender)
{
    priDoRow(sender, mHighlightDecButton, mHighlightIncButton, mHighlightSlider,
             &ReviewWindowController::updateHighlight);
}

void EditPanelController::doChroma(QWidget* sender)
{
    priDoRow(sender, mChromaDecButton, mChromaIncButton, mChromaSlider, &ReviewWindowController::updateSaturation);
}

void EditPanelController::doSharpness(QWidget* sender)
{
    priDoRow(sender, mSharpnessDecButton, mSharpnessIncButton, mSharpnessSlider,
             &ReviewWindowController::updateSharpness);
}

void EditPanelController::do7KFillLight(QWidget* sender)
{
    priDoRow(sender, m7KFillLightDecButton, m7KFillLightIncButton, m7KFillLightSlider,
             &ReviewWindowController::updateRetinex);
}

void EditPanelController::doResetImageCompensation(QWidget*)
{
    // The sliders go to zero without a call per row; the review window gets a single reset at the
    // end. The colour wheel is not part of this and keeps its position.
    for (CorrectionSlider* slider : {mExposureSlider, mContrastSlider, mShadowSlider, mHighlightSlider, mChromaSlider,
                                     mSharpnessSlider, m7KFillLightSlider})
        if (slider != nullptr)
            slider->setDoubleValue(0.0);
    priEnterCustomOnChanger();
    priPostUnTitled();
    if (ReviewWindowController* review = priReview())
        review->resetAdjustSettings();
}

void EditPanelController::modeChanged(QWidget*)
{
    if (_modeChanger == nullptr)
        return;
    const int mode = _modeChanger->getModeValue();
    _modeChanger->setModeValue(mode);
    if (ReviewWindowController* review = priReview())
        review->modeChangedByPanel(mode);
}

void EditPanelController::handleModeChangerSetModeValue(const FNotification& notification)
{
    if (_settingComboBox == nullptr)
        return;
    // A notification without a mode counts as -1, which disables the box. It is enabled only when
    // there is a review window, its file is a raw one and the mode is 2.
    const std::int64_t mode = notification.Integer(kInfo_modeValue, -1);
    _settingComboBox->setEnabled(priReview() != nullptr && priReview()->isK7RFile() && mode == 2);
}

void EditPanelController::saveToK7R(QWidget*)
{
    if (ReviewWindowController* review = priReview())
        review->saveK7RSettings(true);
}

void EditPanelController::priStoreGrayPointDefault(bool on)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetBool(kDefault_EditPanelIsGrayPointMode, on);
    defaults.Synchronize();
}

void EditPanelController::grayPointModeChanged(QWidget*)
{
    const int state = grayPointModeButtonState();
    // The review window is told before the notification goes out, so a listener that turns to it
    // finds the new mode already set.
    if (ReviewWindowController* review = priReview())
        review->setGrayPointMode(state > 0);
    FNotificationCenter::Default().Post(kNote_EditPanelGrayPointButtonStateChanged, nullptr,
                                        {{kInfo_grayPointButtonState, static_cast<std::int64_t>(state)}});
    priStoreGrayPointDefault(state == 1);
}

void EditPanelController::resetGrayPoint(QWidget*)
{
    if (_colorAdjustText == nullptr)
        return;
    // Read before the wheel goes back to neutral and hands over "0".
    const int amount = EditPanelRules::LeadingInteger(_colorAdjustText->text().toStdString().c_str());
    // Does the steps of grayPointModeChanged with a fixed state of 0, but this method itself does
    // not write the default.
    _grayPointModeButton->setChecked(false);
    if (ReviewWindowController* review = priReview())
        review->setGrayPointMode(false);
    FNotificationCenter::Default().Post(kNote_EditPanelGrayPointButtonStateChanged, nullptr,
                                        {{kInfo_grayPointButtonState, std::int64_t{0}}});
    if (ReviewWindowController* review = priReview())
        review->clearGrayPoint();
    _colorAdjustView->reset();
    // A wheel that was already neutral gives 0, and then the mode is left alone. Any other amount
    // means the picture really changes, so the panel and the review window both go to custom mode.
    if (amount != 0)
    {
        setAdjustMode(2);
        if (ReviewWindowController* review = priReview())
            review->enterCustomMode();
    }
    priPostUnTitled();
}

void EditPanelController::doRedHistgramLimit(QWidget*)
{
    if (mRedCounter == nullptr)
        return;
    int red = mRedCounter->getCounterValue();
    // The rule may change red to keep it in order with the blue limit. Blue is passed as a plain
    // value, so only the limit being moved can give way. The result is written back, so the
    // counter and the histogram show the same number.
    EditPanelRules::RedLimitMoved(red, mBlueCounter->getCounterValue());
    mRedCounter->setCounterValue(red);
    mRedCounter->update();
    mHistogramDataView->setRedLimit(red);
    if (ReviewWindowController* review = priReview())
        review->redrawImage();
}

void EditPanelController::doBlueHistgramLimit(QWidget*)
{
    if (mBlueCounter == nullptr)
        return;
    int blue = mBlueCounter->getCounterValue();
    // The mirror of the red case: here red stays fixed and blue is the one that may be changed.
    EditPanelRules::BlueLimitMoved(mRedCounter->getCounterValue(), blue);
    mBlueCounter->setCounterValue(blue);
    mBlueCounter->update();
    mHistogramDataView->setBlueLimit(blue);
    if (ReviewWindowController* review = priReview())
        review->redrawImage();
}

void EditPanelController::warningStateChanged(QWidget*)
{
    // No state is passed along, since getHighlightValue reads the check box whenever it is asked.
    if (ReviewWindowController* review = priReview())
        review->redrawImage();
}

void EditPanelController::whiteBalanceChanged(QWidget*)
{
    // The index is that of the list as it stands. With the custom entry taken out, the items
    // behind it sit one lower: if custom belongs at 2, the key at 5 in WhiteBalanceKeys is item 4.
    if (ReviewWindowController* review = priReview(); review != nullptr && _whiteBalanceComboBox != nullptr)
        review->updateWhiteBalanceIndex(_whiteBalanceComboBox->currentIndex());
}

void EditPanelController::colorModeChanged(QWidget*)
{
    if (ReviewWindowController* review = priReview(); review != nullptr && _colorModeComboBox != nullptr)
        review->updateColorModeIndex(_colorModeComboBox->currentIndex());
}

void EditPanelController::chromaNoiseReductionLevelChanged(QWidget*)
{
    if (ReviewWindowController* review = priReview(); review != nullptr && _chromaNoiseReductionLevelChanger != nullptr)
        review->updateChromaNR(static_cast<double>(_chromaNoiseReductionLevelChanger->getLevelValue()));
}

void EditPanelController::lumaNoiseReductionLevelChanged(QWidget*)
{
    if (ReviewWindowController* review = priReview(); review != nullptr && _lumaNoiseReductionLevelChanger != nullptr)
        review->updateLumaNR(static_cast<double>(_lumaNoiseReductionLevelChanger->getLevelValue()));
}

// --- The wheel ---

void EditPanelController::updateReviewByNewColorAdjust(const FColorFloat& gains)
{
    setAdjustMode(2);
    if (ReviewWindowController* review = priReview())
        review->updateColorAdjust(&gains);
    priPostUnTitled();
}

void EditPanelController::updateReviewByNewColorAdjustInDragging(const FColorFloat& gains)
{
    // During a drag only the review window hears of the gains. The switch to custom mode and the
    // untitled name are left to updateReviewByNewColorAdjust.
    if (ReviewWindowController* review = priReview())
        review->updateColorAdjustInDrag(&gains);
}

void EditPanelController::setColorAdjustText(const std::string& text)
{
    if (_colorAdjustText == nullptr)
        return;
    _colorAdjustText->setText(QString::fromStdString(text));
    // Called while the wheel draws: the label is redrawn with it, never
    // painted from inside another widget's drawing.
    _colorAdjustText->update();
}

// --- Sections and layouts ---

QWidget* EditPanelController::sectionView(int section) const
{
    // An index outside the sections gives null here and in the box, button and key lookups.
    QWidget* const views[] = {mImageModeView,  mImageCompensationView, mWhiteBalanceView, mColorModeView,
                              mColorAdjustView, mNoiseReductionView,   mHistogramView};
    return section >= 0 && section < kSectionCount ? views[section] : nullptr;
}

QWidget* EditPanelController::sectionBox(int section) const
{
    QWidget* const boxes[] = {mImageModeBox,  mImageCompensationBox, mWhiteBalanceBox, mColorModeBox,
                              mColorAdjustBox, mNoiseReductionBox,   mHistogramBox};
    return section >= 0 && section < kSectionCount ? boxes[section] : nullptr;
}

QPushButton* EditPanelController::sectionButton(int section) const
{
    QPushButton* const buttons[] = {mImageModeButton,  mImageCompensationButton, mWhiteBalanceButton,
                                    mColorModeButton,  mColorAdjustButton,       mNoiseReductionButton,
                                    mHistogramButton};
    return section >= 0 && section < kSectionCount ? buttons[section] : nullptr;
}

const char* EditPanelController::SectionClosedKey(int section)
{
    return section >= 0 && section < kSectionCount ? kSectionClosedKeys[section] : nullptr;
}

unsigned char* EditPanelController::priOpenFlag(int section)
{
    unsigned char* const flags[] = {&mImageModeViewOpen,  &mImageCompensationViewOpen, &mWhiteBalanceViewOpen,
                                    &mColorModeViewOpen,  &mColorAdjustViewOpen,       &mNoiseReductionViewOpen,
                                    &mHistogramViewOpen};
    // There is no range check, so the caller has to pass a valid section.
    return flags[section];
}

const unsigned char* EditPanelController::priOpenFlag(int section) const
{
    // The cast is harmless because the other overload only picks an address and changes nothing,
    // and the result is const again.
    return const_cast<EditPanelController*>(this)->priOpenFlag(section);
}

bool EditPanelController::isSectionOpen(int section) const
{
    // The range is tested first, since priOpenFlag would read past its table otherwise.
    return section >= 0 && section < kSectionCount && *priOpenFlag(section) != 0;
}

FRectF* EditPanelController::priSectionRect(int section)
{
    FRectF* const rects[] = {&mImageModeViewRect,  &mImageCompensationViewRect, &mWhiteBalanceViewRect,
                             &mColorModeViewRect,  &mColorAdjustViewRect,       &mNoiseReductionViewRect,
                             &mHistogramViewRect};
    return rects[section];
}

const FRectF* EditPanelController::priSectionRect(int section) const
{
    return const_cast<EditPanelController*>(this)->priSectionRect(section);
}

FRectF EditPanelController::sectionFrame(int section) const
{
    const QWidget* view = sectionView(section);
    if (view == nullptr)
        return {};
    // The inverse of priPlaceSection. Both measure from the recorded m_editHeight and not from the
    // column's present height, so they agree even when the column has been shortened.
    const QRect g = view->geometry();
    return {static_cast<double>(g.x()), m_editHeight - g.y() - g.height(), static_cast<double>(g.width()),
            static_cast<double>(g.height())};
}

void EditPanelController::priPlaceSection(int section, const FRectF& frame)
{
    QWidget* view = sectionView(section);
    // The top and bottom edges are rounded and the height is their difference, so adjoining
    // sections meet exactly. With a column of 700, y 520.6 and upper edge 600.2, the top is 100
    // and the bottom 179, giving height 79. Rounding the height of 79.6 by itself would give 80
    // and cover a pixel of the next section.
    const int top = Rounded(m_editHeight - frame.MaxY());
    view->setGeometry(Rounded(frame.x), top, Rounded(frame.width), Rounded(m_editHeight - frame.y) - top);
}

void EditPanelController::priPlaceBox(QWidget* box, const FRectF& rect)
{
    // The rectangle is y-up in the section view, as the section now stands.
    const int viewHeight = box->parentWidget()->height();
    const int top = Rounded(viewHeight - rect.MaxY());
    box->setGeometry(Rounded(rect.x), top, Rounded(rect.width), Rounded(rect.height));
}

// Called with a header button to open or close its section, or with null to lay everything out
// again without changing any flag. The sender is matched by address, so an unknown one acts like
// null.
void EditPanelController::doEditPanelControll(void* sender)
{
    if (mMyWindow == nullptr)
        return;
    // 1. A header button: its section's flag follows it and is stored.
    for (int s = 0; s < kSectionCount; ++s)
    {
        QPushButton* button = sectionButton(s);
        if (sender == nullptr || sender != static_cast<void*>(button))
            continue;
        *priOpenFlag(s) = button->isChecked() ? 1 : 0;
        FUserDefaults& defaults = FUserDefaults::Standard();
        defaults.SetBool(kSectionClosedKeys[s], !button->isChecked());
        defaults.Synchronize();
    }

    // 2. The pass, from the recorded rectangles.
    EditPanelRules::LayoutInput input;
    for (int s = 0; s < kSectionCount; ++s)
    {
        // Taken from the records and not from the present geometry, so repeated passes don't build
        // on each other's rounding.
        input.sections[s] = *priSectionRect(s);
        input.boxHeights[s] = sectionBox(s)->height();
        input.open[s] = *priOpenFlag(s) != 0;
    }
    input.imageModeBoxHeight = mImageModeBoxRect.height;
    input.compensationBoxHeight = mImageCompensationBoxRect.height;
    input.raw = mIsModeK7R != 0;
    const EditPanelRules::Layout layout = EditPanelRules::LayoutPass(input);
    for (int s = 0; s < kSectionCount; ++s)
    {
        // A section that is not shown is only hidden and keeps its last geometry.
        sectionView(s)->setVisible(layout.sectionShown[s]);
        sectionBox(s)->setVisible(layout.boxShown[s]);
        if (layout.sectionShown[s])
            priPlaceSection(s, layout.sections[s]);
    }
    // Has to follow the loop above, because priPlaceBox measures from the section's height as it
    // is now. Only these two boxes are placed by hand, since their frames depend on the file type.
    priPlaceBox(mImageModeBox, m_imageModeBoxFrame);
    priPlaceBox(mImageCompensationBox, m_imageCompensationBoxFrame);

    // 3. The window keeps its left and top edges.
    const FStoredFrame current = FScreenFrames::FromWindowFrame(mMyWindow->geometry());
    // These frames are y-up, so the top edge is y plus height. A window at y 200 and 700 high has
    // its top at 900; at 600 high it keeps that top only if y becomes 300.
    const FRectF frame =
        EditPanelRules::WindowFrame({current.x, current.y, current.width, current.height}, mWindowRect, layout.removed);
    const QRect placed = FScreenFrames::ToWindowFrame({frame.x, frame.y, frame.width, frame.height});
    // The column takes the laid-out height; the window shows as much of it
    // as the screen has room for.
    QSize size = placed.size();
    if (auto* panel = dynamic_cast<EditPanel*>(mMyWindow))
        size = panel->showColumn(placed.height());
    else
        mMyWindow->setFixedSize(size);
    mMyWindow->setGeometry(QRect(placed.topLeft(), size));
    mEditItemView->update();
}

void EditPanelController::priShowFillLightRow(bool shown)
{
    // The list type is written out because the controls are of different classes, from which no
    // common element type would be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{m7KFillLightDecButton, m7KFillLightIncButton,
                                                            m7KFillLightSlider, m7KFillLightText})
        control->setVisible(shown);
}

void EditPanelController::setK7RMode(bool k7rMode, bool isJPEG)
{
    // Both flags are kept even without a window. isJPEG only matters for files that are not raw,
    // where it chooses the badge.
    mIsModeK7R = k7rMode ? 1 : 0;
    m_isJPEG = isJPEG;
    if (mMyWindow == nullptr)
        return;
    _k7rButton->setVisible(k7rMode);
    _JPEGImage->setVisible(!k7rMode);
    priShowFillLightRow(k7rMode);
    if (k7rMode)
    {
        // Back to the recorded size, which undoes the cut made for a JPEG or TIFF file.
        m_imageModeBoxFrame = mImageModeBoxRect;
        m_imageCompensationBoxFrame = mImageCompensationBoxRect;
        _settingText->setText(FQtText::Localized("ReviewWinK7R"));
    }
    else
    {
        _JPEGImage->setImage(isJPEG ? mJPEGImage : mTIFFImage);
        // The cut is taken from the recorded height and not from the current frame, so a second
        // call doesn't shrink the box again: a height of 120 with a cut of 30 gives 90 each time.
        // As y is kept and points up, the space goes from the top of the box.
        m_imageModeBoxFrame = {m_imageModeBoxFrame.x, m_imageModeBoxFrame.y, mImageModeBoxRect.width,
                               mImageModeBoxRect.height - EditPanelRules::kJTImageModeCut};
        m_imageCompensationBoxFrame = {m_imageCompensationBoxFrame.x, m_imageCompensationBoxFrame.y,
                                       mImageCompensationBoxRect.width,
                                       mImageCompensationBoxRect.height - EditPanelRules::kJTCompensationCut};
        _settingText->setText(FQtText::Localized("ReviewWinFile"));
    }
    // The named settings belong to raw files.
    _settingComboBox->setVisible(k7rMode);
    _settingSaveButton->setVisible(k7rMode);
    _settingDeleteButton->setVisible(k7rMode);
    // Comes last because the layout pass uses the mode flag and the two box frames set above. The
    // null sender leaves the open flags alone.
    doEditPanelControll(nullptr);
}

void EditPanelController::restoreBoxesCloseState(void*)
{
    if (mMyWindow == nullptr)
        return;
    const FUserDefaults& defaults = FUserDefaults::Standard();
    for (int s = 0; s < kSectionCount; ++s)
    {
        QPushButton* button = sectionButton(s);
        // The default says closed, so it is inverted for the button. The button must be set before
        // the call below, which copies its state to the open flag, stores it again and lays out
        // the column.
        button->setChecked(!defaults.GetBool(kSectionClosedKeys[s]));
        doEditPanelControll(button);
    }
}

// --- The window ---

void EditPanelController::setOpenedFlag(bool opened)
{
    _openedFlag = opened ? 1 : 0;
}

void EditPanelController::close()
{
    // Marks the closing as the program's own while the base class closes the window. The mark is
    // removed afterwards so that a later close by the user counts as one, and the window is looked
    // up afresh so no pointer from before the close is used.
    if (auto* panel = dynamic_cast<EditPanel*>(mMyWindow))
        panel->setClosingByProgram(true);
    FWindowController::close();
    if (auto* panel = dynamic_cast<EditPanel*>(mMyWindow))
        panel->setClosingByProgram(false);
}

void EditPanelController::performClose(bool withOpenedFlag)
{
    // The flag is set only after closing, so a value written while the window closes, such as the
    // 0 from windowShouldClose, can't replace the one asked for.
    close();
    _openedFlag = withOpenedFlag ? 1 : 0;
}

bool EditPanelController::windowShouldClose()
{
    // Reached from the close handler when the user closes the panel, so the stored default records
    // the user's wish. The closing itself is never refused here.
    _openedFlag = 0;
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetBool(kDefault_IsClosedEditPanelKey, true);
    defaults.Synchronize();
    return true;
}

void EditPanelController::windowWillClose()
{
    // A panel that is not on the screen has no place to keep.
    if (mMyWindow == nullptr || !mMyWindow->isVisible())
        return;
    priStoreClosingState();
}

void EditPanelController::priStoreClosingState()
{
    // Needs the window and both counters, which are used without a test; windowWillClose checks
    // the window first.
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetBool(kDefault_EditPanelIsWarningCheckBoxPushed, intValueOfWarningBt() == 1);
    defaults.SetInteger(kDefault_EditPanelBlueCounterValue, mBlueCounter->getCounterValue());
    defaults.SetInteger(kDefault_EditPanelRedCounterValue, mRedCounter->getCounterValue());
    // restoreWarningCheckBoxAndCounterValueState restores nothing unless this flag is set.
    defaults.SetBool(kDefault_EditPanelRedAndBlueValueSaved, true);
    const FStoredFrame frame = FScreenFrames::FromWindowFrame(mMyWindow->geometry());
    // The top edge is stored and not y, because the window's height changes with the open sections
    // while its top stays. A frame at y 300 and 600 high stores 900.
    defaults.SetDouble(kDefault_EditPanelRectTop, frame.y + frame.height);
    defaults.SetDouble(kDefault_EditPanelRectLeft, frame.x);
    defaults.SetBool(kDefault_EditPanelRectSaved, true);
    defaults.Synchronize();
}
