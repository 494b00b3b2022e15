// The review window's own menu bar and what the window hands over when it
// becomes the active window: the items at their positions with their tags
// and actions, their validation through the window's state, and the
// adjustment panel's calls for raw and JPEG pictures.

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ManualClock.h"
#include "TestFolders.h"
#include "DefaultsKeys.h"
#include "FApplication.h"
#include "FAsync.h"
#include "FIPManagerRequest.h"
#include "FLocalizedString.h"
#include "FPlatformPath.h"
#include "FQtText.h"
#include "MainMenus.h"
#include "MenuItemProperties.h"
#include "NSThumbnailItem.h"
#include "Preferences.h"
#include "ReviewMenuRules.h"
#include "ReviewWindowController.h"
#include "NotificationNames.h"
#include "FNotificationCenter.h"
#include "TextWithArrows.h"
#include "Support/DesktopChords.h"
#include "Support/FakeMainWindow.h"
#include "Support/MainWindowTestSupport.h"

namespace review_window_menus_tests
{
using Items = std::vector<std::shared_ptr<NSThumbnailItem>>;

// Puts the review window into a chosen state by writing its members directly, so the menu tests
// need no development to run.
class MenuWindow : public ReviewWindowController
{
public:
    int redraws = 0;
    // Counted and not passed on, so a test can tell whether a redraw was asked for without
    // anything being drawn.
    void redrawImage() override { ++redraws; }
    void show(const Items& items, int index)
    {
        setThumbnailArray(std::make_shared<const Items>(items));
        // Written straight to the member, because setCurrentIndex() would start opening the
        // picture. `index` must lie within `items`, as the next line uses it unchecked.
        _curIndex = index;
        _reviewShowingFilePath = items[static_cast<std::size_t>(index)]->mFilePath();
        setImageSize(300, 200);
    }
    void setDevelopmentWorking(bool working)
    {
        // Makes the opening's record look as if an engine were at work on it. Nothing actually
        // runs, so a test that sets it working also has to set it back.
        _processIPReq->m_Async.m_eState.store(working ? FAsync::kStateWorking : FAsync::kStateDone);
    }
    void setMode(int mode) { _adjMode = mode; }
    // A writable reference to the window's own settings, so a value set here is what the window
    // later hands to the panel.
    FIPSettings& adj() { return *_adjSettings; }
};

// No file is created: the item carries just the path, whose extension and folder the tests vary.
std::shared_ptr<NSThumbnailItem> Item(const std::string& path)
{
    auto item = std::make_shared<NSThumbnailItem>();
    item->SetPath(path);
    return item;
}

QAction* ItemAt(QMenuBar& bar, int menu, int position)
{
    // QList::value() gives a null pointer for an index out of range, so a missing menu or position
    // ends in nullptr instead of an invalid access. Separators count as positions.
    QAction* top = bar.actions().value(menu);
    if (top == nullptr || top->menu() == nullptr)
        return nullptr;
    return top->menu()->actions().value(position);
}

class ReviewWindowMenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ClearDefaults();
        review.setMainWindowController(&main);
        review.setReviewWindows(&main);
        review.setSharedEngine(&main.engine);
        review.window();
        // Makes the temporary folder the current one, so items in it belong to the folder on show;
        // tests set /elsewhere for the opposite case.
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder.Path())));
    }
    void TearDown() override
    {
        // Preferences outlive the fixture, so the folder is taken out again before the next test.
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        lvtest::ClearDefaults();
    }

    // Members are destroyed in reverse order, so `review` goes first, while the clock and the main
    // window it was given still exist.
    lvtest::ManualClock clock;
    lvtest::TempFolder folder;
    lvtest::FakeMainWindow main;
    MenuWindow review;
};

TEST_F(ReviewWindowMenusTest, TheBarHoldsEachActionAtItsPositionWithItsTag)
{
    ASSERT_NE(review._menuBar, nullptr);
    EXPECT_EQ(MenuBarTitles(*review._menuBar),
              (std::vector<std::string>{FQtText::Localized("ReviewMenu_File").toStdString(),
                                        FQtText::Localized("ReviewMenu_Edit").toStdString(),
                                        FQtText::Localized("ReviewMenu_View").toStdString(),
                                        FQtText::Localized("ReviewMenu_Adjust").toStdString()}));
    using namespace ReviewMenuRules;
    struct Case
    {
        int menu;
        int position;
        const char* action;
        int tag;
    };
    // The numbers have gaps because separators are counted: {0, 4} is the item after the separator
    // at 3. Adding an item or separator shifts the later positions of its menu here, in the list
    // of separators below and in the other tests that use ItemAt.
    const Case cases[] = {
        {0, 0, "openNewWindow:", kTagNone},      {0, 1, "saveImage:", kTagSaveAs},
        {0, 2, "showInfo:", kTagNone},           {0, 4, "readSetting:", kTagReadSetting},
        {0, 5, "saveSetting:", kTagNone},        {0, 8, "print:", kTagNone},
        {0, 10, "performClose:", kTagNone},      {0, 12, "terminate:", kTagNone},
        {1, 0, "undo:", kTagUndo},
        {1, 1, "redo:", kTagRedo},               {1, 3, "cut:", kTagCut},
        {1, 4, "copy:", kTagCopy},               {1, 5, "paste:", kTagPaste},
        {1, 7, "rotateRight:", kTagRotateRight}, {1, 8, "rotateLeft:", kTagRotateLeft},
        {1, 9, "markImage:", kTagMark},          {1, 10, "lockImage:", kTagLock},
        {1, 11, "deleteImage:", kTagTrash},      {1, 13, "saveToK7R:", kTagSaveToK7R},
        {2, 0, "prevImage:", kTagPrevImage},     {2, 1, "nextImage:", kTagNextImage},
        {2, 3, "toggleLoupeByMenu:", kTagLoupe}, {2, 5, "toggleRuler:", kTagRuler},
        {3, 0, "k7RMode:", kTagFileSettings},    {3, 1, "autoMode:", kTagAutoMode},
        {3, 2, "customMode:", kTagCustomMode},   {3, 4, "showHideWarning:", kTagWarning},
        {3, 5, "toggleEditPanel:", kTagAdjustPanel},
    };
    for (const Case& c : cases)
    {
        QAction* item = ItemAt(*review._menuBar, c.menu, c.position);
        ASSERT_NE(item, nullptr) << c.action;
        EXPECT_FALSE(item->isSeparator()) << c.action;
        EXPECT_EQ(MenuItemAction(*item), c.action);
        EXPECT_EQ(MenuItemTag(*item), c.tag) << c.action;
    }
    // The positions between are separators.
    for (const auto& [menu, position] : std::vector<std::pair<int, int>>{{0, 3}, {0, 9}, {0, 11}, {1, 2}, {1, 6}, {1, 12},
                                                                          {2, 2}, {2, 4}, {3, 3}})
        EXPECT_TRUE(ItemAt(*review._menuBar, menu, position)->isSeparator()) << menu << " " << position;
}

TEST_F(ReviewWindowMenusTest, QuitEndsTheProgramFromTheReviewWindow)
{
    // Each window has a menu bar of its own: Ctrl+Q in a review window
    // quits as the main window's Quit does.
    int ended = 0;
    // The application object is shared, so a termination left over from elsewhere is cleared
    // first, and this test's own is cleared at its end.
    FApplication::Shared().reset();
    // Puts a counter in place of what ends the event loop, so triggering Quit does not stop the
    // test program. The previous ender is kept and restored below.
    const FApplication::Ender previous = FApplication::Shared().setLoopEnder([&](int) { ++ended; });
    QAction* quit = ItemAt(*review._menuBar, 0, 12);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(quit->text(), FQtText::Localized("MainMenu_Quit"));
    quit->trigger();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(FApplication::Shared().isTerminating());
    FApplication::Shared().setLoopEnder(previous);
    FApplication::Shared().reset();
}

TEST_F(ReviewWindowMenusTest, TrashTakesDeleteAndNoKeyIsOneADesktopKeeps)
{
    QAction* trash = ItemAt(*review._menuBar, 1, 11);
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(MenuItemAction(*trash), "deleteImage:");
    EXPECT_EQ(trash->shortcuts(), QKeySequence::listFromString(QStringLiteral("Del; Ctrl+Backspace")));
    // Walks the real bar instead of a fixed list, so a shortcut added later is checked too.
    // Separators are visited as well but contribute no shortcuts.
    for (QAction* top : review._menuBar->actions())
        for (QAction* item : top->menu()->actions())
            for (const QKeySequence& keys : item->shortcuts())
                EXPECT_FALSE(lvtest::IsDesktopChord(keys))
                    << item->text().toStdString() << ": " << keys.toString().toStdString();
}

TEST_F(ReviewWindowMenusTest, ValidationFollowsTheWindowAndItsFile)
{
    const Items items{Item(folder / "a.jpg"), Item(folder / "b.K7R")};
    // Index 1 of two items is the last one, so going back is possible and going on is not.
    review.show(items, 1);
    items[1]->SetMark(true);
    items[1]->SetLock(true);
    main.editPanelVisible = true;
    review.validateAllMenuItems();
    QMenuBar& bar = *review._menuBar;
    EXPECT_EQ(ItemAt(bar, 1, 9)->text(), FQtText::Localized("ReviewMenu_UnMark"));
    EXPECT_TRUE(ItemAt(bar, 1, 9)->isEnabled());
    EXPECT_EQ(ItemAt(bar, 1, 10)->text(), FQtText::Localized("ReviewMenu_UnLock"));
    EXPECT_EQ(ItemAt(bar, 3, 0)->text(), FQtText::Localized("ReviewMenu_K7RMode"));
    EXPECT_EQ(ItemAt(bar, 3, 5)->text(), FQtText::Localized("ReviewMenu_HideAdjustPanel"));
    EXPECT_TRUE(ItemAt(bar, 2, 0)->isEnabled());
    EXPECT_FALSE(ItemAt(bar, 2, 1)->isEnabled()) << "the last item has no next";
    EXPECT_FALSE(ItemAt(bar, 1, 0)->isEnabled());
    EXPECT_FALSE(ItemAt(bar, 0, 4)->isEnabled()) << "Read Setting has nothing to do";

    // A small JPEG in another folder.
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(std::u16string(u"/elsewhere")));
    // The first item is neither marked nor locked, and its folder is no longer the current one. It
    // does have a successor in the list, so the disabled next item below is due to the folder and
    // not to the index.
    review.show(items, 0);
    review.setImageSize(80, 300);
    review.validateAllMenuItems();
    EXPECT_FALSE(ItemAt(bar, 1, 9)->isEnabled());
    EXPECT_EQ(ItemAt(bar, 1, 9)->text(), FQtText::Localized("ReviewMenu_Mark"));
    // Locking stays possible outside the current folder, although marking does not.
    EXPECT_TRUE(ItemAt(bar, 1, 10)->isEnabled());
    EXPECT_FALSE(ItemAt(bar, 1, 7)->isEnabled());
    EXPECT_FALSE(ItemAt(bar, 2, 1)->isEnabled()) << "another folder";
    EXPECT_EQ(ItemAt(bar, 3, 0)->text(), FQtText::Localized("ReviewMenu_K7RMode")) << "one name for every file";
    EXPECT_FALSE(ItemAt(bar, 3, 4)->isEnabled());
    EXPECT_TRUE(ItemAt(bar, 3, 5)->isEnabled());
}

// The items follow a change of state at once, without waiting for a menu to
// open: a batch save turns Save As off and on, a mark notice for the shown
// file retitles the mark item.
TEST_F(ReviewWindowMenusTest, ItemsFollowAChangeOfStateWithoutAMenuOpening)
{
    const Items items{Item(folder / "a.K7R"), Item(folder / "b.K7R")};
    review.show(items, 0);
    // Sets the starting state once. From here on the notices alone have to update the menus, as
    // the test never validates again.
    review.validateAllMenuItems();
    QMenuBar& bar = *review._menuBar;
    ASSERT_TRUE(ItemAt(bar, 0, 1)->isEnabled());
    FNotificationCenter::Default().Post(kNote_SavingWillStart, nullptr);
    EXPECT_FALSE(ItemAt(bar, 0, 1)->isEnabled()) << "Save As is off while saving";
    FNotificationCenter::Default().Post(kNote_ImageSaveingCompleteNotification, nullptr);
    EXPECT_TRUE(ItemAt(bar, 0, 1)->isEnabled());

    EXPECT_EQ(ItemAt(bar, 1, 9)->text(), FQtText::Localized("ReviewMenu_Mark"));
    // The item itself is marked before the notice goes out, so the two agree. The notice also
    // carries a path, which has to be that of the shown file.
    items[0]->SetMark(true);
    FNotificationCenter::Default().Post(kNote_VBN_DIDSET_MARK_FROM_MAINWINDOW, nullptr,
                                        {{kInfo_markState, std::u16string(u"ON")},
                                         {kInfo_filePath, FPlatformPath::DecodeName(items[0]->mFilePath())}});
    EXPECT_EQ(ItemAt(bar, 1, 9)->text(), FQtText::Localized("ReviewMenu_UnMark"));
}

TEST_F(ReviewWindowMenusTest, BecomingKeyHandsARawPictureToThePanel)
{
    review.show({Item(folder / "IMG_1.K7R")}, 0);
    // Mode 2 and exposure 1.0 are chosen to be recognised below: the mode as the 2 in the settings
    // call, the exposure in lastSettings.
    review.setMode(2);
    review.adj().m_fExposure = 1.0;
    review.windowDidBecomeKey();
    EXPECT_EQ(main.panelWindow, &review);
    // The whole list is compared, so an extra call or a changed order fails too. The panel learns
    // its window before it gets any values, and its visible state is retrieved last.
    const std::vector<std::string> expected{"setReviewWindowControllerToEditPanelController",
                                            "setK7RModeOnEditPanel raw not-jpeg",
                                            "setK7RButtonEnabled on",
                                            "setAdjustSettingsToEditPanel settings 2",
                                            "setNoiseSettingsToEditPanel settings",
                                            "setWhiteBalanceIndex 0",
                                            "setColorModeIndex 0",
                                            // Not developed yet: no other picture's histogram.
                                            "setHistogramOnEditPanel nil",
                                            "changeMenuForReviewWindow",
                                            "refreshImageInfoPanel " + folder / "IMG_1.K7R",
                                            "retrieveEditPanelVisibleState"};
    EXPECT_EQ(main.calls, expected);
    EXPECT_EQ(main.lastSettings.m_fExposure, 1.0);
    EXPECT_EQ(review.redraws, 1);
    EXPECT_TRUE(review._indexChangeBt->isEnabled());
}

TEST_F(ReviewWindowMenusTest, BecomingKeyHandsAJpegItsHistogramsAndWaitsForADevelopment)
{
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(std::u16string(u"/elsewhere")));
    review.show({Item(folder / "a.jpg")}, 0);
    // Set before the window becomes key, because whether it redraws depends on the state at that
    // moment.
    review.setDevelopmentWorking(true);
    review.windowDidBecomeKey();
    // Shorter than the raw picture's list: a JPEG brings no button, noise, white balance or color
    // mode calls, and its histogram has counts where the undeveloped raw picture sends nil. The 0
    // is the mode, which this test leaves alone.
    const std::vector<std::string> expected{"setReviewWindowControllerToEditPanelController",
                                            "setK7RModeOnEditPanel not-raw jpeg",
                                            "setAdjustSettingsToEditPanel settings 0",
                                            "setHistogramOnEditPanelRed counts",
                                            "changeMenuForReviewWindow",
                                            "refreshImageInfoPanel " + folder / "a.jpg",
                                            "retrieveEditPanelVisibleState"};
    EXPECT_EQ(main.calls, expected);
    EXPECT_EQ(review.redraws, 0) << "no redraw while the development works";
    EXPECT_FALSE(review._indexChangeBt->isEnabled()) << "another folder";
    // Set back to done, so the window is not destroyed with a record that claims work nobody is
    // doing.
    review.setDevelopmentWorking(false);
}
} // namespace review_window_menus_tests
