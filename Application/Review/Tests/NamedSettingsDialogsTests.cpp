// The adjustment panel's named settings with their dialogs: the panel made
// with or without its window reads settings.xml and hands named values to
// callers; the save dialog refuses names the file cannot keep and stores the
// review window's working settings; the delete dialog removes the chosen
// one; after either the panel reads the file again and both combo boxes are
// filled again, and Cancel changes nothing.
#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "DefaultsKeys.h"
#include "DeleteSettingsWindowController.h"
#include "EditPanelController.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FUserDefaults.h"
#include "NamedSettingsFile.h"
#include "SaveSettingsWindowController.h"
#include "UnicodeTextConversion.h"
#include "SettingEntryList.h"
#include "SettingListTableModel.h"
#include "Support/NamedSettingsTestSupport.h"
#include "Support/RecordingEditPanelController.h"
#include "Support/RecordingReviewWindowController.h"

namespace named_settings_dialogs_tests
{
// Builds one stored setting with two DATA children, sliders in the first and colours in the
// second. Most sliders are left out, so whatever the tests find in them, such as a blackness of
// 1.0, comes from the reader's defaults.
std::u16string Setting(const std::u16string& name, const std::u16string& exposure)
{
    return u"\t\t<SETTING Name=\"" + name + u"\" >\n\t\t\t<DATA Exposure=\"" + exposure +
           u"\" Contrast=\"0.25\" />\n\t\t\t<DATA ColorSpace=\"3\" ColorAdjustR=\"0.80000\" />\n\t\t</SETTING>\n";
}

// Wraps the settings in the root and the list element, so a test states just what it varies.
std::u16string File(const std::u16string& settings)
{
    return u"<CUSTOM>\n\t<SETTINGS>\n" + settings + u"\t</SETTINGS>\n</CUSTOM>\n";
}

// Walks the forward links from the first entry. A null list gives no names instead of a crash,
// because a panel has no list before its first reading.
std::vector<std::u16string> Names(const SettingEntryList* list)
{
    std::vector<std::u16string> names;
    for (const SettingEntry* entry = list != nullptr ? list->m_pFirst : nullptr; entry != nullptr;
         entry = entry->m_pNext)
        names.push_back(ToU16(entry->m_strName));
    return names;
}

// Expected calls are formatted by the recorder's own function, so a comparison does not depend on
// how pointers or flags are printed.
std::string Call(std::string_view name, const auto&... args)
{
    return RecordingStub::CallText(name, args...);
}

// Answers the dialogs' modal runs while it lives.
class ScopedResponder
{
public:
    // SetResponder hands back the responder it replaces. Keeping that one lets scopes nest, with
    // each putting back what it found.
    explicit ScopedResponder(FModalRun::Responder responder) : m_previous(FModalRun::SetResponder(std::move(responder)))
    {
    }
    ~ScopedResponder() { FModalRun::SetResponder(std::move(m_previous)); }
    // A copy would put the earlier responder back a second time, possibly over one installed
    // since.
    ScopedResponder(const ScopedResponder&) = delete;
    ScopedResponder& operator=(const ScopedResponder&) = delete;

private:
    FModalRun::Responder m_previous;
};

// Ties a recording panel to a recording review window over a settings.xml of the test's own, with
// known working settings to save.
class NamedSettingsPanelTest : public lvtest::NamedSettingsFileTest
{
protected:
    void SetUp() override
    {
        NamedSettingsFileTest::SetUp();
        // A marker value: saving replaces it with the saved name, deleting empties it, and a
        // cancelled dialog has to leave it as it is.
        FUserDefaults::Standard().SetText(kDefault_EditPanelSettingName, u"before");
        FUserDefaults::Standard().Synchronize();
        // These values differ from those the file helper writes and from the reader's defaults, so
        // a saved entry that carries them must have got them from the review window.
        m_working.m_fExposure = 1.25;
        m_working.m_fSharpness = 0.5;
        m_working.m_cfColorAdjust = FColorFloat{1.0, 0.9, 0.8};
        m_working.m_ColorSpace = kColorSpaceROMMRGB;
        // The review window is given the address, so a test that changes m_working later changes
        // what the next save stores.
        m_review.setCurrentSettings(&m_working);
    }

    // A panel with its window over settings.xml, driving m_review.
    lvtest::RecordingEditPanelController& Panel()
    {
        // Asking for the window makes the panel read settings.xml, so a test writes its file
        // before it first calls Panel().
        m_panel.window();
        m_panel.setCurrentReviewWindowController(&m_review);
        // Both recordings are emptied last, so that building the window and connecting the review
        // window do not show up among the calls a test expects.
        m_panel.clearCalls();
        m_review.clearCalls();
        return m_panel;
    }
    static std::u16string SettingName() { return FUserDefaults::Standard().GetText(kDefault_EditPanelSettingName); }
    static std::u16string Original() { return FLocalizedString::Get("EditPanelWBSettingOriginal"); }

    // A save run that types `name` and presses Save.
    int SaveAs(const std::u16string& name)
    {
        // Counts the modal runs, so the caller can tell that the dialog really opened, and opened
        // once. The responder stands in for the user and returns the dialog's own result as the
        // outcome of the run.
        int runs = 0;
        ScopedResponder answer([&](QDialog&) {
            ++runs;
            SaveSettingsWindowController* dialog = m_panel.saveSettingsWindowController();
            dialog->_settingNameField->setText(QString::fromStdU16String(name));
            // click() does nothing on a disabled button, so a name the dialog refuses is not saved
            // this way.
            dialog->_saveButton->click();
            return dialog->dialog()->result();
        });
        m_panel.saveSettings(&m_panel);
        return runs;
    }

    // Members are destroyed in reverse order: the panel goes before the review window it points
    // to, and that one before the settings it points to. Keep this order.
    FIPSettings m_working;
    lvtest::RecordingReviewWindowController m_review;
    lvtest::RecordingEditPanelController m_panel;
};

TEST_F(NamedSettingsPanelTest, APanelWithoutNibReadsAndHandsOutNamedSettings)
{
    WriteSettingsText(File(Setting(u"Portrait", u"0.50") + Setting(u"Stra\u00DFe", u"-0.75")));
    lvtest::RecordingEditPanelController print{EditPanelController::WithoutNib{}};
    EXPECT_EQ(print.settingList(), nullptr) << "nothing before the first reading";
    print.readSettings();
    // The built-in entry comes first although the file does not hold it.
    EXPECT_EQ(Names(print.settingList()), (std::vector<std::u16string>{Original(), u"Portrait", u"Stra\u00DFe"}));
    EXPECT_EQ(print.window(), nullptr) << "no window is ever built";
    EXPECT_TRUE(print.isSettingDeleteButtonEnabled());

    FIPSettings record;
    // Both fields start with values the file does not have. The blackness must be overwritten,
    // here by the default 1.0 since the file names none, while the colour space must survive the 3
    // stored under Portrait.
    record.m_fBlackness = 9.0;
    record.m_ColorSpace = kColorSpaceColorMatchRGB;
    print.clearCalls();
    print.getSettings(&record, std::string("Portrait"));
    EXPECT_DOUBLE_EQ(record.m_fExposure, 0.5);
    EXPECT_DOUBLE_EQ(record.m_fContrast, 0.25);
    EXPECT_DOUBLE_EQ(record.m_fBlackness, 1.0) << "every value is the named one's";
    EXPECT_DOUBLE_EQ(record.m_cfColorAdjust.R, 0.8);
    EXPECT_EQ(record.m_ColorSpace, kColorSpaceColorMatchRGB) << "the caller's colour space stays";
    // A name that is found also passes the filled record on to the controls, in this order, even
    // for a panel that has no window.
    EXPECT_EQ(print.callsWithArguments(),
              (std::vector<std::string>{Call("setAdjustSettingsToControls", &record), Call("setAdjustMode", 2)}));

    // The literal is cut in two because a hex escape takes every hex digit that follows: written
    // in one piece, the e would become part of the last escape.
    print.getSettings(&record, std::string("Stra\xC3\x9F" "e")); // UTF-8
    EXPECT_DOUBLE_EQ(record.m_fExposure, -0.75);

    // Unknown names, case included, change nothing.
    const FIPSettings before = record;
    print.clearCalls();
    // In turn: wrong case, a trailing space, an empty name and a name that is absent. Lookup is
    // exact, with no trimming and no fallback to the built-in entry.
    for (const char* name : {"portrait", "Portrait ", "", "Landscape"})
        print.getSettings(&record, std::string(name));
    // The name exists here, so it is the null record alone that stops the call before it reaches
    // the controls.
    print.getSettings(nullptr, std::string("Portrait"));
    EXPECT_TRUE(print.calls().empty());
    EXPECT_EQ(record.m_fExposure, before.m_fExposure);
    EXPECT_EQ(record.m_fBlackness, before.m_fBlackness);
    EXPECT_EQ(record.m_cfColorAdjust.R, before.m_cfColorAdjust.R);
}

TEST_F(NamedSettingsPanelTest, ThePanelsWindowReadsTheSettingsAndSetsTheDeleteButton)
{
    // Constructing the panel reads nothing. The list comes into being when the window is first
    // asked for.
    EXPECT_EQ(m_panel.settingList(), nullptr);
    m_panel.window();
    // No settings.xml exists yet. That counts as a reading with no settings, so the button is
    // explicitly turned off.
    EXPECT_EQ(Names(m_panel.settingList()), std::vector<std::u16string>{Original()});
    EXPECT_EQ(m_panel.callsWithArguments(), std::vector<std::string>{Call("setSettingDeleteButtonEnabled", false)});

    WriteSettingsText(File(Setting(u"A", u"0.10")));
    m_panel.readSettings();
    EXPECT_TRUE(m_panel.isSettingDeleteButtonEnabled());
    // The address is kept to show that a holder of the list pointer can go on using it after
    // another reading.
    SettingEntryList* list = m_panel.settingList();
    m_panel.readSettings();
    EXPECT_EQ(m_panel.settingList(), list) << "the same list, rebuilt";

    // Without the program's folder the list holds the built-in entry and
    // the button stays as it was.
    lvtest::TempFolder::Remove(ProgramFolder());
    // A plain file now stands where the folder should be, so the folder cannot be made. Such a
    // reading yields -1, not 0: zero settings turn the button off, while -1 makes no call and
    // leaves it on from the reading before.
    ASSERT_TRUE(lvtest::WriteFile(ProgramFolder(), "in the way"));
    m_panel.clearCalls();
    m_panel.readSettings();
    EXPECT_EQ(Names(m_panel.settingList()), std::vector<std::u16string>{Original()});
    EXPECT_TRUE(m_panel.calls().empty());
    EXPECT_TRUE(m_panel.isSettingDeleteButtonEnabled());
}

TEST_F(NamedSettingsPanelTest, TheSaveButtonFollowsWhetherTheNameCanBeStored)
{
    // The list is declared before the dialog that gets its address, so it outlives the dialog.
    SettingEntryList list;
    NamedSettingsFile::ReadSettings(list);
    SaveSettingsWindowController dialog;
    dialog.setSettingList(&list, &m_working);
    EXPECT_TRUE(dialog._settingNameField->text().isEmpty());
    EXPECT_FALSE(dialog._saveButton->isEnabled());

    struct Case
    {
        std::u16string name;
        bool enabled;
    };
    // A double quote is refused because it delimits the attribute in the file, while markup
    // characters are accepted. The length limit lies between 255 and 256 units. The built-in name
    // is refused on an exact match, so one more space makes it storable.
    const Case cases[] = {
        {u"Studio", true},
        {u"", false},
        {u"a<b&c", true},
        {u"say \"cheese\"", false},
        {std::u16string(255, u'n'), true},
        {std::u16string(256, u'n'), false},
        {Original(), false},
        {Original() + u" ", true},
        {u"original", Original() != u"original"},
        // Control characters would not stay on the lists' lines.
        {u"two\tparts", false},
        {u"bell\a", false},
        {u"next\u0085line", false},
    };
    for (const Case& c : cases)
    {
        dialog._settingNameField->setText(QString::fromStdU16String(c.name));
        // The rule itself, and the button wherever the field holds the
        // name as it was given.
        EXPECT_EQ(SaveSettingsWindowController::IsSaveableName(ToFUnicode(c.name)), c.enabled)
            << QString::fromStdU16String(c.name).toStdString();
        // A line edit may alter the text it is given, for example by cutting it at a maximum
        // length. The button then judges another name than the case does, so it is compared only
        // when the text came through unchanged.
        if (dialog._settingNameField->text().toStdU16String() == c.name)
        {
            EXPECT_EQ(dialog._saveButton->isEnabled(), c.enabled) << QString::fromStdU16String(c.name).toStdString();
        }
    }

    // While an input method composes, the button keeps its state.
    dialog._settingNameField->setText("ok");
    ASSERT_TRUE(dialog._saveButton->isEnabled());
    dialog._settingNameField->setFocus();
    // This event carries text still being composed and commits nothing, which puts the field into
    // the composing state.
    QInputMethodEvent composing(QString::fromUtf16(u"\u3042"), {});
    QCoreApplication::sendEvent(dialog._settingNameField, &composing);
    // An empty name would normally turn the button off, so an enabled button afterwards shows that
    // the change was ignored.
    dialog._settingNameField->setText("");
    EXPECT_TRUE(dialog._saveButton->isEnabled()) << "composing: left as it was";
    // An event without composing text ends the composition, and its commit string becomes the
    // field's content.
    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf16(u"\u3042"));
    QCoreApplication::sendEvent(dialog._settingNameField, &committed);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog._settingNameField->text(), QString::fromUtf16(u"\u3042"));
    EXPECT_TRUE(dialog._saveButton->isEnabled());
    dialog._settingNameField->setText("");
    EXPECT_FALSE(dialog._saveButton->isEnabled()) << "follows the field again";

    // Without settings to store there is nothing to save.
    dialog.setSettingList(&list, nullptr);
    // The same name was storable above, so the missing settings are the sole reason for the
    // disabled button.
    dialog._settingNameField->setText("Studio");
    EXPECT_FALSE(dialog._saveButton->isEnabled());
}

TEST_F(NamedSettingsPanelTest, SavingANewNameAppendsItAndAnOldOneKeepsItsPlace)
{
    WriteSettingsText(File(Setting(u"A", u"0.10") + Setting(u"B", u"0.20")));
    lvtest::RecordingEditPanelController& panel = Panel();

    // A chosen row fills the name field.
    int runs = 0;
    {
        ScopedResponder answer([&](QDialog&) {
            ++runs;
            SaveSettingsWindowController* dialog = panel.saveSettingsWindowController();
            // The list holds three entries but the table leaves out the built-in one. Table row 1
            // is therefore list entry 2, which is B.
            EXPECT_EQ(dialog->_tableModel->rowCount(), 2);
            dialog->_savedSettingsTable->selectRow(1);
            EXPECT_EQ(dialog->_settingNameField->text(), "B");
            dialog->_cancelButton->click();
            return dialog->dialog()->result();
        });
        panel.saveSettings(&panel);
    }
    EXPECT_EQ(runs, 1);

    // The cancelled run left its own calls behind, and the comparisons below are for the whole
    // recording.
    panel.clearCalls();
    m_review.clearCalls();
    ASSERT_EQ(SaveAs(u"New"), 1);
    EXPECT_EQ(Names(panel.settingList()), (std::vector<std::u16string>{Original(), u"A", u"B", u"New"}));
    const SettingEntry* saved = panel.settingList()->m_pLast;
    EXPECT_DOUBLE_EQ(saved->m_Settings.m_fExposure, 1.25);
    EXPECT_DOUBLE_EQ(saved->m_Settings.m_cfColorAdjust.B, 0.8);
    EXPECT_EQ(saved->m_Settings.m_ColorSpace, kColorSpaceROMMRGB);
    // Ids are given out while reading, by place in the file: New is the third setting there. The
    // id shows that the panel reread the file and did not just add to its list.
    EXPECT_EQ(ToU16(saved->m_strID), u"Custom3") << "read back from the file";
    EXPECT_EQ(SettingName(), u"New");
    // The delete button is set by the rereading, and the combo box is filled after it, when the
    // list is up to date.
    EXPECT_EQ(panel.callsWithArguments(),
              (std::vector<std::string>{Call("saveSettings", static_cast<void*>(&panel)),
                                        Call("setSettingDeleteButtonEnabled", true), Call("initSettingComboBox")}));
    EXPECT_EQ(m_review.calls(), (std::vector<std::string>{"currentSettings", "initSettingComboBox"}));

    // Saving under an existing name must store the new exposure without moving the entry. Index 0
    // is the built-in entry, so A is looked up at 1.
    m_working.m_fExposure = -0.5;
    ASSERT_EQ(SaveAs(u"A"), 1);
    EXPECT_EQ(Names(panel.settingList()), (std::vector<std::u16string>{Original(), u"A", u"B", u"New"}));
    EXPECT_DOUBLE_EQ(panel.settingList()->EntryAtIndex(1)->m_Settings.m_fExposure, -0.5);
    EXPECT_EQ(SettingName(), u"A");
    const std::u16string text = SettingsText();
    EXPECT_LT(text.find(u"Name=\"A\""), text.find(u"Name=\"B\"")) << "the file keeps the order";
    EXPECT_EQ(m_alerts.Count(), 0u);
}

TEST_F(NamedSettingsPanelTest, CancelOrNoReviewWindowChangesNothing)
{
    WriteSettingsText(File(Setting(u"A", u"0.10")));
    const std::string before = lvtest::ReadFile(SettingsPath());
    lvtest::RecordingEditPanelController& panel = Panel();
    int runs = 0;
    ScopedResponder answer([&](QDialog&) {
        ++runs;
        SaveSettingsWindowController* dialog = panel.saveSettingsWindowController();
        dialog->_settingNameField->setText("Typed");
        dialog->_cancelButton->click();
        return dialog->dialog()->result();
    });
    panel.saveSettings(&panel);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(lvtest::ReadFile(SettingsPath()), before);
    EXPECT_EQ(SettingName(), u"before");
    EXPECT_EQ(Names(panel.settingList()), (std::vector<std::u16string>{Original(), u"A"}));
    // No delete button call and no combo box call: after Cancel the panel does not reread the
    // file.
    EXPECT_EQ(panel.calls(), std::vector<std::string>{"saveSettings"});
    EXPECT_EQ(m_review.calls(), std::vector<std::string>{"currentSettings"});

    // With no review window (or none with settings) no dialog opens.
    panel.setCurrentReviewWindowController(nullptr);
    // The responder is still in place and would count another run, so an unchanged count proves
    // that no dialog was opened.
    panel.saveSettings(&panel);
    m_review.setCurrentSettings(nullptr);
    panel.setCurrentReviewWindowController(&m_review);
    panel.saveSettings(&panel);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(lvtest::ReadFile(SettingsPath()), before);
}

TEST_F(NamedSettingsPanelTest, AFailedSaveIsShownAndTheFileStaysWhole)
{
    WriteSettingsText(File(Setting(u"A", u"0.10")));
    const std::string before = lvtest::ReadFile(SettingsPath());
    // Read permission stays, so the panel can still load A. What fails is the writing, after the
    // dialog has been accepted.
    ASSERT_EQ(chmod(SettingsPath().c_str(), 0444), 0);
    lvtest::RecordingEditPanelController& panel = Panel();
    ASSERT_EQ(SaveAs(u"New"), 1);
    ASSERT_EQ(m_alerts.Count(), 1u);
    EXPECT_EQ(m_alerts.Alerts()[0].request.message, FLocalizedString::Get("MissingSourceError457S"));
    EXPECT_EQ(lvtest::ReadFile(SettingsPath()), before);
    EXPECT_EQ(Names(panel.settingList()), (std::vector<std::u16string>{Original(), u"A"}))
        << "the list is what the file holds";
}

TEST_F(NamedSettingsPanelTest, DeletingTheChosenSettingWritesTheRest)
{
    WriteSettingsText(File(Setting(u"A", u"0.10") + Setting(u"B", u"0.20") + Setting(u"C", u"0.30")));
    lvtest::RecordingEditPanelController& panel = Panel();

    // Cancel first: nothing changes; Delete is enabled only with a row.
    int runs = 0;
    // One responder serves every run in this test and calls whatever act holds at that moment, so
    // each step below replaces the action and not the responder.
    std::function<void(DeleteSettingsWindowController&)> act = [](DeleteSettingsWindowController& dialog) {
        EXPECT_FALSE(dialog._deleteButton->isEnabled());
        // The button is disabled here, so this click must have no effect. The run goes on until
        // Cancel.
        dialog._deleteButton->click();
        dialog._savedSettingsTable->selectRow(0);
        EXPECT_TRUE(dialog._deleteButton->isEnabled());
        dialog._savedSettingsTable->clearSelection();
        EXPECT_FALSE(dialog._deleteButton->isEnabled());
        dialog._cancelButton->click();
    };
    ScopedResponder answer([&](QDialog&) {
        ++runs;
        DeleteSettingsWindowController* dialog = panel.deleteSettingsWindowController();
        if (runs == 1)
        {
            EXPECT_EQ(dialog->_tableModel->rowCount(), 3);
        }
        act(*dialog);
        return dialog->dialog()->result();
    });
    const std::string before = lvtest::ReadFile(SettingsPath());
    panel.deleteSettings(&panel);
    EXPECT_EQ(lvtest::ReadFile(SettingsPath()), before);
    EXPECT_EQ(SettingName(), u"before");
    EXPECT_EQ(panel.calls(), std::vector<std::string>{"deleteSettings"});

    // Row 1 is B, since the table starts with the first stored setting.
    act = [](DeleteSettingsWindowController& dialog) {
        dialog._savedSettingsTable->selectRow(1);
        dialog._deleteButton->click();
    };
    panel.clearCalls();
    panel.deleteSettings(&panel);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(ToU16(panel.deleteSettingsWindowController()->lastDeletedSettingName()), u"B");
    EXPECT_EQ(Names(panel.settingList()), (std::vector<std::u16string>{Original(), u"A", u"C"}));
    EXPECT_EQ(SettingsText().find(u"\"B\""), std::u16string::npos);
    // The remembered name was not the deleted one, yet it is emptied: any deletion clears it.
    EXPECT_EQ(SettingName(), u"");
    EXPECT_EQ(panel.callsWithArguments(),
              (std::vector<std::string>{Call("deleteSettings", static_cast<void*>(&panel)),
                                        Call("setSettingDeleteButtonEnabled", true), Call("initSettingComboBox")}));
    EXPECT_EQ(m_review.calls(), std::vector<std::string>{"initSettingComboBox"});

    // The last ones: the delete button goes off with them.
    for (int i = 0; i < 2; ++i)
    {
        // Row 0 is chosen both times: first A, then C, which has moved up after the reread.
        act = [](DeleteSettingsWindowController& dialog) {
            dialog._savedSettingsTable->selectRow(0);
            dialog._deleteButton->click();
        };
        panel.deleteSettings(&panel);
    }
    EXPECT_EQ(Names(panel.settingList()), std::vector<std::u16string>{Original()});
    EXPECT_FALSE(panel.isSettingDeleteButtonEnabled());
    // With no settings left, the list element stays in the file in its short form, so the file
    // remains readable.
    EXPECT_EQ(SettingsText(), u"<CUSTOM>\n\t<SETTINGS/>\n</CUSTOM>\n");
}
} // namespace named_settings_dialogs_tests
