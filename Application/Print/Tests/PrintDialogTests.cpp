// The print dialog: the groups and their size texts, copies, pages in the
// chooser, the source-size text, review mode, the page setup's reselection
// of the print size and the options kept in the preferences.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CNSMatrix.h"
#include "DefaultsKeys.h"
#include "FIPManagerRequest.h"
#include "FIPSettings.h"
#include "FLocalizedString.h"
#include "FPlatformFolders.h"
#include "Preferences.h"
#include "PrintController.h"
#include "PrintImageInfo.h"
#include "PrintImageView.h"
#include "PrintView.h"
#include "Support/PrintTestSupport.h"
#include "Support/ScriptedManager.h"
#include "TextWithArrows.h"
#include "ChildProcess.h"

namespace
{
// Serves both to clear the preferences around each test and as the order in which the child
// process writes its lines. A key added here also needs a line at the same place in the expected
// text of the cancel test.
const char* const kPrintKeys[] = {kPref_Print_Size_Index,
                                  kPref_Auto_Rotate_Enable,
                                  kPref_Auto_Crop_Enable,
                                  kPref_Image_Dup_Num_Enable,
                                  kPref_Image_Dup_Num,
                                  kPref_Enable_Print_Info,
                                  kPref_Enable_Basic_Print_Info,
                                  kPref_Enable_Capture_Print_Info,
                                  kPref_Print_Info_Font,
                                  kPref_Print_Info_Text_Color,
                                  kPref_Print_Info_Position_Index,
                                  kPref_Enable_Print_HeaderFooter,
                                  kPref_Print_HeaderFooter_Strijng,
                                  kPref_Print_HF_Font,
                                  kPref_Print_HF_Text_Color,
                                  kPref_Print_HeaderFooter_Position_Index};

// Expected texts are put together from the localized strings, so the tests do not depend on the
// language in use.
QString Word(const char* key)
{
    return QString::fromStdU16String(FLocalizedString::Get(key));
}

// Gives the file names of the print list in order, with repeats kept, so copies can be counted.
// For a path without a slash find_last_of returns npos, and npos + 1 wraps to 0, which leaves the
// whole name.
std::vector<std::string> TargetNames(const PrintController& controller)
{
    std::vector<std::string> names;
    for (const auto& record : controller.imageFileInfoArray)
        names.push_back(record->imageFilePath().substr(record->imageFilePath().find_last_of('/') + 1));
    return names;
}

class PrintDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* key : kPrintKeys)
            Preferences::setPreferenceKey(key, std::nullopt);
        paths = lvtest::WritePrintFixtures(folder);
        for (const std::string& path : paths)
            items.push_back(lvtest::PrintItem(path));
    }
    void TearDown() override
    {
        for (const char* key : kPrintKeys)
            Preferences::setPreferenceKey(key, std::nullopt);
        // The manager is held by PrintController's static functions rather than by one controller,
        // so it would otherwise carry over into the next test.
        PrintController::DestroyPrintManager();
    }
    // Picks pictures by their place in items, in the order given: 0 is a.jpg and 1 is b.jpg. An
    // empty list makes an empty group. The indexes are not checked against the size of items.
    PrintController::ItemArray Items(std::initializer_list<int> which) const
    {
        PrintController::ItemArray chosen;
        for (int i : which)
            chosen.push_back(items[static_cast<std::size_t>(i)]);
        return chosen;
    }

    // Declared first so that it is destroyed last, after the printer and the items that refer to
    // files in it.
    lvtest::TempFolder folder;
    lvtest::ScopedLetterPrinter printer;
    std::vector<std::string> paths;
    PrintController::ItemArray items;
};

TEST_F(PrintDialogTest, GroupSizeTexts)
{
    const QString mb = Word("MB_Unit");
    // A megabyte is 1,048,576 bytes here: 2,500,000 / 1,048,576 = 2.384, shown with three
    // significant digits as 2.38.
    EXPECT_EQ(PrintController::SizeText(1, 2500000.0), " (1 " + Word("ImageStringSingle") + ", 2.38 " + mb + ")");
    // Zero takes the plural word, and the size part is left out altogether.
    EXPECT_EQ(PrintController::SizeText(0, 0.0), " (0 " + Word("ImageStringMulti") + ")");
    // Three files of 50,000,000 bytes, summed: 143 megabytes.
    PrintController::InfoArray records;
    QString text = "All";
    // No such files exist; the sizes come from the second argument. The sum is 150,000,000 /
    // 1,048,576 = 143.05, and three digits leave 143.
    PrintController::ItemArray big = {lvtest::PrintItem("/p/a.jpg", 50000000), lvtest::PrintItem("/p/b.jpg", 50000000),
                                      lvtest::PrintItem("/p/c.jpg", 50000000)};
    // Adds the size text to the title passed in and fills one record per item, in the same order.
    PrintController::setToImageFileInfoArray(&records, &big, &text);
    EXPECT_EQ(text, "All (3 " + Word("ImageStringMulti") + ", 143 " + mb + ")");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2]->imageFilePath(), "/p/c.jpg");
}

TEST_F(PrintDialogTest, CopiesRepeatEachImageOfTheGroup)
{
    // Both options have to be stored before loadNib, which takes the check box and the number from
    // them.
    Preferences::setPreferenceKey(kPref_Image_Dup_Num_Enable, FDefaultsValue(true));
    Preferences::setPreferenceKey(kPref_Image_Dup_Num, FDefaultsValue(std::int64_t{3}));
    PrintController controller;
    // The arguments are all, selected, marked. That differs from the tags of the group, where 1 is
    // marked and 2 is selected.
    controller.setImageFileInfoArrayAllImage(Items({0, 1, 2}), Items({0, 1}), Items({}));
    controller.loadNib();
    EXPECT_EQ(controller.printTargetModeMatrix->selectedTag(), 2) << "the selected pictures are chosen";
    // Copies of one picture follow each other: two pictures at three copies give a, a, a, b, b, b
    // and not a, b, a, b, a, b.
    EXPECT_EQ(TargetNames(controller), (std::vector<std::string>{"a.jpg", "a.jpg", "a.jpg", "b.jpg", "b.jpg", "b.jpg"}));
    EXPECT_TRUE(controller.copyNumberEdit->isEnabled());
    EXPECT_EQ(controller.copyNumberStepper->value(), 3);

    // Turns copies off, so each picture is listed once. The number itself must survive, to be
    // there when copies are turned on again.
    controller.copyNumberBt->click();
    EXPECT_EQ(TargetNames(controller), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(controller.copyNumberEdit->text(), "3") << "the field keeps the number";
    EXPECT_FALSE(controller.copyNumberEdit->isEnabled());
    EXPECT_FALSE(controller.copyNumberStepper->isEnabled());

    // The stepper writes into the field and the list follows.
    controller.copyNumberBt->click();
    // Setting the value from code emits valueChanged, which runs the same path as a click on the
    // arrows. Two pictures at two copies make 4 entries.
    controller.copyNumberStepper->setValue(2);
    EXPECT_EQ(controller.copyNumberEdit->text(), "2");
    EXPECT_EQ(TargetNames(controller).size(), 4u);
}

TEST_F(PrintDialogTest, PagesFillTheChooserAndPageOneIsShown)
{
    PrintController controller;
    controller.setImageFileInfoArrayAllImage(Items({0, 1, 2}), Items({}), Items({}));
    controller.loadNib();
    // One picture a page: the fit item, last in the list.
    ASSERT_GE(controller.printSizePopupSelector->count(), 1);
    controller.printSizePopupSelector->setCurrentIndex(controller.printSizePopupSelector->count() - 1);
    // Called by hand because setCurrentIndex does not emit activated, the signal the dialog
    // listens to. The sender may be null.
    controller.changePrintOption(nullptr);
    EXPECT_EQ(controller._indexChangeBt->items(), (QStringList{"1 / 3", "2 / 3", "3 / 3"}));
    // The chooser counts from 0 and the view's pages from 1. Value 2 below therefore means page 3,
    // whose single picture has imageIndex 2.
    EXPECT_EQ(controller._indexChangeBt->getValue(), 0);
    EXPECT_EQ(controller.printView->getPageNumber(), 1);
    EXPECT_EQ(controller.printView->imageViews()[0]->imageIndex, 0);
    // The chooser shows the page it is set to.
    controller._indexChangeBt->setValue(2);
    controller.indexChanged(controller._indexChangeBt);
    EXPECT_EQ(controller.printView->getPageNumber(), 3);
    EXPECT_EQ(controller.printView->imageViews()[0]->imageIndex, 2);
    controller.previousPage(nullptr);
    EXPECT_EQ(controller.printView->getPageNumber(), 2);
    // The source size of three equal JPEG files.
    EXPECT_EQ(controller.imageSizeText->text(), Word("SaveImagesAsResolution") + "0.12 MP (300 x 400)");
}

// Answers each file's properties by the end of its URL.
class PropertiesByEnding : public lvtest::ScriptedManager
{
public:
    // Pairs of a URL ending and the properties to answer with. Order matters: where several
    // endings fit, the last one wins, so a longer ending such as big.jpg has to come after .jpg.
    std::vector<std::pair<std::u16string, std::vector<std::pair<std::u16string, std::u16string>>>> props;

    void Request(FIPManagerRequest* r) override
    {
        if (r != nullptr && r->m_eType == FIPManagerRequest::kRequestProperties)
        {
            // Built from pointer and length, so it does not depend on a terminating zero.
            const std::u16string url(reinterpret_cast<const char16_t*>(r->m_usURL.GetUnicodeString()),
                                     r->m_usURL.GetLength());
            lvtest::RequestScript script;
            // Runs through the whole list without stopping at a match, so later entries overwrite
            // earlier ones. A URL that fits none gets a script without properties.
            for (const auto& [ending, pairs] : props)
                if (url.size() >= ending.size() && url.compare(url.size() - ending.size(), ending.size(), ending) == 0)
                    script.imageProps = pairs;
            Script(FIPManagerRequest::kRequestProperties, script);
        }
        // The script has to be in place before this call, since the base class answers the request
        // from it. Requests of other kinds pass through unchanged.
        lvtest::ScriptedManager::Request(r);
    }
};

TEST_F(PrintDialogTest, SourceSizeTextOfRawAndMixedTargets)
{
    PropertiesByEnding manager;
    manager.props = {{u".k7r", {{u"COLS", u"2640"}, {u"ROWS", u"1760"}, {u"PROCESSABLE", u"1"}}},
                     {u".jpg", {{u"COLS", u"2640"}, {u"ROWS", u"1760"}, {u"PROCESSABLE", u"0"}}},
                     {u"big.jpg", {{u"COLS", u"3000"}, {u"ROWS", u"2000"}, {u"PROCESSABLE", u"0"}}}};
    PrintController::ManagerFactory factory;
    // Hands out the manager on the test's stack, so the matching destroy only clears the pointer
    // and must not delete.
    factory.create = [&]() -> FIPManager* { return &manager; };
    factory.destroy = [](FIPManager*& m) { m = nullptr; };
    auto previous = PrintController::SetManagerFactory(std::move(factory));
    // Each case is a list of files and the text expected for it. 2640 x 1760 is 4,646,400 pixels,
    // shown as 4.6 MP. A raw file beside a JPEG counts as mixed although both have that size; two
    // JPEG files are mixed only when their sizes differ. No files give an empty text.
    struct Case
    {
        std::vector<const char*> files;
        QString text;
    } cases[] = {
        {{}, ""},
        {{"x.k7r", "y.k7r"}, Word("SaveImagesAsResolution") + "4.6 MP (2640 x 1760)"},
        {{"x.k7r", "y.jpg"}, Word("SaveImagesAsResolution") + Word("SourceSize_mixed")},
        {{"y.jpg", "z.jpg"}, Word("SaveImagesAsResolution") + "4.6 MP (2640 x 1760)"},
        {{"y.jpg", "big.jpg"}, Word("SaveImagesAsResolution") + Word("SourceSize_mixed")},
    };
    for (const Case& c : cases)
    {
        // A new controller for each case, with the list filled directly. loadNib is not called, so
        // sourceSizeText has to work without the dialog.
        PrintController controller;
        for (const char* name : c.files)
        {
            const std::string path = folder / name;
            // One byte is enough: the file has to exist, while its dimensions come from the
            // scripted manager.
            EXPECT_TRUE(lvtest::WriteFile(path, "x"));
            auto record = std::make_unique<PrintImageInfo>();
            record->setImageFilePath(path);
            controller.imageFileInfoArray.push_back(std::move(record));
        }
        EXPECT_EQ(controller.sourceSizeText(), c.text) << c.files.size();
    }
    // Comes before the old factory is put back, so that the pointer to the local manager is
    // released by the destroy that belongs to it.
    PrintController::DestroyPrintManager();
    PrintController::SetManagerFactory(std::move(previous));
}

TEST_F(PrintDialogTest, MarkedButNoSelectedImagesKeepTheNibsGroup)
{
    PrintController controller;
    // The third argument is the marked group, so one picture is marked and none is selected.
    controller.setImageFileInfoArrayAllImage(Items({0, 1}), Items({}), Items({1}));
    controller.loadNib();
    // Only a selected group moves the choice at loading; marked pictures enable their row but
    // leave tag 0 chosen.
    EXPECT_EQ(controller.printTargetModeMatrix->selectedTag(), 0);
    EXPECT_FALSE(controller.selectImage->isEnabled());
    EXPECT_TRUE(controller.checkImage->isEnabled());
    EXPECT_TRUE(controller.allImage->isEnabled());
    EXPECT_EQ(controller.checkImage->text(), controller.checkImageTitle + " " + controller.checkImageSizeString);
    EXPECT_TRUE(controller.checkImage->text().contains(" (1 "));
    EXPECT_EQ(TargetNames(controller), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    // Choosing the marked group changes the list.
    controller.printTargetModeMatrix->selectCellAtRow(1);
    // Runs the action by hand with the matrix as sender, the way the dialog wires it.
    controller.changePrintOption(controller.printTargetModeMatrix);
    EXPECT_EQ(TargetNames(controller), (std::vector<std::string>{"b.jpg"}));
}

TEST_F(PrintDialogTest, ReviewModeShowsOneImageInTheReviewWindowsMode)
{
    FIPSettings settings;
    settings.m_fExposure = 1.5;
    PrintController controller;
    // Set before loadNib, which brings the mode, the settings and the name into the widgets.
    controller.setIsReviewMode(1, &settings, "Evening");
    const PrintController::ItemArray one = Items({0});
    // This form takes pointers, and null stands for a group that is not there; its row ends up
    // disabled. The array is a named local because its address is passed.
    controller.setImageFileInfoArrayAllImage(&one, nullptr, nullptr);
    controller.loadNib();
    EXPECT_TRUE(controller.allImage->isEnabled());
    EXPECT_FALSE(controller.checkImage->isEnabled());
    EXPECT_FALSE(controller.selectImage->isEnabled());
    EXPECT_EQ(controller.K7RMode, 1);
    EXPECT_EQ(controller.K7RModeMatrix->selectedTag(), 1);
    EXPECT_EQ(controller._settingComboBox->currentText(), "Evening");
    // The setting box can be used only in mode 2, as the check after the mode change shows.
    EXPECT_FALSE(controller._settingComboBox->isEnabled());
    EXPECT_DOUBLE_EQ(controller.customSettings->m_fExposure, 1.5);
    ASSERT_EQ(TargetNames(controller), std::vector<std::string>{"a.jpg"});

    // Changing the mode redraws the preview at once.
    PrintImageView& cell = *controller.printView->imageViews()[0];
    EXPECT_FALSE(cell.image().isNull());
    // Blanks the picture first, so that an image found afterwards can come only from a redraw.
    cell.setImage(QImage());
    controller.K7RModeMatrix->selectCellAtRow(2);
    controller.changeK7RMode(controller.K7RModeMatrix);
    EXPECT_EQ(controller.K7RMode, 2);
    EXPECT_TRUE(controller._settingComboBox->isEnabled());
    // Fetched anew instead of through the reference above, so the check also holds if the change
    // rebuilds the views.
    EXPECT_FALSE(controller.printView->imageViews()[0]->image().isNull());
    // So does choosing a setting.
    controller.printView->imageViews()[0]->setImage(QImage());
    controller.settingComboChanged(controller._settingComboBox);
    EXPECT_FALSE(controller.printView->imageViews()[0]->image().isNull());
}

TEST_F(PrintDialogTest, AConfirmedPageSetupReselectsTheSizeByTitle)
{
    PrintController controller;
    controller.setImageFileInfoArrayAllImage(Items({0}), Items({}), Items({}));
    controller.loadNib();
    QComboBox& sizes = *controller.printSizePopupSelector;
    // The steps below need item 1 and the last item, which is the fit item.
    ASSERT_GE(sizes.count(), 2);
    int answer = QDialog::Accepted;
    int runs = 0;
    // Answers the page setup in place of a user. It reads answer by reference, so the same
    // responder confirms the first two runs and rejects the third.
    lvtest::ScopedPrintResponder responder([&](QDialog& dialog) {
        EXPECT_NE(dynamic_cast<QPageSetupDialog*>(&dialog), nullptr);
        ++runs;
        return answer;
    });
    // The fit item's title is the same after the new list: it stays chosen.
    sizes.setCurrentIndex(sizes.count() - 1);
    controller.openPrintSettingDialog(nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(sizes.currentIndex(), sizes.count() - 1);
    // A title the new list lacks selects item 0.
    sizes.setCurrentIndex(1);
    // Gives the chosen item a title that no rebuilt list contains, so the search by title has to
    // fail and fall back to item 0.
    sizes.setItemText(1, "no such size");
    controller.openPrintSettingDialog(nullptr);
    EXPECT_EQ(sizes.currentIndex(), 0);
    // Not confirmed: nothing is rebuilt.
    answer = QDialog::Rejected;
    sizes.setCurrentIndex(1);
    // The changed title works as a marker: a rebuilt list would have lost it.
    sizes.setItemText(1, "kept");
    controller.openPrintSettingDialog(nullptr);
    EXPECT_EQ(sizes.currentIndex(), 1);
    EXPECT_EQ(sizes.itemText(1), "kept");
}

// The print window's two Options… dialogs belong to it and run modal: each
// is a window of the print window (kept above it, gone with it), and while it
// runs it is the modal window that blocks the print window. A dialog shown
// before its run (as they were) never became modal, and could open behind.
TEST_F(PrintDialogTest, TheOptionDialogsRunModalAsWindowsOfThePrintWindow)
{
    PrintController controller;
    controller.setImageFileInfoArrayAllImage(Items({0}), Items({}), Items({}));
    controller.loadNib();
    QDialog* printWindow = controller.printDialogWindow();
    ASSERT_NE(printWindow, nullptr);
    printWindow->show();
    // What one run looked like from inside. The pointers are only compared later and never
    // followed, because the option dialogs may be gone by then.
    struct Seen
    {
        QWidget* modal;
        QWidget* owner;
    };
    std::vector<Seen> seen;
    // Looks at the run once it waits for the user, then ends it (any option
    // dialog still shown, so that a run that is not modal ends too).
    const auto lookThenEnd = [&] {
        // A zero timer fires at the next turn of the event loop, which is the loop of the modal
        // run itself. With printWindow as context it is dropped if that window goes away.
        QTimer::singleShot(0, printWindow, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            seen.push_back({modal, modal != nullptr ? modal->parentWidget() : nullptr});
            // Goes through all visible dialogs rather than just the modal one, so that a wrongly
            // non-modal dialog is closed too and the test fails instead of hanging.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog != printWindow &&
                                                                   dialog->isVisible())
                    dialog->reject();
        });
    };
    // Has to be set up before the dialog opens, because the opening call does not return until the
    // run ends.
    lookThenEnd();
    controller.openInformationPrintWindow(controller.informationPrintSetButton);
    lookThenEnd();
    controller.openHeaderFooterPrintWindow(controller.headerFooterPrintSetButton);
    // One entry per dialog shows that both timers fired.
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& run : seen)
    {
        EXPECT_NE(run.modal, nullptr);
        EXPECT_NE(run.modal, printWindow);
        EXPECT_EQ(run.owner, printWindow);
    }
    printWindow->hide();
}

// The child side: reads the sixteen keys the parent stored and writes them,
// one a line, into a file.
TEST(PrintPreferencesChild, DISABLED_ReadsThePrintOptions)
{
    const char* config = std::getenv("LVTEST_CONFIG");
    const char* out = std::getenv("LVTEST_OUT");
    ASSERT_NE(config, nullptr);
    ASSERT_NE(out, nullptr);
    // Set before the first preference is read, so that the lookups go to the parent's folder.
    lvtest::ScopedEnv env("XDG_CONFIG_HOME", config);
    std::string text;
    for (const char* key : kPrintKeys)
    {
        // Written according to the stored type, so a wrong type shows up as well: a flag kept as a
        // number would read 1 and not true. A key without a value gives the word missing, which
        // differs from an empty string.
        const auto value = Preferences::getPreferenceByKey(key);
        text += std::string(key) + "=";
        if (!value)
            text += "missing";
        else if (const auto* b = std::get_if<bool>(&*value))
            text += *b ? "true" : "false";
        else if (const auto* n = std::get_if<std::int64_t>(&*value))
            text += std::to_string(*n);
        else if (const auto* s = std::get_if<std::u16string>(&*value))
            text += QString::fromStdU16String(*s).toStdString();
        else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*value))
            text += std::string(bytes->begin(), bytes->end());
        text += "\n";
    }
    ASSERT_TRUE(lvtest::WriteFile(out, text));
}

TEST_F(PrintDialogTest, CancelStoresEveryOptionForTheNextProcess)
{
    // Both indexes are out of range on purpose. Loading has to turn them into 0, and the corrected
    // position is what gets stored at the end.
    Preferences::setPreferenceKey(kPref_Print_Size_Index, FDefaultsValue(std::int64_t{999}));
    Preferences::setPreferenceKey(kPref_Print_Info_Position_Index, FDefaultsValue(std::int64_t{9}));
    PrintController controller;
    controller.setImageFileInfoArrayAllImage(Items({0, 1}), Items({}), Items({}));
    controller.loadNib();
    EXPECT_EQ(controller.printSizePopupSelector->currentIndex(), 0) << "an index beyond the list selects item 0";
    EXPECT_EQ(controller.printInfoPositionIndex, 0) << "a position outside 0..6 counts as 0";
    controller.autoRotateCheckBox->click();
    controller.copyNumberBt->click();
    // setText does not emit editingFinished, so the stepper hears nothing of the 4. It can be
    // stored only if closing the dialog reads the field itself.
    controller.copyNumberEdit->setText("4");
    controller.informationPrintCheckBox->click();
    EXPECT_TRUE(controller.informationPrintSetButton->isEnabled());
    controller.headerFooterPrintCheckBox->click();
    // These fields are set directly, in place of choices made in the two option dialogs.
    controller.hfString = "Footer text";
    controller.printHFPositionIndex = 4;
    controller.enableBasicInfoPrint = true;
    controller.infoPrintTextColor = QColor(0x80, 0x10, 0x20, 0xFF);
    QFont font("DejaVu Sans");
    font.setPointSizeF(14);
    controller.hfPrintFont = font;
    // Emits no activated signal either, so the stored index 1 has to come from the box at closing.
    controller.printSizePopupSelector->setCurrentIndex(1);
    int code = -1;
    // Clicks Cancel while the dialog is being run. The start value -1 of code tells a responder
    // that never ran from a result of 0, which is QDialog::Rejected.
    lvtest::ScopedPrintResponder responder([&](QDialog& dialog) {
        controller.cancelButton->click();
        code = dialog.result();
        return code;
    });
    FModalRun::Run(*controller.printDialogWindow());
    EXPECT_EQ(code, 0);

    lvtest::TempFolder out;
    // A second process has none of this one's memory, so it sees only what was really written to
    // the preference file.
    ASSERT_EQ(lvtest::RunChildTest("PrintPreferencesChild.DISABLED_ReadsThePrintOptions",
                                   {{"LVTEST_CONFIG", FPlatformFolders::Config()}, {"LVTEST_OUT", out / "keys"}}),
              0);
    // Follows the order of kPrintKeys. Colors are written with alpha first, so red 80, green 10,
    // blue 20 and alpha FF become #FF801020. Options the test leaves alone, such as cropping, are
    // stored with their defaults.
    const std::string expected = std::string("Print_Size_Index=1\n") + "Auto_Rotate_Enable=true\n" +
                                 "Auto_Crop_Enable=false\n" + "Image_Dup_Num_Enable=true\n" + "Image_Dup_Num=4\n" +
                                 "Enable_Print_Info=true\n" + "Enable_Basic_Print_Info=true\n" +
                                 "Enable_Capture_Print_Info=false\n" + "Print_Info_Font=" +
                                 controller.infoPrintFont.toString().toStdString() + "\n" +
                                 "Print_Info_Text_Color=#FF801020\n" + "Print_Info_Position_Index=0\n" +
                                 "Enable_Print_HeaderFooter=true\n" + "Print_HeaderFooter_Strijng=Footer text\n" +
                                 "Print_HF_Font=" + font.toString().toStdString() + "\n" +
                                 "Print_HF_Text_Color=#FF000000\n" + "Print_HeaderFooter_Position_Index=4\n";
    EXPECT_EQ(lvtest::ReadFile(out / "keys"), expected);

    // The next dialog starts from them.
    PrintController next;
    next.setImageFileInfoArrayAllImage(Items({0, 1}), Items({}), Items({}));
    next.loadNib();
    EXPECT_TRUE(next.autoRotateCheckBox->isChecked());
    EXPECT_EQ(next.imageDupNum, 4);
    EXPECT_EQ(next.hfString, "Footer text");
    EXPECT_EQ(next.hfPrintFont, font);
    // The form with three arguments means full opacity, so it equals the color stored with alpha
    // FF.
    EXPECT_EQ(next.infoPrintTextColor, QColor(0x80, 0x10, 0x20));
    EXPECT_EQ(next.printSizePopupSelector->currentIndex(), 1);
    // Two pictures at the restored four copies make 8 entries, which shows that the options act on
    // the list and not just on the widgets.
    EXPECT_EQ(TargetNames(next).size(), 8u);
}
} // namespace
