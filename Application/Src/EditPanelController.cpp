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
    const int read = NamedSettingsFile::ReadSettings(*_settingList);
    // Without the program's folder the button stays as it was.
    if (read >= 0)
        setSettingDeleteButtonEnabled(read > 0);
}

void EditPanelController::getSettings(FIPSettings* settings, const FUnicodeStr& byName)
{
    if (settings == nullptr || !_settingList)
        return;
    const SettingEntry* entry = _settingList->FindNamedEntry(byName);
    if (entry == nullptr)
        return;
    const FIPSettings& named = entry->m_Settings;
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

void EditPanelController::saveSettings(void* sender)
{
    record("saveSettings", sender);
    FIPSettings* current = m_current != nullptr ? m_current->currentSettings() : nullptr;
    if (current == nullptr)
        return;
    if (!_settingList)
        readSettings();
    if (!_saveSettingsWindowController)
        _saveSettingsWindowController = std::make_unique<SaveSettingsWindowController>();
    SaveSettingsWindowController& dialog = *_saveSettingsWindowController;
    dialog.setSettingList(_settingList.get(), current);
    dialog.runModal();
    if (!dialog.needUpdateSettingList())
        return;
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetText(kDefault_EditPanelSettingName, ToU16(dialog.lastSavedSettingName()));
    defaults.Synchronize();
    settingsChanged();
}

void EditPanelController::deleteSettings(void* sender)
{
    record("deleteSettings", sender);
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
    defaults.SetText(kDefault_EditPanelSettingName, u"");
    defaults.Synchronize();
    settingsChanged();
}

void EditPanelController::settingsChanged()
{
    readSettings();
    initSettingComboBox();
    // The review window may have gone while the dialog ran.
    if (m_current != nullptr)
        m_current->initSettingComboBox();
}
