// The dialogs that save and delete named settings, over a list of four
// stored settings: the save dialog with a name typed, the delete dialog
// with one row chosen.
#include <QLineEdit>
#include <QTableView>
#include <QWidget>

#include "DeleteSettingsWindowController.h"
#include "FIPSettings.h"
#include "FUnicodeStr.h"
#include "GalleryPages.h"
#include "NamedSettingsFile.h"
#include "SaveSettingsWindowController.h"
#include "SettingEntryList.h"

namespace
{
// Gives both dialogs the same five entries: the built-in one, which alone carries settings, then
// four names with a null settings pointer. One name holds <, > and &, which would come out
// differently wherever it was taken as rich text.
void FillList(SettingEntryList& list)
{
    const FIPSettings builtIn = NamedSettingsFile::BuiltInSettings();
    list.AddEntry(NamedSettingsFile::BuiltInName(), &builtIn, FUnicodeStr("Custom0"));
    for (const char* name : {"Portrait", "Evening light", "Studio <flash> & fill", "Landscape"})
        list.AddEntry(FUnicodeStr(name), nullptr, FUnicodeStr());
}

class SaveSettingsPage : public gallery::Page
{
public:
    SaveSettingsPage()
    {
        FillList(m_list);
        m_controller.setSettingList(&m_list, &m_settings);
        // Equals none of the four names added above, though it shares its first word with "Evening
        // light".
        m_controller._settingNameField->setText("Evening warm");
    }
    QWidget* window() override { return m_controller.window(); }

private:
    // Members are destroyed in reverse order, so the list and settings, whose addresses the
    // controller was given, outlive it.
    SettingEntryList m_list;
    FIPSettings m_settings;
    SaveSettingsWindowController m_controller;
};

class DeleteSettingsPage : public gallery::Page
{
public:
    DeleteSettingsPage()
    {
        FillList(m_list);
        m_controller.setSettingList(&m_list);
        // Rows count from 0, so this picks the third. It has to follow setSettingList, as
        // selectRow does nothing for a row the table lacks.
        m_controller._savedSettingsTable->selectRow(2);
    }
    QWidget* window() override { return m_controller.window(); }

private:
    SettingEntryList m_list;
    DeleteSettingsWindowController m_controller;
};

// The page is built inside the lambda, so its widgets wait until that is called and not for static
// initialisation, when no QApplication exists yet.
const gallery::PageRegistration kSavePage("savesettings", [] { return std::make_unique<SaveSettingsPage>(); });
const gallery::PageRegistration kDeletePage("deletesettings", [] { return std::make_unique<DeleteSettingsPage>(); });
}
