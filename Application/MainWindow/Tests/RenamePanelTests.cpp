/*
 * Tests two rename panels, one numbering a list of files and one renaming a single file, by
 * driving their real widgets. A test hands file paths to a panel, types into its fields or table
 * cells, presses a button, and then compares the rows, the table's data roles, the files left in
 * the folder, the alerts and the posted notification. Folders are either PhotoFolder, whose files
 * each hold "photo " plus their first name so that a mix-up shows in the contents, or an in-memory
 * ModelFolder where letter case matters. Recorders of alerts and notifications are created before
 * the click they watch, and a modal run needs its closing timer queued before it starts, since
 * runModal blocks.
 */
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <map>

#include "BatchRenamePlan.h"
#include "FLocalizedString.h"
#include "FQtText.h"
#include "FileRenamer.h"
#include "NotificationNames.h"
#include "OneRenamePanelController.h"
#include "RenamePanelController.h"
#include "Support/RenameTestSupport.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"

namespace
{
using renametest::U;

// Reads the names from the panel's rows and not from the table, in list order, so a test can
// compare the whole numbering at once and check the table separately through Cell.
std::vector<std::u16string> NewNames(const RenamePanelController& panel)
{
    std::vector<std::u16string> names;
    for (const RenameFile& row : panel.selectFiles())
        names.push_back(row.newName());
    return names;
}

std::vector<std::u16string> Us(std::initializer_list<const char*> texts)
{
    std::vector<std::u16string> out;
    for (const char* text : texts)
        out.push_back(U(text));
    return out;
}

// Goes through the view's model, so it sees what the table would paint. Column 0 is the current
// name and column 1 the new one; DisplayRole may differ from the stored name, as with control
// characters.
QString Cell(RenamePanelController& panel, int row, int column)
{
    QAbstractItemModel* model = panel.mRenameTableView->model();
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

// The alert of a failed rename names the file and the name it was to get.
void ExpectRenameAlert(const lvtest::AlertResponder::Seen& seen, const char* key, const char* file, const char* name)
{
    // The message is compared as a literal while the informative text is looked up by its key, so
    // a change of the message's wording has to be made here too.
    EXPECT_EQ(seen.request.message, u"\u201C" + U(file) + u"\u201D could not be renamed \u201C" + U(name) + u"\u201D.");
    EXPECT_EQ(seen.request.informative, FLocalizedString::Get(key));
    EXPECT_EQ(seen.request.buttons, std::vector<std::u16string>{FLocalizedString::Get("OK")});
    EXPECT_FALSE(seen.sheet);
}

TEST(RenamePanelController, NumbersTheRowsFromTheFields)
{
    RenamePanelController panel;
    // Before the panel was ever shown the rows are numbered from "Image0".
    panel.setSelectedFiles(Us({"/p/IMG_1.jpg", "/p/IMG_2.JPG", "/p/README"}));
    // The rows are numbered although no window exists yet, so the numbering must not rely on the
    // text fields being there; it falls back to the same "Image" and 0 that the fields show once
    // loaded.
    EXPECT_FALSE(panel.isWindowLoaded());
    EXPECT_EQ(NewNames(panel), Us({"Image0.jpg", "Image1.JPG", "Image2"}));
    ASSERT_EQ(panel.selectFiles().size(), 3u);
    EXPECT_EQ(panel.selectFiles()[1], RenameFile(U("/p/IMG_2.JPG"), U("IMG_2.JPG"), U("Image1.JPG")));

    panel.showWindow();
    EXPECT_EQ(panel.windowFrameAutosaveName(), "RenamePanel");
    EXPECT_EQ(panel.mNewFileNameText->text(), QStringLiteral("Image"));
    EXPECT_EQ(panel.mStartNumberText->text(), QStringLiteral("0"));
    EXPECT_EQ(panel.numberOfRowsInTableView(panel.mRenameTableView), 3);

    struct Case
    {
        const char* base;
        const char* start;
        std::vector<std::u16string> names;
    };
    // The number goes between the base name and the file's own extension, whose case is kept, and
    // a file without an extension gets none. A start of "-2" counts up through zero: -2, -1, 0.
    // Text after the digits is dropped ("5abc" starts at 5) and text without a leading number
    // starts at 0. The last case starts at the largest int and must go on to 2147483648, so the
    // sum of start and row needs a type wider than int.
    const Case cases[] = {
        {"Trip", "5", Us({"Trip5.jpg", "Trip6.JPG", "Trip7"})},
        {"Trip", "-2", Us({"Trip-2.jpg", "Trip-1.JPG", "Trip0"})},
        {"Trip", "abc", Us({"Trip0.jpg", "Trip1.JPG", "Trip2"})},
        {"Trip", "5abc", Us({"Trip5.jpg", "Trip6.JPG", "Trip7"})},
        {"", "2147483647", Us({"2147483647.jpg", "2147483648.JPG", "2147483649"})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.base) + " " + c.start);
        // Editing either field renames every row.
        panel.mNewFileNameText->setText(QString::fromUtf8(c.base));
        // QLineEdit::setText emits textChanged but not textEdited, so a panel listening to
        // textEdited alone would miss these changes. Between the two calls the rows briefly
        // combine the new base with the previous start; only the final pair is checked.
        panel.mStartNumberText->setText(QString::fromUtf8(c.start));
        EXPECT_EQ(NewNames(panel), c.names);
        EXPECT_EQ(Cell(panel, 2, 1), QString::fromStdU16String(c.names[2])) << "the table shows the new names";
    }
    EXPECT_EQ(Cell(panel, 0, 0), QStringLiteral("IMG_1.jpg"));

    // The fields keep their texts for the next use.
    panel.mNewFileNameText->setText(QStringLiteral("Trip"));
    // Sets up the carry-over: after the close, a new list is numbered from these kept texts,
    // giving Trip5 and Trip6, and not from the "Image0" of a fresh panel.
    panel.mStartNumberText->setText(QStringLiteral("5"));
    panel.close();
    panel.setSelectedFiles(Us({"/p/IMG_1.JPG", "/p/IMG_2.k7r"}));
    EXPECT_EQ(NewNames(panel), Us({"Trip5.JPG", "Trip6.k7r"}));
}

// The current names show their control characters as symbols; the new
// name's edit starts from the name as it is.
TEST(RenamePanelController, ANamesControlCharactersShowAsSymbols)
{
    RenamePanelController panel;
    panel.showWindow();
    panel.setSelectedFiles({u"/p/two\nlines.jpg"});
    // U+21B5 stands in for the line feed in DisplayRole only. EditRole returns the real line feed,
    // because an editor started from the symbol would write the symbol into the file name.
    EXPECT_EQ(Cell(panel, 0, 0), QString::fromUtf16(u"two\u21B5lines.jpg"));
    QAbstractItemModel* model = panel.mRenameTableView->model();
    EXPECT_EQ(model->data(model->index(0, 0), Qt::EditRole).toString(), QStringLiteral("two\nlines.jpg"));
}

TEST(RenamePanelController, EditingACellRenamesThatRowOnly)
{
    RenamePanelController panel;
    panel.showWindow();
    panel.setSelectedFiles(Us({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}));
    QAbstractItemModel* model = panel.mRenameTableView->model();
    EXPECT_FALSE(model->flags(model->index(1, 0)) & Qt::ItemIsEditable) << "current names are not typed in";
    // The model itself has to refuse the write with false; the missing editable flag only keeps a
    // view from opening an editor and does not stop a direct setData call.
    EXPECT_FALSE(model->setData(model->index(1, 0), QStringLiteral("z.jpg"), Qt::EditRole));
    ASSERT_TRUE(model->flags(model->index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->setData(model->index(1, 1), QStringLiteral("holiday.jpeg"), Qt::EditRole));
    // The typed "holiday.jpeg" stays as it is in the row although the file is a .jpg. The
    // extension is completed only when the rename runs, so the table shows what was typed.
    EXPECT_EQ(NewNames(panel), Us({"Image0.jpg", "holiday.jpeg", "Image2.jpg"}));
    EXPECT_EQ(panel.selectFiles()[1].fileName(), U("b.jpg"));

    // The data source reads and writes fields by the column identifiers.
    EXPECT_EQ(panel.tableView(panel.mRenameTableView, RenamePanelController::kFileNameColumn, 2), U("c.jpg"));
    // This overload is the setter: the value comes second, before the column identifier and row.
    // The reading overload above takes no value, and for an identifier it does not know it returns
    // an empty string.
    panel.tableView(panel.mRenameTableView, U("x.jpg"), RenamePanelController::kNewNameColumn, 2);
    EXPECT_EQ(panel.selectFiles()[2].newName(), U("x.jpg"));
    EXPECT_EQ(panel.tableView(panel.mRenameTableView, "noSuchField", 2), U(""));

    // Leaving a field keeps the names edited by hand; Enter and edits of a
    // field number every row again.
    emit panel.mNewFileNameText->editingFinished();
    EXPECT_EQ(panel.selectFiles()[1].newName(), U("holiday.jpeg"));
    emit panel.mNewFileNameText->returnPressed();
    EXPECT_EQ(NewNames(panel), Us({"Image0.jpg", "Image1.jpg", "Image2.jpg"}));
    panel.mStartNumberText->setText(QStringLiteral("1"));
    EXPECT_EQ(NewNames(panel), Us({"Image1.jpg", "Image2.jpg", "Image3.jpg"}));
    // Only the panel's own fields rename the rows.
    model->setData(model->index(0, 1), QStringLiteral("kept.jpg"), Qt::EditRole);
    QLineEdit stranger;
    // The handler compares the sender with the panel's own fields. A foreign line edit must leave
    // "kept.jpg" alone; renumbering would have turned it into "Image1.jpg", as the start is 1 by
    // now.
    panel.handleNameEditing(&stranger);
    EXPECT_EQ(panel.selectFiles()[0].newName(), U("kept.jpg"));
    panel.close();
}

TEST(RenamePanelController, IntValueReadsTheLeadingNumber)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // Leading spaces and one sign are accepted, but the digits must follow the sign directly, so
    // "- 4" gives 0. Values beyond the range of int are clamped to INT_MAX or INT_MIN and do not
    // wrap around, so a very long number cannot turn into an unrelated start.
    const Case cases[] = {{"12", 12},   {"-2", -2},          {"+3", 3},
                          {"  7x", 7},  {"abc", 0},          {"", 0},
                          {"- 4", 0},   {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(RenamePanelController::IntValue(U(c.text)), c.value) << c.text;
}

// The new names in red with a warning sign, and why in their tooltips.
std::vector<BatchRenamePlan::Clash> Marks(RenamePanelController& panel)
{
    QAbstractItemModel* model = panel.mRenameTableView->model();
    std::vector<BatchRenamePlan::Clash> marks;
    for (int row = 0; row < model->rowCount(); ++row)
    {
        const QModelIndex cell = model->index(row, 1);
        // A row without a colour of its own yields an invalid QColor, which is unequal to the red,
        // so unmarked rows come out as false.
        const bool red = model->data(cell, Qt::ForegroundRole).value<QColor>() == QColor(200, 0, 0);
        EXPECT_EQ(red, !model->data(cell, Qt::DecorationRole).isNull()) << row;
        EXPECT_EQ(red, model->data(cell, Qt::ToolTipRole).toString() != model->data(cell, Qt::DisplayRole).toString())
            << row;
        EXPECT_EQ(red, panel.clashOfRow(row) != BatchRenamePlan::Clash::kNone) << row;
        marks.push_back(panel.clashOfRow(row));
    }
    return marks;
}

// A new name that a file of the folder already has is marked before the
// run, and Rename waits until it is changed: the run then renames every
// file, with no gap in the numbers and no file replaced.
TEST(RenamePanelController, ANameTakenInTheFolderIsMarkedAndRenameWaitsUntilItIsChanged)
{
    using Clash = BatchRenamePlan::Clash;
    // Trip1.jpg is in the folder but not in the list. With base "Trip" and start 0 the rows want
    // Trip0, Trip1 and Trip2, so exactly the middle one meets a file that will not move away.
    renametest::PhotoFolder folder{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "Trip1.jpg"};
    RenamePanelController panel;
    panel.showWindow();
    panel.mNewFileNameText->setText(QStringLiteral("Trip"));
    panel.setSelectedFiles({folder.UPath("IMG_1.jpg"), folder.UPath("IMG_2.jpg"), folder.UPath("IMG_3.jpg")});
    QApplication::processEvents();

    EXPECT_EQ(Marks(panel), (std::vector<Clash>{Clash::kNone, Clash::kTaken, Clash::kNone}));
    QAbstractItemModel* model = panel.mRenameTableView->model();
    EXPECT_EQ(model->data(model->index(1, 1), Qt::ToolTipRole).toString(), FQtText::Localized("RenameClashTaken"));
    EXPECT_FALSE(panel.mOKButton->isEnabled());
    EXPECT_TRUE(panel.mClashText->isVisible());
    lvtest::AlertResponder alerts;
    lvtest::NotificationRecorder posted(kNote_FileRenameNc);
    panel.mOKButton->click();
    // click() does nothing on a disabled button, so doRename is also called directly: it has to
    // refuse a clashing list by itself, whatever the button's state.
    panel.doRename(panel.mOKButton);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "Trip1.jpg"}))
        << "nothing is renamed while a name clashes";
    EXPECT_TRUE(panel.window()->isVisible());

    // Two rows given one name clash as well; a free name resolves both.
    model->setData(model->index(1, 1), QStringLiteral("Trip2.jpg"), Qt::EditRole);
    // Row 1 now wants the same Trip2.jpg as row 2. Both rows are marked, since either could be the
    // one to change, and row 2 changes its mark although only row 1 was edited: an edit has to
    // check the whole list again.
    EXPECT_EQ(Marks(panel), (std::vector<Clash>{Clash::kNone, Clash::kTwice, Clash::kTwice}));
    EXPECT_EQ(model->data(model->index(2, 1), Qt::ToolTipRole).toString(), FQtText::Localized("RenameClashTwice"));
    model->setData(model->index(1, 1), QStringLiteral("Trip9.jpg"), Qt::EditRole);
    EXPECT_EQ(Marks(panel), (std::vector<Clash>(3, Clash::kNone)));
    EXPECT_TRUE(panel.mOKButton->isEnabled());
    EXPECT_FALSE(panel.mClashText->isVisible());

    panel.mOKButton->click();
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Trip0.jpg", "Trip1.jpg", "Trip2.jpg", "Trip9.jpg"}));
    EXPECT_EQ(folder.Contents("Trip1.jpg"), "photo Trip1.jpg") << "the other file is never replaced";
    EXPECT_EQ(folder.Contents("Trip9.jpg"), "photo IMG_2.jpg");
    // One notification covers the whole run, not one per file. Its path, old name and new name
    // lists run in parallel in row order, so entry 1 of each belongs to IMG_2.jpg, which became
    // Trip9.jpg. A listener pairs them by index.
    ASSERT_EQ(posted.Seen().size(), 1u);
    const FNotification& note = posted.Seen()[0];
    const std::vector<std::u16string> oldPaths{folder.UPath("IMG_1.jpg"), folder.UPath("IMG_2.jpg"),
                                               folder.UPath("IMG_3.jpg")};
    // Texts() gives a pointer that is dereferenced on the next line, so a null has to end the test
    // here.
    ASSERT_NE(note.object.Texts(), nullptr);
    EXPECT_EQ(*note.object.Texts(), oldPaths);
    EXPECT_EQ(note.Texts(kInfo_filePath), oldPaths);
    EXPECT_EQ(note.Texts(kInfo_fileName), Us({"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));
    EXPECT_EQ(note.Texts(kInfo_newName), Us({"Trip0.jpg", "Trip9.jpg", "Trip2.jpg"}));
    EXPECT_FALSE(panel.window()->isVisible());
}

// Names the files of the list have now are no clash: numbering the files
// again moves each out of the way of the next, a ring of names through a
// temporary name, and every file ends under its new name with its own
// contents.
TEST(RenamePanelController, NumberingTheListAgainTakesNamesItsOwnFilesFree)
{
    // In the first case only Image4.jpg is free, so the last file has to move first: 3 to 4, 2 to
    // 3, then 1 to 2. In the ring 2 goes to 0, 0 to 1 and 1 to 2; every target is held by another
    // listed file, so no order works until one file is parked under a temporary name.
    const struct
    {
        const char* what;
        std::vector<const char*> files;
        const char* start;
        std::vector<const char*> names;  // each listed file's new name
    } cases[] = {
        {"one after another", {"Image1.jpg", "Image2.jpg", "Image3.jpg"}, "2", {"Image2.jpg", "Image3.jpg", "Image4.jpg"}},
        {"a ring", {"Image2.jpg", "Image0.jpg", "Image1.jpg"}, "0", {"Image0.jpg", "Image1.jpg", "Image2.jpg"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        renametest::PhotoFolder folder;
        std::vector<std::u16string> paths;
        for (const char* file : c.files)
        {
            folder.Add(file);
            paths.push_back(folder.UPath(file));
        }
        RenamePanelController panel;
        panel.showWindow();
        panel.mNewFileNameText->setText(QStringLiteral("Image"));
        panel.mStartNumberText->setText(QString::fromUtf8(c.start));
        panel.setSelectedFiles(paths);
        EXPECT_EQ(Marks(panel), std::vector<BatchRenamePlan::Clash>(c.files.size(), BatchRenamePlan::Clash::kNone));
        EXPECT_TRUE(panel.mOKButton->isEnabled());
        lvtest::AlertResponder alerts;
        panel.mOKButton->click();
        EXPECT_EQ(alerts.Count(), 0u);
        // A sorted copy is compared with the folder's listing; c.names itself keeps the row order,
        // which the contents check below needs to pair each new name with its old file.
        std::vector<std::string> expected(c.names.begin(), c.names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.Names(), expected) << "no file replaced, none left under a temporary name";
        for (std::size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(folder.Contents(c.names[i]), std::string("photo ") + c.files[i]) << c.names[i];
    }
}

// On a folder that ignores letter case a listed file found under another
// spelling of a new name frees it as it moves away (no clash); a file of
// the folder found so is a clash; a file's own name in other letters is
// its own change of case.
TEST(RenamePanelController, OnAFolderThatIgnoresCaseTheListedFilesAreFoundUnderAnySpelling)
{
    using Clash = BatchRenamePlan::Clash;
    // The outcome does not depend on the disk the tests run on: the model ignores letter case even
    // where the real file system tells a.jpg from A.jpg.
    auto model = std::make_shared<renametest::ModelFolder>(true, false);
    model->files = {{"/p/a.jpg", "photo a"}, {"/p/b.jpg", "photo b"}, {"/p/c.jpg", "photo c"}, {"/p/x.jpg", "photo x"}};
    // B.jpg finds b.jpg, which is listed and leaves for d.jpg, so row 0 is free to take it. X.jpg
    // finds x.jpg, which is not in the list and stays, so row 2 is taken.
    std::vector<RenameFile> rows{{u"/p/a.jpg", u"a.jpg", u"B.jpg"},
                                 {u"/p/b.jpg", u"b.jpg", u"d.jpg"},
                                 {u"/p/c.jpg", u"c.jpg", u"X.jpg"}};
    const BatchRenamePlan clashing(rows, *model);
    EXPECT_EQ(clashing.clash(0), Clash::kNone);
    EXPECT_EQ(clashing.clash(1), Clash::kNone);
    EXPECT_EQ(clashing.clash(2), Clash::kTaken);

    rows[2].setNewName(u"C.jpg");
    // A second plan is built from the edited rows. C.jpg now finds only c.jpg, the row's own file,
    // which is a change of case and no clash.
    const BatchRenamePlan plan(rows, *model);
    ASSERT_FALSE(plan.clashes());
    // b.jpg has to leave before a.jpg can become B.jpg, yet the outcomes come back by row and not
    // by order of moves: entry 0 is still the file that was a.jpg.
    const std::vector<BatchRenamePlan::Outcome> outcomes = plan.run(FileRenamer(FileRenamer::Panel::kBatch, model));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].result, u"/p/B.jpg");
    EXPECT_EQ(outcomes[1].result, u"/p/d.jpg");
    EXPECT_EQ(outcomes[2].result, u"/p/C.jpg");
    const std::map<std::string, std::string> expected{
        {"/p/B.jpg", "photo a"}, {"/p/d.jpg", "photo b"}, {"/p/C.jpg", "photo c"}, {"/p/x.jpg", "photo x"}};
    EXPECT_EQ(model->files, expected);
}

// Names that cannot be given are marked too; a rename that fails in the
// run (the files went after the names were looked at) names the file in
// its alert, and with none renamed nothing is posted.
TEST(RenamePanelController, AnInvalidNameIsMarkedAndEachFailureOfTheRunNamesItsFile)
{
    renametest::PhotoFolder folder{"a.jpg", "b.jpg"};
    RenamePanelController panel;
    panel.showWindow();
    panel.setSelectedFiles({folder.UPath("a.jpg"), folder.UPath("b.jpg")});
    // Numbering makes the names ".hidden0.jpg" and ".hidden1.jpg"; the leading dot is what makes
    // them invalid, as "Image" with the same numbers and extensions is accepted.
    panel.mNewFileNameText->setText(QStringLiteral(".hidden"));
    EXPECT_EQ(Marks(panel), std::vector<BatchRenamePlan::Clash>(2, BatchRenamePlan::Clash::kInvalid));
    EXPECT_FALSE(panel.mOKButton->isEnabled());

    panel.mNewFileNameText->setText(QStringLiteral("Image"));
    EXPECT_TRUE(panel.mOKButton->isEnabled());
    // The files go only after the last edit, when the names have been checked and Rename is
    // enabled. The failure therefore shows up in the move itself. Two alerts are expected, so the
    // first failure must not stop the run.
    std::filesystem::remove(folder.Path("a.jpg"));
    std::filesystem::remove(folder.Path("b.jpg"));
    lvtest::AlertResponder alerts;
    lvtest::NotificationRecorder posted(kNote_FileRenameNc);
    panel.mOKButton->click();
    ASSERT_EQ(alerts.Count(), 2u);
    ExpectRenameAlert(alerts.Alerts()[0], FileRenamer::kMoveFailedKey, "a.jpg", "Image0.jpg");
    ExpectRenameAlert(alerts.Alerts()[1], FileRenamer::kMoveFailedKey, "b.jpg", "Image1.jpg");
    EXPECT_TRUE(posted.Seen().empty());
    EXPECT_FALSE(panel.window()->isVisible()) << "the panel closes after a run whatever happened";
}

TEST(RenamePanelController, AnEditedRowKeepsItsNameAndGetsTheExtensionCancelRenamesNothing)
{
    renametest::PhotoFolder folder{"IMG_1.jpg", "IMG_2.jpg"};
    RenamePanelController panel;
    panel.showWindow();
    panel.setSelectedFiles({folder.UPath("IMG_1.jpg"), folder.UPath("IMG_2.jpg")});
    panel.doCancel(panel.mCancelButton);
    EXPECT_FALSE(panel.window()->isVisible());
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg"}));

    // The list is not set again: the rows survive Cancel, so the reopened panel still holds both
    // files.
    panel.showWindow();
    QAbstractItemModel* model = panel.mRenameTableView->model();
    model->setData(model->index(0, 1), QStringLiteral("holiday.jpeg"), Qt::EditRole);
    // The batch panel completes whatever lacks the file's own extension.
    lvtest::NotificationRecorder posted(kNote_FileRenameNc);
    panel.doRename(panel.mOKButton);
    // "holiday.jpeg" does not end in the file's own ".jpg", so the batch run appends it and the
    // file becomes "holiday.jpeg.jpg". The notification carries "holiday.jpeg", so a listener
    // cannot take its new name as the name on disk.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Image1.jpg", "holiday.jpeg.jpg"}));
    ASSERT_EQ(posted.Seen().size(), 1u);
    EXPECT_EQ(posted.Seen()[0].Texts(kInfo_newName), Us({"holiday.jpeg", "Image1.jpg"})) << "the names as requested";
}

TEST(RenamePanelController, ClosingEndsTheModalRunWithZero)
{
    renametest::PhotoFolder folder{"a.jpg"};
    RenamePanelController panel;
    // Queued before runModal, since that call does not return until the panel closes. The zero
    // timer fires inside the modal event loop, when the panel is already visible.
    QTimer::singleShot(0, [&panel] {
        EXPECT_TRUE(panel.window()->isVisible());
        panel.window()->close();
    });
    EXPECT_EQ(panel.runModal({folder.UPath("a.jpg")}), 0);
    EXPECT_FALSE(panel.window()->isVisible());
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.jpg"});
}

TEST(OneRenamePanelController, HoldsTheFirstFileAndShowsItsName)
{
    OneRenamePanelController panel;
    panel.setSelectedFiles(Us({"/p/IMG_1.jpg", "/p/IMG_2.jpg"}));
    EXPECT_EQ(panel.filePath(), U("/p/IMG_1.jpg"));
    panel.showWindow();
    EXPECT_EQ(panel.windowFrameAutosaveName(), "OneRenamePanel");
    EXPECT_EQ(panel.mFileNameText->text(), QStringLiteral("IMG_1.jpg"));
    // With the window open, a new selection has to refresh the label at once, without another
    // showWindow.
    panel.setSelectedFiles(Us({"/p/IMG_2.jpg"}));
    EXPECT_EQ(panel.mFileNameText->text(), QStringLiteral("IMG_2.jpg"));
    // A line break of the name shows as a symbol.
    panel.setSelectedFiles({u"/p/two\nlines.jpg"});
    EXPECT_EQ(panel.mFileNameText->text(), QString::fromUtf16(u"two\u21B5lines.jpg"));

    // An empty selection clears the path and also hides the open window, so the panel is never
    // left showing a file it no longer holds.
    panel.setSelectedFiles({});
    EXPECT_TRUE(panel.filePath().empty());
    EXPECT_FALSE(panel.window()->isVisible());
    // No timer is queued here, so a run that did open the panel would wait for a user and hang the
    // test; it has to return 0 right away.
    EXPECT_EQ(panel.runModal({}), 0) << "no file, no panel";
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST(OneRenamePanelController, ASuccessPostsAndClosesAFailureStaysOpen)
{
    renametest::PhotoFolder folder{"IMG_1.jpg", "taken.jpg"};
    OneRenamePanelController panel;
    panel.setSelectedFiles({folder.UPath("IMG_1.jpg")});
    panel.showWindow();
    lvtest::AlertResponder alerts;
    lvtest::NotificationRecorder posted(kNote_FileRenameNc);

    struct Failure
    {
        const char* typed;
        const char* key;
        const char* completed;
    };
    // The typed text is completed with the file's extension before it is judged, and the alert
    // shows the completed name. "taken" becomes taken.jpg, which exists, so the move fails. An
    // empty text becomes ".jpg", and a typed ".jpg" is not doubled to ".jpg.jpg"; both are refused
    // as invalid.
    const Failure failures[] = {{"taken", FileRenamer::kMoveFailedKey, "taken.jpg"},
                                {"", FileRenamer::kInvalidNameKey, ".jpg"},
                                {".jpg", FileRenamer::kInvalidNameKey, ".jpg"}};
    for (const Failure& f : failures)
    {
        SCOPED_TRACE(f.typed);
        // The recorder gathers alerts across the loop, so it is emptied for each case to make the
        // count of one hold.
        alerts.Clear();
        panel.mRenameText->setText(QString::fromUtf8(f.typed));
        panel.mOKButton->click();
        ASSERT_EQ(alerts.Count(), 1u);
        ExpectRenameAlert(alerts.Alerts()[0], f.key, "IMG_1.jpg", f.completed);
        EXPECT_TRUE(panel.window()->isVisible());
        EXPECT_TRUE(posted.Seen().empty());
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"IMG_1.jpg", "taken.jpg"}));
    }

    alerts.Clear();
    panel.mRenameText->setText(QStringLiteral("holiday"));
    panel.mOKButton->click();
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"holiday.jpg", "taken.jpg"}));
    ASSERT_EQ(posted.Seen().size(), 1u);
    // Unlike the batch panel, which sends the old paths as the notification's object, this panel
    // sends none. A listener for both has to accept either form.
    EXPECT_TRUE(posted.Seen()[0].object.IsNone());
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST(OneRenamePanelController, RenamesThroughItsFileOperations)
{
    // A folder that ignores letter case, modelled: the case change goes
    // through a temporary name.
    auto model = std::make_shared<renametest::ModelFolder>(true, false);
    model->files = {{"/p/a.jpg", "photo a"}};
    OneRenamePanelController panel;
    panel.setFileOperations(model);
    // For a .jpg file, "b.jpeg" is accepted without adding ".jpg", where the batch panel would
    // append it. This first rename also leaves the first entry in the model's list of moves.
    EXPECT_EQ(panel.RenameFile(U("b.jpeg"), U("/p/a.jpg")), U("/p/b.jpeg")) << "the other spelling is kept";
    panel.setSelectedFiles({U("/p/b.jpeg")});
    panel.showWindow();
    panel.mRenameText->setText(QStringLiteral("B"));
    lvtest::NotificationRecorder posted(kNote_FileRenameNc);
    panel.doRename(panel.mOKButton);
    EXPECT_EQ(model->files, (std::map<std::string, std::string>{{"/p/B.jpeg", "photo a"}}));
    // One move came from the RenameFile call above; the change from b.jpeg to B.jpeg takes the
    // other two. moves[1] goes from b.jpeg to the temporary name and the last one from there to
    // B.jpeg, so the target of one must be the source of the other.
    ASSERT_EQ(model->moves.size(), 3u);
    EXPECT_EQ(model->moves[1].first, "/p/b.jpeg");
    EXPECT_EQ(model->moves.back(), std::make_pair(model->moves[1].second, std::string("/p/B.jpeg")))
        << "through a temporary name";
    EXPECT_EQ(posted.Seen().size(), 1u);
}

TEST(OneRenamePanelController, TheModalRunRenamesThroughTheTypedNameAndEndsWithZero)
{
    renametest::PhotoFolder folder{"a.tiff"};
    OneRenamePanelController panel;
    QTimer::singleShot(0, [&panel] {
        EXPECT_TRUE(panel.window()->isVisible());
        // "b.tif" is kept for a .tiff file, since this panel treats the two spellings as the same
        // extension; otherwise the file would end as "b.tif.tiff".
        panel.mRenameText->setText(QStringLiteral("b.tif"));
        panel.mOKButton->click();
    });
    EXPECT_EQ(panel.runModal({folder.UPath("a.tiff")}), 0);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"b.tif"});

    // The same panel is run a second time, so the first run must leave it reusable. Cancel also
    // ends the run with 0, so the return value does not tell whether a file was renamed.
    QTimer::singleShot(0, [&panel] { panel.mCancelButton->click(); });
    EXPECT_EQ(panel.runModal({folder.UPath("b.tif")}), 0);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"b.tif"});
}

// Both rename panels run modal: while a run waits for the user its panel is
// the modal window (so the grid behind cannot be used) with the name field
// taking the keys. A panel shown before its run never became modal.
TEST(RenamePanels, RunModalWithTheNameFieldTakingTheKeys)
{
    renametest::PhotoFolder folder{"a.jpg"};
    struct Seen
    {
        bool modal = false;
        bool nameField = false;
    };
    // Queues a check that runs inside the modal loop and then ends it. The widget pointers are
    // copied, but seen is held by reference, so it has to outlive the run; both callers keep it in
    // the block that calls runModal. The window is the timer's context object, so the check is
    // dropped if the window is destroyed first.
    const auto look = [](QWidget* panel, QWidget* field, QPushButton* cancel, Seen& seen) {
        QTimer::singleShot(0, panel, [=, &seen] {
            seen.modal = QApplication::activeModalWidget() == panel;
            // QWidget::focusWidget gives the child that has or would get the focus within this
            // window, so the check also holds where the platform does not activate the test's
            // window.
            seen.nameField = panel->focusWidget() == field;
            cancel->click();
            // A run that is not modal ends too.
            panel->close();
        });
    };
    {
        SCOPED_TRACE("one file");
        OneRenamePanelController panel;
        Seen seen;
        panel.setSelectedFiles({folder.UPath("a.jpg")});
        QWidget* window = panel.window();
        look(window, panel.mRenameText, panel.mCancelButton, seen);
        EXPECT_EQ(panel.runModal({folder.UPath("a.jpg")}), 0);
        EXPECT_TRUE(seen.modal);
        EXPECT_TRUE(seen.nameField);
    }
    {
        SCOPED_TRACE("several files");
        RenamePanelController panel;
        Seen seen;
        // window() is called in a statement of its own, before the field and button pointers are
        // read for look, because the timer copies those pointers now and not when the run shows
        // the panel.
        QWidget* window = panel.window();
        look(window, panel.mNewFileNameText, panel.mCancelButton, seen);
        EXPECT_EQ(panel.runModal({folder.UPath("a.jpg")}), 0);
        EXPECT_TRUE(seen.modal);
        EXPECT_TRUE(seen.nameField);
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.jpg"});
}
}
