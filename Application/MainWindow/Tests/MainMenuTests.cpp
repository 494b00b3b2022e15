/*
 * Checks which menu items are enabled, how they are titled and checked, and what they do when
 * chosen. The first tests feed made-up items and flags straight into the rules and compare the
 * verdicts, with no window at all. The later ones build a controller with its menu bar, look items
 * up by tag and action, and drive them through notifications, aboutToShow, triggers and key
 * presses. Items mostly get into the grid without a folder read, so no picture files are needed.
 * Where nothing announces a change of selection, a test has to post the notification or ask for
 * validation itself before it looks at an item.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QUndoCommand>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FAlert.h"
#include "FLocalizedString.h"
#include "FileSystemBrowserOutlineView.h"
#include "FQtText.h"
#include "MainMenuRules.h"
#include "MainMenus.h"
#include "MenuItemProperties.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "OneRenamePanelController.h"
#include "RenamePanelController.h"
#include "NotificationNames.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "ReviewWindowController.h"
#include "ReviewWindows.h"
#include "Support/RecordingReviewWindowController.h"
#include "EditPanelController.h"
#include "Support/RecordingEditPanelController.h"
#include "ThumbnailView.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"
#include "FModalRun.h"
#include "ManualClock.h"
#include "Support/DesktopChords.h"
#include "TestFolders.h"

namespace main_menu_tests
{
using namespace MainMenuRules;
using lvtest::MainWindowTest;

// With the defaults a picture is 100 x 100, unlocked and unmarked, which is just large enough to
// be rotated. The tables fill it by position, so {"a.jpg", 100, 100, true} is a locked file, and a
// new field has to go at the end.
struct Fake
{
    std::string name;
    unsigned width = 100;
    unsigned height = 100;
    bool locked = false;
    bool marked = false;
};

// The path need not exist on the disk, as the item is given its facts directly. The name is
// widened character by character, which is right only for ASCII names.
std::shared_ptr<NSThumbnailItem> MakeItem(const Fake& fake)
{
    auto item = std::make_shared<NSThumbnailItem>();
    item->SetPath("/photos/" + fake.name);
    item->setFileName(std::u16string(fake.name.begin(), fake.name.end()));
    item->setOrgImgWidth(fake.width);
    item->setOrgImgHeight(fake.height);
    item->SetLock(fake.locked);
    item->SetMark(fake.marked);
    return item;
}

Items MakeItems(const std::vector<Fake>& fakes)
{
    Items items;
    for (const Fake& fake : fakes)
        items.push_back(MakeItem(fake));
    return items;
}

// The size rule the tests hand to ReadSelection. Both sides must reach 100: 99 x 200 fails on the
// width, 100 x 99 on the height, and 100 x 100 passes.
bool LargeEnough(const NSThumbnailItem& item)
{
    return item.getOrgImgWidth() > 99 && item.getOrgImgHeight() >= 100;
}

// One expected verdict. A null title means that the title is not compared, and the action matters
// for items that carry no tag of their own, such as the kTagNone rows for rotation.
struct Expect
{
    int tag;
    bool enabled;
    const char* title = nullptr;
    const char* action = "";
};

// The rules over a selection of fake items, one row per situation.
TEST(MainMenuRules, ItemsFollowTheSelectionAndTheGrid)
{
    // The four flags follow the selection by position in each row: whether the view holds
    // anything, whether a raw file is in view, whether a batch save runs, and whether a camera is
    // connected.
    struct Case
    {
        const char* what;
        std::vector<Fake> selected;
        bool view;
        bool rawOnView;
        bool saving;
        bool camera;
        std::vector<Expect> expect;
    };
    // In "one of two locked" the title stays kTitleLock and the Trash stays enabled, as one
    // unlocked file is enough for both; only when all are locked does the title turn to
    // kTitleUnLock and the Trash go off. Marking looks at raw files alone, so the unmarked c.jpg
    // beside two marked raw files still gives kTitleUnMark.
    const Case cases[] = {
        {"nothing selected",
         {},
         true,
         true,
         false,
         false,
         {{kTagOpen, false},
          {kTagLock, false, kTitleLock},
          {kTagMark, false, kTitleMark},
          {kTagTrash, false},
          {kTagClearSelection, false},
          {kTagSelectAll, true},
          {kTagRotateLeft, false},
          {kTagNone, false, nullptr, kActionRotateRight}}},
        {"JPEG files only",
         {{"a.jpg"}, {"b.JPG"}},
         true,
         true,
         false,
         false,
         {{kTagMark, false, kTitleMark},
          {kTagColorMode, false},
          {kTagWhiteBalance, false},
          {kTagLock, true, kTitleLock},
          {kTagTrash, true},
          {kTagOpen, true}}},
        {"all locked",
         {{"a.jpg", 100, 100, true}, {"b.K7R", 100, 100, true}},
         true,
         true,
         false,
         false,
         {{kTagLock, true, kTitleUnLock}, {kTagTrash, false}}},
        {"one of two locked",
         {{"a.jpg", 100, 100, true}, {"b.K7R", 100, 100, false}},
         true,
         true,
         false,
         false,
         {{kTagLock, true, kTitleLock}, {kTagTrash, true}}},
        {"raw files all marked, a JPEG unmarked",
         {{"a.k7r", 100, 100, false, true}, {"b.K7R", 100, 100, false, true}, {"c.jpg"}},
         true,
         true,
         false,
         false,
         {{kTagMark, true, kTitleUnMark}, {kTagColorMode, true}, {kTagWhiteBalance, true}}},
        {"one raw file unmarked",
         {{"a.k7r", 100, 100, false, true}, {"b.K7R", 100, 100, false, false}},
         true,
         true,
         false,
         false,
         {{kTagMark, true, kTitleMark}}},
        {"only images of 99 x 200",
         {{"a.jpg", 99, 200}, {"b.K7R", 99, 200}},
         true,
         true,
         false,
         false,
         {{kTagRotateLeft, false},
          {kTagRotateRight, false},
          {kTagNone, false, nullptr, kActionRotateLeft},
          {kTagNone, false, nullptr, kActionRotateRight}}},
        {"one image of 100 x 100 after a small one",
         {{"a.jpg", 99, 200}, {"b.jpg", 100, 100}},
         true,
         true,
         false,
         false,
         {{kTagRotateLeft, true},
          {kTagRotateRight, true},
          {kTagNone, true, nullptr, kActionRotateLeft},
          {kTagNone, true, nullptr, kActionRotateRight}}},
        {"100 x 99 is too low",
         {{"a.jpg", 100, 99}},
         true,
         true,
         false,
         false,
         {{kTagRotateRight, false}}},
        {"a batch save runs",
         {{"a.K7R"}},
         true,
         true,
         true,
         false,
         {{kTagSave, false}, {kTagExportJPEG, false}, {kTagOpen, true}}},
        {"raw files in view, no save",
         {},
         true,
         true,
         false,
         false,
         {{kTagSave, true}, {kTagExportJPEG, true}}},
        {"no raw file in view",
         {{"a.jpg"}},
         true,
         false,
         false,
         false,
         {{kTagSave, false}, {kTagExportJPEG, false}}},
        {"empty view",
         {},
         false,
         false,
         false,
         false,
         {{kTagSlideShow, false},
          {kTagSelectAll, false},
          {kTagSelectMarked, false},
          {kTagSelectLocked, false},
          {kTagReverseSelection, false}}},
        {"a stale selection over an empty view",
         {{"a.jpg"}},
         false,
         false,
         false,
         false,
         {{kTagClearSelection, false}, {kTagRotateLeft, false}, {kTagOpen, true}}},
        {"no camera",
         {{"a.jpg"}},
         true,
         false,
         false,
         false,
         {{kTagImport, false}, {kTagDeleteAllInCamera, false}, {kTagCameraClock, false}}},
        {"a camera",
         {},
         true,
         false,
         false,
         true,
         {{kTagImport, true}, {kTagDeleteAllInCamera, true}, {kTagCameraClock, true}}},
        {"never and always",
         {{"a.K7R"}},
         true,
         true,
         false,
         true,
         {{kTagUndo, false},
          {kTagRedo, false},
          {kTagCut, false},
          {kTagCopy, false},
          {kTagPaste, false},
          {kTagImageInfo, true},
          {kTagNone, true, nullptr, "showPreferencesPanel:"},
          {999, true}}},
    };
    for (const Case& c : cases)
    {
        State state;
        // The selection's part of the state is worked out from the items; the other three flags do
        // not depend on the selection and are set by hand afterwards.
        ReadSelection(state, MakeItems(c.selected), c.view, LargeEnough);
        state.rawOnView = c.rawOnView;
        state.imageSaving = c.saving;
        state.cameraConnected = c.camera;
        for (const Expect& e : c.expect)
        {
            const Verdict verdict = Validate(e.tag, e.action, state);
            EXPECT_EQ(verdict.enabled, e.enabled) << c.what << ": tag " << e.tag << " " << e.action;
            // A missing title key ends the whole test here, as the comparison after it would have
            // nothing to say about the wording.
            if (e.title != nullptr)
            {
                ASSERT_NE(verdict.titleKey, nullptr) << c.what << ": tag " << e.tag;
                EXPECT_STREQ(verdict.titleKey, e.title) << c.what << ": tag " << e.tag;
            }
            // `checked` is optional: no value means that the item has no check mark at all, which
            // is not the same as being unchecked. None of the tags in this table has one.
            EXPECT_FALSE(verdict.checked.has_value()) << c.what << ": tag " << e.tag;
        }
    }
}

TEST(MainMenuRules, CheckMarksFollowKindModeSortAndDirection)
{
    struct Case
    {
        int kind, mode, sortedBy;
        bool ascending;
        std::vector<int> checked;
    };
    // Kinds 5 to 8 choose the file type, modes 0 to 4 the lock or mark filter, and sort values 0
    // to 3 the order. Mode 0 checks no filter item, and the sort value 4 in the last row checks no
    // sort item. kTagDescending is checked only where `ascending` is false, as in the second row.
    const Case cases[] = {
        {5, 0, 0, true, {kTagShowAll, kTagSortByName}},
        {6, 1, 1, false, {kTagShowK7ROnly, kTagShowMarked, kTagSortByType, kTagDescending}},
        {7, 2, 2, true, {kTagShowJPEGOnly, kTagShowUnmarked, kTagSortBySize}},
        {8, 3, 3, true, {kTagShowTIFFOnly, kTagShowLocked, kTagSortByDate}},
        {5, 4, 4, true, {kTagShowUnlocked}},
    };
    for (const Case& c : cases)
    {
        State state;
        state.viewKind = c.kind;
        state.viewMode = c.mode;
        state.sortedBy = c.sortedBy;
        state.ascending = c.ascending;
        // The loop counts through the tag numbers, so the show and sort tags must stay one
        // unbroken run from kTagShowK7ROnly to kTagDescending. A tag put between them without a
        // check mark of its own would fail the ASSERT below.
        for (int tag = kTagShowK7ROnly; tag <= kTagDescending; ++tag)
        {
            const Verdict verdict = Validate(tag, "", state);
            ASSERT_TRUE(verdict.checked.has_value()) << tag;
            EXPECT_TRUE(verdict.enabled) << tag;
            // Tags that a row does not list are checked as well: they must be unchecked, so two
            // marks in one group cannot go unnoticed.
            const bool wanted = std::find(c.checked.begin(), c.checked.end(), tag) != c.checked.end();
            EXPECT_EQ(*verdict.checked, wanted) << "kind " << c.kind << " mode " << c.mode << " tag " << tag;
        }
    }
}

TEST(MainMenuRules, RawFilesAndSelectionPredicates)
{
    // A raw file is told by the ending .k7r in upper or lower case. The dot is needed, so "K7R"
    // and "xk7r" are not raw, while ".K7R" with nothing before the dot is. Only the last ending
    // counts, which rules out "x.K7R.jpg".
    const std::pair<const char*, bool> names[] = {
        {"x.k7r", true}, {"x.K7R", true}, {"/a/b/x.k7R", true}, {".K7R", true}, {"x.K7R.jpg", false},
        {"x.K7", false}, {"K7R", false},  {"", false},           {"xk7r", false},
    };
    for (const auto& [name, raw] : names)
    {
        EXPECT_EQ(isBrenikFile(name), raw) << name;
        // The controller has its own entry point for the same question, and the two must agree on
        // every name in the table.
        EXPECT_EQ(MainWindowController::isBrenikFile(std::string_view(name)), raw) << name;
    }
    // A null name is answered with false by both entry points.
    EXPECT_FALSE(isBrenikFile(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(MainWindowController::isBrenikFile(nullptr));

    const Items none;
    const Items jpegs = MakeItems({{"a.jpg"}, {"b.jpg", 100, 100, true}});
    const Items raws = MakeItems({{"a.K7R", 100, 100, false, true}, {"b.k7r", 100, 100, true, false}});
    // An empty selection is not "all marked", yet a selection of JPEG files is, since it holds no
    // raw file that lacks the mark. In `raws` the second file is unmarked, and that one is enough
    // for false.
    EXPECT_FALSE(isAllK7RThumbMarked(none));
    EXPECT_TRUE(isAllK7RThumbMarked(jpegs)) << "no raw file selected";
    EXPECT_FALSE(isAllK7RThumbMarked(raws));
    EXPECT_FALSE(isExistsLockedFileInSelectedThumb(none));
    EXPECT_TRUE(isExistsLockedFileInSelectedThumb(jpegs));
    // Three things must hold together: the path is in the selection, it matches letter for letter,
    // and its item is not locked.
    EXPECT_TRUE(isSelectedAndUnLockedPath(raws, "/photos/a.K7R"));
    EXPECT_FALSE(isSelectedAndUnLockedPath(raws, "/photos/b.k7r")) << "locked";
    EXPECT_FALSE(isSelectedAndUnLockedPath(raws, "/photos/a.k7r")) << "the path exactly";
    EXPECT_FALSE(isSelectedAndUnLockedPath(none, "/photos/a.K7R"));
}

// --- The menu bar in the window ---

QAction* FindAction(QMenuBar& bar, int tag, const std::string& action = {})
{
    for (QAction* top : bar.actions())
        if (QMenu* menu = top->menu())
            for (QAction* item : menu->actions())
                if (!item->isSeparator() && MenuItemTag(*item) == tag && (action.empty() || MenuItemAction(*item) == action))
                    return item;
    return nullptr;
}

// The titles are taken from the localized texts, so the comparison does not depend on the
// language. Their order is that of the bar, and other tests rely on it when they take Edit as menu
// 1 and View as menu 3.
std::vector<std::string> MainTitles()
{
    std::vector<std::string> titles;
    for (const char* key : {"MainMenu_File", "MainMenu_Edit", "MainMenu_Camera", "MainMenu_View", "MainMenu_Tool"})
        titles.push_back(FQtText::Localized(key).toStdString());
    return titles;
}

// A controller whose grid holds `items`, with the first `selected` chosen.
struct WindowWithItems
{
    // Declared before the controller, so the managers exist when it is built and are still there
    // when it is destroyed.
    lvtest::FakeManagers managers;
    MainWindowController controller;

    WindowWithItems(const std::vector<Fake>& fakes, std::vector<int> selected)
    {
        // The window comes first, because the lines below put their items into its grid.
        controller.window();
        auto items = std::make_shared<ThumbnailView::ItemArray>();
        for (const Fake& fake : fakes)
            items->push_back(MakeItem(fake));
        controller.mThumbnailView->SetThumbnailArray(items);
        // The indexes are set before SetSelectState is called, and the tests keep to that order.
        // No kNote_SelectThumbnail is posted here, so a test that wants the menu to follow has to
        // post it or validate the items itself.
        controller.mThumbnailView->setSelIndexes(std::move(selected));
        controller.mThumbnailView->SetSelectState();
    }
    QMenuBar& bar() { return *controller._mainMenuBar; }
};

TEST_F(MainWindowTest, TheBarHoldsTheFiveMenusWithTaggedItems)
{
    WindowWithItems window({}, {});
    ASSERT_NE(window.controller._mainMenuBar, nullptr);
    EXPECT_TRUE(window.controller.mWindow->isAncestorOf(window.controller._mainMenuBar));
    EXPECT_EQ(MenuBarTitles(window.bar()), MainTitles());
    EXPECT_FALSE(FindAction(window.bar(), kTagOpen)->isEnabled()) << "ruled from the start: nothing is selected";
    // Every rule's tag is on some item, and the untagged turns are found by
    // their action.
    for (int tag : {102, 103, 109, 110, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135,
                    136, 140, 141, 142, 150, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176})
        EXPECT_NE(FindAction(window.bar(), tag), nullptr) << tag;
    EXPECT_NE(FindAction(window.bar(), 0, kActionRotateLeft), nullptr);
    EXPECT_NE(FindAction(window.bar(), 0, kActionRotateRight), nullptr);
    // The sort items sit at positions 15 to 18 of the View menu.
    QMenu* view = window.bar().actions().at(3)->menu();
    ASSERT_NE(view, nullptr);
    // Position 15 must carry kTagSortByName, and position 18 that tag plus 3, so the four sort
    // tags have to be consecutive. Separators are actions too and count as positions, so adding
    // one further up the menu shifts these.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(MenuItemTag(*view->actions().at(15 + i)), kTagSortByName + i);
}

namespace
{
// One step of the tree's undo stack that counts its undos and redos.
class CountedCommand : public QUndoCommand
{
public:
    explicit CountedCommand(int& done) : m_done(done) {}
    void redo() override { ++m_done; }
    void undo() override { --m_done; }

private:
    int& m_done;
};
}

TEST_F(MainWindowTest, EditCommandsGoToTheFocusedTextFieldOrToTheFolderTree)
{
    WindowWithItems window({{"a.jpg"}}, {});
    MainWindowController& controller = window.controller;
    QMenuBar& bar = window.bar();
    QAction* undo = FindAction(bar, kTagUndo);
    QAction* redo = FindAction(bar, kTagRedo);
    QAction* cut = FindAction(bar, kTagCut);
    QAction* copy = FindAction(bar, kTagCopy);
    QAction* paste = FindAction(bar, kTagPaste);
    ASSERT_TRUE(undo && redo && cut && copy && paste);
    FileSystemBrowserOutlineView* tree = controller.mFilesystemBrowserOutlineView;
    ASSERT_NE(tree, nullptr);
    controller.mWindow->show();
    // Qt gives the keyboard focus only within the active window, and the commands are routed by
    // focus, so the test goes no further until the window is active.
    QApplication::setActiveWindow(controller.mWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.mWindow));
    // The clipboard is shared by the whole application; what was left on it would decide whether
    // Paste is enabled further down.
    QApplication::clipboard()->clear();

    // The tree's undo stack: Undo and Redo follow it without the menu opening,
    // and the items (and so their shortcuts) reach it.
    tree->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(undo->isEnabled());
    int done = 0;
    // The stack takes ownership of the command and runs its redo at once, which is why the count
    // is 1 right after the push.
    tree->undoStack()->push(new CountedCommand(done));
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    // Triggering a disabled action does nothing, so the changed count proves both that the item
    // was enabled and that it reached the tree's stack.
    undo->trigger();
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(done, 1);
    // Nothing is selected in the tree: nothing to copy; the tree never cuts.
    tree->selectionModel()->clear();
    // Emitting aboutToShow stands in for the user opening the Edit menu, which is the moment its
    // items are validated. It is repeated after each change whose effect on Copy and Cut is
    // checked next.
    emit bar.actions().at(1)->menu()->aboutToShow();
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(cut->isEnabled());
    // A selected folder: Copy puts its path on the clipboard, as the tree's
    // own shortcut does.
    const std::string home = std::getenv("HOME");
    tree->selectFolder(home);
    tree->setFocus();
    QApplication::processEvents();
    ASSERT_NE(tree->selectedItem(), nullptr);
    emit bar.actions().at(1)->menu()->aboutToShow();
    ASSERT_TRUE(copy->isEnabled());
    EXPECT_FALSE(cut->isEnabled());
    copy->trigger();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QString::fromStdString(home)))
        << QApplication::clipboard()->text().toStdString();
    // Emptied again so that Paste can be seen disabled for the text field below.
    QApplication::clipboard()->clear();

    // A text field being edited takes the commands for its own text.
    auto* field = new QLineEdit(controller.mWindow);
    field->show();
    field->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, "north");
    emit bar.actions().at(1)->menu()->aboutToShow();
    EXPECT_TRUE(undo->isEnabled()) << "the field's typing, not the tree's stack";
    EXPECT_FALSE(copy->isEnabled()) << "no text selected";
    EXPECT_FALSE(paste->isEnabled()) << "the clipboard is empty";
    field->selectAll();
    emit bar.actions().at(1)->menu()->aboutToShow();
    ASSERT_TRUE(cut->isEnabled());
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "north");
    // The menu is not opened between the copy and this check, so Paste has to follow the clipboard
    // by itself.
    EXPECT_TRUE(paste->isEnabled()) << "the clipboard changed";
    cut->trigger();
    EXPECT_EQ(field->text(), "");
    // Cut has emptied the field, so two pastes give "northnorth". One undo then takes back only
    // the second of them and leaves "north".
    paste->trigger();
    paste->trigger();
    EXPECT_EQ(field->text(), "northnorth");
    undo->trigger();
    EXPECT_EQ(field->text(), "north");
    EXPECT_EQ(done, 1) << "the tree's stack is untouched";

    // A read-only field copies but neither cuts, pastes nor undoes.
    field->setReadOnly(true);
    field->selectAll();
    emit bar.actions().at(1)->menu()->aboutToShow();
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_FALSE(cut->isEnabled());
    EXPECT_FALSE(paste->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
    // A password field gives nothing away.
    field->setReadOnly(false);
    field->setEchoMode(QLineEdit::Password);
    field->selectAll();
    emit bar.actions().at(1)->menu()->aboutToShow();
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(cut->isEnabled());
    QApplication::clipboard()->clear();
}

TEST_F(MainWindowTest, ItemsAreValidatedBeforeTheirMenuShowsAndWhenTheSelectionChanges)
{
    // Index 0 is a JPEG large enough to rotate, 1 is a JPEG that is too narrow at 99 x 200, and 2
    // is a raw file of 100 x 100. The selections below pick among these three.
    WindowWithItems window({{"a.jpg"}, {"b.jpg", 99, 200}, {"c.K7R"}}, {});
    QMenuBar& bar = window.bar();
    // The action is given because the tag alone would also fit the other items that share it.
    QAction* open = FindAction(bar, kTagOpen, "openFile:");
    QAction* mark = FindAction(bar, kTagMark);
    QAction* lock = FindAction(bar, kTagLock);
    QAction* rotate = FindAction(bar, 0, kActionRotateRight);
    QAction* sortBySize = FindAction(bar, kTagSortBySize);
    QAction* undo = FindAction(bar, kTagUndo);
    ASSERT_TRUE(open && mark && lock && rotate && sortBySize && undo);

    // Before the Edit menu shows.
    QMenu* edit = bar.actions().at(1)->menu();
    emit edit->aboutToShow();
    EXPECT_FALSE(mark->isEnabled());
    EXPECT_EQ(mark->text(), FQtText::Localized(kTitleMark));
    EXPECT_EQ(lock->text(), FQtText::Localized(kTitleLock));
    EXPECT_FALSE(undo->isEnabled());

    // A selection announced by the grid: the shortcuts follow at once.
    window.controller.mThumbnailView->setSelIndexes({0});
    window.controller.mThumbnailView->SetSelectState();
    // Setting the indexes in code is not a click in the grid, so the test announces the selection
    // itself. No menu is opened before the checks, since a shortcut must work without that.
    FNotificationCenter::Default().Post(kNote_SelectThumbnail, &window.controller);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(mark->isEnabled()) << "a JPEG only";
    EXPECT_TRUE(lock->isEnabled());
    EXPECT_EQ(lock->text(), FQtText::Localized(kTitleLock));
    EXPECT_TRUE(rotate->isEnabled());
    EXPECT_TRUE(window.controller.validateMenuItem(rotate));

    // The selection mixes both sorts: the raw file makes marking available, and one picture that
    // is large enough is sufficient for rotating.
    window.controller.mThumbnailView->setSelIndexes({1, 2});
    window.controller.mThumbnailView->SetSelectState();
    FNotificationCenter::Default().Post(kNote_SelectThumbnail, &window.controller);
    EXPECT_TRUE(mark->isEnabled());
    EXPECT_EQ(mark->text(), FQtText::Localized(kTitleMark));
    EXPECT_TRUE(rotate->isEnabled()) << "c.K7R is 100 x 100";
    window.controller.mThumbnailView->setSelIndexes({1});
    window.controller.mThumbnailView->SetSelectState();
    // No notification is posted for this selection. validateMenuItem works out the state afresh
    // from the grid when it is called, so it does not depend on one.
    EXPECT_FALSE(window.controller.validateMenuItem(rotate)) << "99 x 200 only";

    // Check marks from the controller's sort state.
    window.controller.validateAllMenuItems();
    EXPECT_TRUE(sortBySize->isCheckable());
    EXPECT_FALSE(sortBySize->isChecked());
    EXPECT_TRUE(FindAction(bar, kTagSortByName)->isChecked());

    // A batch save starting disables saving through the menu.
    QAction* save = FindAction(bar, kTagSave);
    window.controller.validateAllMenuItems();
    // Saving depends on the raw files in view and not on the selection, so c.K7R enables it
    // although only b.jpg is selected.
    EXPECT_TRUE(save->isEnabled());
    // No validation is asked for after this notification, so the item has to change in answer to
    // it alone.
    FNotificationCenter::Default().Post(kNote_SavingWillStart);
    EXPECT_FALSE(save->isEnabled());

    // The camera's items with and without a camera.
    QAction* import = FindAction(bar, kTagImport);
    EXPECT_FALSE(window.controller.validateMenuItem(import));
    // Stands in for a real camera, so the item can be asked for both states without a device.
    window.controller.setCameraForTesting(true, u"camera://Cam", false);
    EXPECT_TRUE(window.controller.validateMenuItem(import));
}

TEST_F(MainWindowTest, TheCameraItemsFollowTheCameraCheck)
{
    // Replaces the search for a device by a flag. The check still runs at the controller's own
    // interval, and only its finding is decided by the test.
    struct Camera : MainWindowController
    {
        bool attached = false;
        void checkCamera() override { setCameraForTesting(attached, attached ? u"camera://Cam" : u"", false); }
    };
    // Declared before the controller, so that the controller is built while this clock is in place
    // and the test decides when time passes.
    lvtest::ManualClock clock;
    lvtest::FakeManagers managers;
    Camera controller;
    controller.window();
    QAction* clockItem = FindAction(*controller._mainMenuBar, kTagCameraClock);
    ASSERT_NE(clockItem, nullptr);
    EXPECT_FALSE(clockItem->isEnabled());
    controller.attached = true;
    // Exactly one interval passes, which is enough for one check. No menu is opened, so the item
    // must follow the check itself.
    clock.Advance(MainWindowController::kCameraCheckInterval);
    EXPECT_TRUE(clockItem->isEnabled()) << "its shortcut works once the camera is there";
    controller.attached = false;
    clock.Advance(MainWindowController::kCameraCheckInterval);
    EXPECT_FALSE(clockItem->isEnabled());
}

TEST_F(MainWindowTest, ChosenItemsRunTheirOperations)
{
    // Both commands are overridden to note their call instead of opening anything. openFile also
    // notes whether it was given a sender, as the menu has to pass its item along.
    struct Recording : MainWindowController
    {
        std::vector<std::string> calls;
        void openFile(void* sender) override { calls.push_back(sender != nullptr ? "openFile by item" : "openFile"); }
        void openFileInNewWindow() override { calls.push_back("openFileInNewWindow"); }
    };
    lvtest::FakeManagers managers;
    Recording controller;
    controller.window();
    QAction* open = FindAction(*controller._mainMenuBar, kTagOpen, "openFile:");
    QAction* openNew = FindAction(*controller._mainMenuBar, kTagOpen, "openFileInNewWindow:");
    ASSERT_TRUE(open && openNew);
    // Nothing is selected, so the rules have disabled both items, and a disabled action ignores
    // trigger. They are enabled by hand because only the way from item to command is tested here.
    open->setEnabled(true);
    openNew->setEnabled(true);
    open->trigger();
    openNew->trigger();
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"openFile by item", "openFileInNewWindow"}));
    // A command of a later part of the program does nothing yet.
    EXPECT_FALSE(PerformMenuAction(controller, "noSuchCommand:", nullptr));
}

TEST_F(MainWindowTest, TheGridsSortFilterAndSelectionItemsReachTheGrid)
{
    WindowWithItems window({{"b.jpg"}, {"a.K7R"}, {"c.tif"}}, {});
    QMenuBar& bar = window.bar();
    // Validates an item and then triggers it, since trigger has no effect on an item that is still
    // disabled from an earlier state. The ASSERT leaves only the lambda, so the test goes on after
    // a missing item.
    const auto choose = [&](int tag, const std::string& action = {}) {
        QAction* item = FindAction(bar, tag, action);
        ASSERT_NE(item, nullptr) << tag;
        window.controller.validateMenuItem(item);
        item->trigger();
    };
    choose(kTagSortBySize);
    // These are the same sort values as in the rules: 2 is by size and 0 by name. Sorting by name
    // comes second because it is also the value at the start, and would prove nothing on its own.
    EXPECT_EQ(window.controller.sortedBy(), 2);
    choose(kTagSortByName);
    EXPECT_EQ(window.controller.sortedBy(), 0);
    choose(kTagDescending);
    EXPECT_FALSE(window.controller.isAscending());
    window.controller.validateAllMenuItems();
    EXPECT_TRUE(FindAction(bar, kTagDescending)->isChecked());
    // Everything is selected before the view is narrowed to raw files further down; with that
    // filter on, the JPEG and TIFF files would be out of view and the count of 3 would not hold.
    choose(kTagSelectAll);
    EXPECT_EQ(window.controller.mThumbnailView->selectCount(), 3);
    choose(kTagClearSelection);
    EXPECT_EQ(window.controller.mThumbnailView->selectCount(), 0);
    choose(kTagShowK7ROnly);
    // Kind 6 is the raw files alone and mode 3, below, the locked files, matching the table of
    // check marks above.
    EXPECT_EQ(window.controller.mThumbnailView->mViewKind(), 6);
    window.controller.validateAllMenuItems();
    EXPECT_TRUE(FindAction(bar, kTagShowK7ROnly)->isChecked());
    choose(kTagShowLocked);
    EXPECT_EQ(window.controller.mThumbnailView->mViewMode(), 3);
}

TEST_F(MainWindowTest, TheMenusShowTheKeysOfTheDesktopAndNoneThatADesktopKeeps)
{
    WindowWithItems window({{"a.jpg"}, {"b.jpg"}, {"c.jpg"}}, {});
    QMenuBar& bar = window.bar();
    // Each row gives a selection, the item, and the full list of its keys in order. F2 moves
    // between the two rename items: with up to one file selected it belongs to the single rename,
    // and with two, as in {0, 2}, that item has no key while the batch item has both.
    const struct
    {
        std::vector<int> selected;
        int tag;
        const char* action;
        const char* keys;
    } cases[] = {
        {{}, kTagTrash, "moveToTrash:", "Del; Ctrl+Backspace"},
        {{}, kTagOpen, kActionRenameOneFile, "F2"},
        {{}, kTagOpen, kActionRenameFiles, "Shift+F2"},
        {{}, kTagNone, kActionRotateLeft, "Ctrl+Shift+L"},
        {{}, kTagNone, kActionRotateRight, "Ctrl+Shift+R"},
        {{}, kTagClearSelection, "clearSelection:", "Ctrl+Shift+A"},
        // F2 renames one selected file in its panel, several in theirs.
        {{1}, kTagOpen, kActionRenameOneFile, "F2"},
        {{1}, kTagOpen, kActionRenameFiles, "Shift+F2"},
        {{0, 2}, kTagOpen, kActionRenameOneFile, ""},
        {{0, 2}, kTagOpen, kActionRenameFiles, "F2; Shift+F2"},
    };
    for (const auto& c : cases)
    {
        window.controller.mThumbnailView->setSelIndexes(c.selected);
        window.controller.mThumbnailView->SetSelectState();
        // The keys change with the selection only once it is announced.
        FNotificationCenter::Default().Post(kNote_SelectThumbnail, &window.controller);
        QAction* item = FindAction(bar, c.tag, c.action);
        ASSERT_NE(item, nullptr) << c.action;
        // The first key is the one the menu shows.
        EXPECT_EQ(item->shortcuts(), QKeySequence::listFromString(QString::fromLatin1(c.keys)))
            << c.action << " with " << c.selected.size() << " selected";
    }
    // Looks at every key on the bar as the last row left it, with two files selected. Each entry
    // on the bar must have a menu, as it is followed without a check.
    for (QAction* top : bar.actions())
        for (QAction* item : top->menu()->actions())
            for (const QKeySequence& keys : item->shortcuts())
                EXPECT_FALSE(lvtest::IsDesktopChord(keys))
                    << item->text().toStdString() << ": " << keys.toString().toStdString();
}

TEST_F(MainWindowTest, TheKeysReachTheGridsCommandsAndTheTreesOwnWhileItHasTheFocus)
{
    WindowWithItems window({{"a.jpg"}, {"b.jpg"}, {"c.jpg"}}, {0, 1});
    MainWindowController& controller = window.controller;
    // The grid as the window holds it, two pictures selected (an answered
    // question reads the folder again, which these pictures are not in).
    const auto shown = controller.mThumbnailView->mViewArray();
    // Puts the pictures back and selects the first two again. No notification is posted, so the
    // menu is validated directly; otherwise the keys could still belong to the state before.
    const auto reselect = [&] {
        controller.mThumbnailView->SetThumbnailArray(shown);
        controller.mThumbnailView->setSelIndexes({0, 1});
        controller.mThumbnailView->SetSelectState();
        controller.validateAllMenuItems();
    };
    reselect();
    controller.mWindow->show();
    QApplication::setActiveWindow(controller.mWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.mWindow));
    ThumbnailView* grid = controller.mThumbnailView;
    grid->setFocus();
    QApplication::processEvents();
    std::vector<QWidget*> panels;
    // A modal panel would hold up the test for ever, so each is noted and closed at once with 0,
    // the value Qt uses for a rejected dialog. The order of the notes later tells which panel each
    // key press opened.
    const lvtest::ModalResponder responder([&](QDialog& dialog) {
        panels.push_back(&dialog);
        return 0;
    });
    lvtest::AlertResponder alerts;
    const std::u16string pictures = MainWindowController::TrashQuestion(false).informative;

    // Delete and Ctrl+Backspace ask before the pictures go to the Trash.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Delete, Qt::NoModifier},
                                         std::pair{Qt::Key_Backspace, Qt::ControlModifier}})
    {
        reselect();
        // The answer is set before the key is pressed, because the question is asked and answered
        // while keyClick is still running.
        alerts.Answer(FAlert::kFirstButton + 1); // Cancel
        const std::size_t before = alerts.Count();
        QTest::keyClick(grid, key, modifiers);
        ASSERT_EQ(alerts.Count(), before + 1) << key;
        // Comparing the text tells that it was the question about the pictures, not another alert,
        // that raised the count.
        EXPECT_EQ(alerts.Alerts().back().request.informative, pictures);
    }

    // F2 renames what is selected: two files in the batch panel, one in the
    // single-file panel; Shift+F2 opens the batch panel for any selection.
    reselect();
    QTest::keyClick(grid, Qt::Key_F2);
    QTest::keyClick(grid, Qt::Key_F2, Qt::ShiftModifier);
    controller.mThumbnailView->setSelIndexes({1});
    controller.mThumbnailView->SetSelectState();
    // The note is needed before the next key press, as it moves F2 from the batch item to the
    // single one.
    FNotificationCenter::Default().Post(kNote_SelectThumbnail, &controller);
    QTest::keyClick(grid, Qt::Key_F2);
    QTest::keyClick(grid, Qt::Key_F2, Qt::ShiftModifier);
    // Four key presses must have opened four panels. This is asserted first, because the
    // controllers asked for below exist only once their panels were opened.
    ASSERT_EQ(panels.size(), 4u);
    ASSERT_TRUE(controller.oneRenamePanelController() != nullptr && controller.renamePanelController() != nullptr);
    QWidget* batch = controller.renamePanelController()->window();
    QWidget* one = controller.oneRenamePanelController()->window();
    // With two files selected both keys open the batch panel; with one, F2 opens the single panel
    // and Shift+F2 still the batch panel.
    EXPECT_EQ(panels, (std::vector<QWidget*>{batch, batch, one, batch}));
    EXPECT_EQ(controller.oneRenamePanelController()->filePath(),
              FPlatformPath::DecodeName(controller.mThumbnailView->selectedThumbnail().front()->mFilePath()));

    // With a folder selected in the tree and the focus there, the keys are
    // the tree's: Delete asks about the folder, F2 edits its name.
    FileSystemBrowserOutlineView* tree = controller.mFilesystemBrowserOutlineView;
    const std::string home = std::getenv("HOME");
    tree->selectFolder(home);
    ASSERT_NE(tree->selectedItem(), nullptr);
    tree->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), tree);
    // This must stay Cancel: the folder selected in the tree is the home folder, and any answer
    // that agrees would let the tree go on to remove it.
    alerts.Answer(FAlert::kFirstButton + 1);
    const std::size_t before = alerts.Count();
    QTest::keyClick(tree, Qt::Key_Delete);
    ASSERT_EQ(alerts.Count(), before + 1);
    // The message about a folder proves that the key went to the tree, although pictures are still
    // selected in the grid.
    EXPECT_EQ(alerts.Alerts().back().request.message, FLocalizedString::Get("kFolderRemoveMessage"));
    EXPECT_TRUE(lvtest::Exists(home)) << "answered Cancel";
    QTest::keyClick(tree, Qt::Key_F2);
    QApplication::processEvents();
    // The focus moves into an editor that the tree opens inside itself, so a text field below the
    // tree means the name is being edited.
    auto* nameField = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    EXPECT_TRUE(nameField != nullptr && tree->isAncestorOf(nameField)) << "the folder's name is being edited";
    EXPECT_EQ(panels.size(), 4u) << "no rename panel";
}

TEST_F(MainWindowTest, TheMainMenusComeBackWhenTheMainWindowBecomesKey)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    auto panel = std::make_unique<lvtest::RecordingEditPanelController>();
    // The plain pointer is taken before the panel is moved into the controller, which owns it from
    // then on; it is valid as long as the controller is.
    lvtest::RecordingEditPanelController* editPanel = panel.get();
    controller.reviewWindows().setEditPanelControllerForTesting(std::move(panel));
    lvtest::RecordingReviewWindowController review;
    review.window();

    // The first round runs with the edit panel closed and the second with it open. Going round
    // twice also shows that the change of menus can be repeated after it was undone.
    for (int round = 0; round < 2; ++round)
    {
        // A review window becomes key.
        controller.changeMenuForReviewWindow();
        EXPECT_TRUE(controller.isReviewMenuSetActive());
        // The camera menu is kept here only while the review menus are active; it is null again
        // once the main window has become key.
        EXPECT_NE(controller._mainCameraMenu, nullptr);
        // The second call comes while the review menus are already active and must neither remove
        // nor add a title.
        controller.changeMenuForReviewWindow();
        EXPECT_EQ(MenuBarTitles(*controller._mainMenuBar), MainTitles()) << "no menu left the bar";
        // Then the main window.
        editPanel->setOpenedFlag(round == 1);
        // The calls of the earlier round are dropped, so the list below holds only what this
        // change of window caused.
        editPanel->clearCalls();
        controller.windowDidBecomeKey();
        EXPECT_FALSE(controller.isReviewMenuSetActive());
        EXPECT_EQ(controller._mainCameraMenu, nullptr);
        EXPECT_EQ(MenuBarTitles(*controller._mainMenuBar), MainTitles());
        if (round == 1)
        {
            // An open edit panel is closed exactly once when the main window takes over; a panel
            // that is not open is left alone.
            EXPECT_EQ(editPanel->calls(), std::vector<std::string>{"performClose"});
            EXPECT_TRUE(editPanel->openedFlag()) << "closed with its opened flag kept";
        }
        else
        {
            EXPECT_TRUE(editPanel->calls().empty());
        }
    }
}

TEST_F(MainWindowTest, TheCameraItemsRunTheCameraCommands)
{
    lvtest::FakeManagers managers;
    MainWindowController controller;
    controller.window();
    lvtest::AlertResponder alerts;
    // The second button is set as the answer ahead of both questions, so neither command is
    // confirmed and nothing is carried out.
    alerts.Answer(FAlert::kFirstButton + 1);
    // Without a camera the import does nothing; delete all and the clock
    // still ask first.
    EXPECT_TRUE(PerformMenuAction(controller, "importCameraImage:", nullptr));
    EXPECT_EQ(alerts.Count(), 0u);
    // The counts add up over the test: none after the import, one after this question, and two
    // after the clock's.
    EXPECT_TRUE(PerformMenuAction(controller, "deleteAllFilesInCamera:", nullptr));
    EXPECT_EQ(alerts.Count(), 1u);
    EXPECT_TRUE(PerformMenuAction(controller, "setCameraTime:", nullptr));
    EXPECT_EQ(alerts.Count(), 2u);
}
}
