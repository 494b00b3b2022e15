/*
 * Builds the edit panel, a Qt tool window, and keeps the list of named develop settings behind it.
 * The list is read when the window wakes and again after a save or delete dialog reports a change;
 * then the current review window is told to refill its own list. Review windows push state in
 * through plain setters, and the panel keeps only a bare pointer to the current one. A replaceable
 * factory, guarded by a mutex, decides which object Make hands out.
 */
#include "EditPanelController.h"

#include "DefaultsKeys.h"
#include "DeleteSettingsWindowController.h"
#include "FIPSettings.h"
#include "FPlatformPath.h"
#include "FUserDefaults.h"
#include "NamedSettingsFile.h"
#include "ReviewWindowController.h"
#include "SaveSettingsWindowController.h"
#include "UnicodeTextConversion.h"

#include <mutex>
#include <utility>

namespace
{
std::mutex gFactoryMutex;
EditPanelController::Factory gFactory;
}

std::unique_ptr<EditPanelController> EditPanelController::Make()
{
    // The factory is copied under the lock and called after it is released. A factory that itself
    // calls Make or SetFactory would otherwise block on the same non-recursive mutex.
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        factory = gFactory;
    }
    if (factory)
        return factory();
    return std::make_unique<EditPanelController>();
}

EditPanelController::Factory EditPanelController::SetFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    // The previous factory goes back to the caller, who can install it again afterwards. An empty
    // one brings back the plain panel in Make.
    return std::exchange(gFactory, std::move(factory));
}

EditPanelController::EditPanelController() : FWindowController("EditPanel") {}

EditPanelController::EditPanelController(WithoutNib) : FWindowController(""), m_withoutNib(true) {}

EditPanelController::~EditPanelController() = default;

QWidget* EditPanelController::loadNib()
{
    // Made without nib there is no window to build.
    if (m_withoutNib)
        return nullptr;
    auto* window = new QWidget(nullptr, Qt::Tool);
    window->resize(260, 600);
    return window;
}

void EditPanelController::awakeFromNib()
{
    readSettings();
}

void EditPanelController::readSettings()
{
    if (!_settingList)
        _settingList = std::make_unique<SettingEntryList>();
    // The result is used as a count with a special case: 3 enables the delete button, 0 disables
    // it, and a negative value leaves it alone.
    const int read = NamedSettingsFile::ReadSettings(*_settingList);
    // Without the program's folder the button stays as it was.
    if (read >= 0)
        setSettingDeleteButtonEnabled(read > 0);
}

void EditPanelController::getSettings(FIPSettings* settings, const FUnicodeStr& byName)
{
    // The list is not loaded here: before the first readSettings the call does nothing. An unknown
    // name likewise leaves the caller's settings and the adjust mode unchanged.
    if (settings == nullptr || !_settingList)
        return;
    const SettingEntry* entry = _settingList->FindNamedEntry(byName);
    if (entry == nullptr)
        return;
    const FIPSettings& named = entry->m_Settings;
    // Just these eight values are copied, so whatever else the caller's settings hold survives the
    // choice of a named entry.
    settings->m_fExposure = named.m_fExposure;
    settings->m_fBlackness = named.m_fBlackness;
    settings->m_fContrast = named.m_fContrast;
    settings->m_fHighlight = named.m_fHighlight;
    settings->m_fSaturation = named.m_fSaturation;
    settings->m_fSharpness = named.m_fSharpness;
    settings->m_fRetinex = named.m_fRetinex;
    settings->m_cfColorAdjust = named.m_cfColorAdjust;
    setAdjustSettingsToControls(settings);
    setAdjustMode(2);
}

void EditPanelController::getSettings(FIPSettings* settings, const std::string& byName)
{
    getSettings(settings, ToFUnicode(FPlatformPath::DecodeName(byName)));
}

void EditPanelController::saveSettings(void*)
{
    // There is something to save only while a review window is current and offers settings;
    // otherwise no dialog appears.
    FIPSettings* current = m_current != nullptr ? m_current->currentSettings() : nullptr;
    if (current == nullptr)
        return;
    if (!_settingList)
        readSettings();
    // The dialog is built on first use and kept for later calls, so the list and the current
    // settings must be handed over again before each run. It gets the list as a bare pointer; the
    // panel stays the owner.
    if (!_saveSettingsWindowController)
        _saveSettingsWindowController = std::make_unique<SaveSettingsWindowController>();
    SaveSettingsWindowController& dialog = *_saveSettingsWindowController;
    dialog.setSettingList(_settingList.get(), current);
    dialog.runModal();
    if (!dialog.needUpdateSettingList())
        return;
    FUserDefaults& defaults = FUserDefaults::Standard();
    // The saved name is stored before settingsChanged, so code that reads this default while
    // refilling its list finds the new name.
    defaults.SetText(kDefault_EditPanelSettingName, ToU16(dialog.lastSavedSettingName()));
    defaults.Synchronize();
    settingsChanged();
}

void EditPanelController::deleteSettings(void*)
{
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
    // After a deletion the remembered name is cleared whichever entry went, so it cannot point at
    // one that no longer exists.
    defaults.SetText(kDefault_EditPanelSettingName, u"");
    defaults.Synchronize();
    settingsChanged();
}

void EditPanelController::settingsChanged()
{
    // The list is read again first, so that both combo boxes are refilled from the new entries.
    readSettings();
    initSettingComboBox();
    // The review window may have gone while the dialog ran.
    if (m_current != nullptr)
        m_current->initSettingComboBox();
}

// --- What the review windows and the main window tell the panel ---

void EditPanelController::setCurrentReviewWindowController(ReviewWindowController* controller)
{
    // The pointer is not owned. Null means no review window is current, and a controller has to be
    // taken out here before it is destroyed.
    m_current = controller;
}

void EditPanelController::setOpenedFlag(bool opened)
{
    m_opened = opened;
}

void EditPanelController::performClose(bool withOpenedFlag)
{
    close();
    // Set after close(), so the flag ends with the caller's value even if closing changes it.
    m_opened = withOpenedFlag;
}

void EditPanelController::restoreGrayPointMode(void*) {}

void EditPanelController::restoreWarningCheckBoxAndCounterValueState(void*) {}

void EditPanelController::restoreBoxesCloseState(void*) {}

void EditPanelController::setK7RMode(bool k7rMode, bool isJPEG)
{
    m_k7rMode = k7rMode;
    m_isJPEG = isJPEG;
}

void EditPanelController::setK7RButtonEnabled(bool enabled)
{
    m_k7rButtonEnabled = enabled;
}

void EditPanelController::setAdjustMode(int mode)
{
    m_adjustMode = mode;
}

void EditPanelController::setAdjustSettingsToControls(const FIPSettings*) {}

void EditPanelController::setNoiseSettingsToControls(const FNoiseSettings*) {}

void EditPanelController::setHistogram(FIHistogram*) {}

void EditPanelController::setHistogramRed(const int*, const int*, const int*, const int*) {}

bool EditPanelController::getHighlightValue(int* highlightValue, int* shadowValue)
{
    // Either pointer may be null when the caller wants only one limit. The limits are written even
    // while the warning is off; the return value alone tells whether it is on.
    if (highlightValue != nullptr)
        *highlightValue = m_highlightLimit;
    if (shadowValue != nullptr)
        *shadowValue = m_shadowLimit;
    return m_warning > 0;
}

void EditPanelController::setCurrentWhiteBalance(int, bool) {}

void EditPanelController::setCurrentColorMode(int) {}

void EditPanelController::selectNamedSettingsByIndex(int) {}

void EditPanelController::initSettingComboBox() {}

void EditPanelController::setSettingDeleteButtonEnabled(bool enabled)
{
    m_settingDeleteButtonEnabled = enabled;
}

void EditPanelController::updateColorAdjust(const FColorFloat*) {}

void EditPanelController::toggleWarningBt()
{
    m_warning = m_warning == 0 ? 1 : 0;
}

int EditPanelController::intValueOfWarningBt() const
{
    return m_warning;
}

void EditPanelController::setDisableNoiseReduction(bool disable)
{
    m_noiseDisabled = disable;
}
