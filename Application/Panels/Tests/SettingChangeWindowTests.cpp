// The white-balance and colour-mode pick dialogs: their texts and entries,
// the entry chosen at start, the answers of their buttons, and the creation
// hook the main window makes them through.
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "ColorModeChangeWindowController.h"
#include "FLocalizedString.h"
#include "FQtText.h"
#include "WhiteBalanceChangeWindowController.h"
#include "Support/WidgetTestSupport.h"

namespace
{
// The expectations for one dialog, so that the first three tests can run the same checks on
// either. `make` builds a fresh controller for each use, which keeps one case's choice out of the
// next.
struct DialogCase
{
    const char* name;
    std::function<std::unique_ptr<SettingChangeWindowController>()> make;
    std::u16string title;
    // The keys are looked up at the comparison, whereas `title` already holds the finished text.
    const char* boxKey;
    const char* messageKey;
    std::vector<const char*> entryKeys;
    // Counts from zero in the order of `entryKeys`.
    int startIndex;
};

// Builds the table anew on each call, so the texts are looked up while a test runs and not during
// static initialisation.
std::vector<DialogCase> Dialogs()
{
    std::u16string whiteBalanceTitle = FLocalizedString::Get("InfoWinWhiteBalance");
    // Takes off one UTF-16 unit, so "White balance:" becomes "White balance". The text must not be
    // empty, since pop_back on an empty string is undefined.
    whiteBalanceTitle.pop_back();
    // The order of the entry keys is the order expected in the combo box. Start index 6 is
    // therefore the seventh white-balance entry, InfoWinWBSettingAuto184, and 0 in the other row
    // is ColorModeStandard.
    return {
        {"white balance", [] { return std::make_unique<WhiteBalanceChangeWindowController>(); }, whiteBalanceTitle,
         "WhiteBalanceSetAtOnce", "WB363",
         {"InfoWinWBSettingSunlight185", "InfoWinWBSettingShade186", "InfoWinWBSettingOvercast187",
          "InfoWinWBSettingIncandescent188", "InfoWinWBSettingFluorescent189", "InfoWinWBSettingFlash190",
          "InfoWinWBSettingAuto184", "InfoWinWBSettingMonochrome", "EditPanelWBSettingOriginal"},
         6},
        {"colour mode", [] { return std::make_unique<ColorModeChangeWindowController>(); },
         FLocalizedString::Get("ColorMode"), "ColorModeSetAtOnce", "ColorModeChangeMessage",
         {"ColorModeStandard", "ColorModeVivid", "ColorModeNeutral", "ColorModePortrait", "ColorModeLandscape",
          "EditPanelWBSettingOriginal"},
         0},
    };
}

TEST(SettingChangeWindow, TextsEntriesAndTheEntryChosenAtStart)
{
    for (const DialogCase& c : Dialogs())
    {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<SettingChangeWindowController> controller = c.make();
        QDialog* dialog = controller->dialog();
        // An ASSERT leaves the whole test function, so a failure here also skips the dialogs that
        // follow in the table.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdU16String(), c.title);
        EXPECT_EQ(controller->_box->title(), FQtText::Localized(c.boxKey));
        EXPECT_EQ(controller->_messageTF->text(), FQtText::Localized(c.messageKey));
        EXPECT_EQ(controller->_saveButton->text(), FQtText::Localized("SaveButton"));
        EXPECT_EQ(controller->_cancelButton->text(), FQtText::Localized("CancelButtonLabel"));
        EXPECT_TRUE(controller->_saveButton->isDefault());
        EXPECT_FALSE(controller->_comboBox->isEditable());
        // Must be fatal: the loop below runs to the combo box's own count and indexes `entryKeys`
        // with it, so a box with too many entries would read past the vector.
        ASSERT_EQ(controller->_comboBox->count(), static_cast<int>(c.entryKeys.size()));
        for (int i = 0; i < controller->_comboBox->count(); ++i)
            EXPECT_EQ(controller->_comboBox->itemText(i), FQtText::Localized(c.entryKeys[i])) << i;
        EXPECT_EQ(controller->comboSelectedIndex(), c.startIndex);
    }
    // The title drops the last character of the label the information
    // window shows (its colon).
    EXPECT_EQ(FLocalizedString::Get("InfoWinWhiteBalance"), u"White balance:");
    // Spelled out because the table compares one lookup with another. Both literal checks need the
    // English strings to be loaded.
    EXPECT_EQ(WhiteBalanceChangeWindowController().dialog()->windowTitle(), QStringLiteral("White balance"));
}

TEST(SettingChangeWindow, TheFileLineShowsTheTextAndIgnoresNull)
{
    for (const DialogCase& c : Dialogs())
    {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<SettingChangeWindowController> controller = c.make();
        controller->setSelectedFileText(u"IMG_0001.K7R");
        // The real name is set first so that a null that cleared the line would show up as an
        // empty text.
        controller->setSelectedFileText(nullptr);
        EXPECT_EQ(controller->_selectedFileTF->text(), QStringLiteral("IMG_0001.K7R"));
    }
}

TEST(SettingChangeWindow, SaveAnswersOneCancelCloseAndEscapeZero)
{
    // The trace prints the numeric value, so a failure marked "white balance 3" is the Escape run.
    enum class Press
    {
        Save,
        Cancel,
        Close,
        Escape
    };
    for (const DialogCase& c : Dialogs())
        for (const Press press : {Press::Save, Press::Cancel, Press::Close, Press::Escape})
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(press)));
            const std::unique_ptr<SettingChangeWindowController> controller = c.make();
            // Has to be in place before runModal, which blocks until the dialog is answered. It
            // captures by reference, which holds because the controller is declared earlier and so
            // outlives it.
            lvtest::ModalResponder responder([&](QDialog& dialog) {
                // The run shows the chosen entry; a user picks another first.
                controller->_comboBox->setCurrentIndex(2);
                switch (press)
                {
                case Press::Save: controller->_saveButton->click(); break;
                case Press::Cancel: controller->_cancelButton->click(); break;
                // Qt turns the closing of a visible QDialog into reject(), so this takes the same
                // way out as the close box.
                case Press::Close: dialog.reject(); break;
                case Press::Escape: QTest::keyClick(&dialog, Qt::Key_Escape); break;
                }
                return dialog.result();
            });
            // Matches Qt's own codes, where QDialog::Accepted is 1 and QDialog::Rejected is 0.
            EXPECT_EQ(controller->runModal(), press == Press::Save ? 1 : 0);
            // The index stays at the user's pick even after a refusal, so a caller has to look at
            // runModal's answer before using it.
            EXPECT_EQ(controller->comboSelectedIndex(), 2);
        }
}

TEST(SettingChangeWindow, MakeUsesTheInstalledFactoryUntilItIsRemoved)
{
    EXPECT_NE(WhiteBalanceChangeWindowController::Make(), nullptr);
    EXPECT_NE(ColorModeChangeWindowController::Make(), nullptr);

    // The two factories add different amounts, 1 and 10, so a total of 11 shows that each ran
    // once. A call that reached the wrong factory would give 2 or 20.
    int made = 0;
    auto previousWB = WhiteBalanceChangeWindowController::SetFactory([&made] {
        ++made;
        return std::make_unique<WhiteBalanceChangeWindowController>();
    });
    auto previousCM = ColorModeChangeWindowController::SetFactory([&made] {
        made += 10;
        return std::make_unique<ColorModeChangeWindowController>();
    });
    // An empty function is what SetFactory hands back when no factory was installed, and handing
    // it in again restores the real controller.
    EXPECT_FALSE(previousWB);
    EXPECT_FALSE(previousCM);
    EXPECT_NE(WhiteBalanceChangeWindowController::Make(), nullptr);
    EXPECT_NE(ColorModeChangeWindowController::Make(), nullptr);
    EXPECT_EQ(made, 11);
    // The function returned now is the counting one, hence not empty. It refers to the local
    // `made`, so it must be uninstalled before this test returns.
    EXPECT_TRUE(WhiteBalanceChangeWindowController::SetFactory(std::move(previousWB)));
    EXPECT_TRUE(ColorModeChangeWindowController::SetFactory(std::move(previousCM)));
    // With the factory gone the counter has to stay at 11.
    WhiteBalanceChangeWindowController::Make();
    EXPECT_EQ(made, 11);
}
}
