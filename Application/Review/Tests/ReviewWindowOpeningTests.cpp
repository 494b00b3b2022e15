/*
 * Drives a main window controller over a fake folder and checks how it opens, places, reuses and
 * closes review windows and the one edit panel they share. The controller runs with recording
 * review windows and a recording panel, so a test can compare the exact calls each received, in
 * order. Window sets up the grid and its selection; a test then opens files or toggles the panel
 * and reads back calls, geometry, visibility and the stored defaults. The defaults are shared by
 * the whole process, so a test stores its values before it builds a Window. The frame conversions
 * and the calls that are merely passed on to the panel are checked from tables.
 */
#include <QDialog>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "ColorTypes.h"
#include "DefaultsKeys.h"
#include "EditPanelController.h"
#include "FIHistogram.h"
#include "FIPSettings.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FNoiseSettings.h"
#include "FNotificationCenter.h"
#include "FScreenFrames.h"
#include "FUserDefaults.h"
#include "FWindowList.h"
#include "FWindowPlacement.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "ReviewWindowController.h"
#include "ReviewWindows.h"
#include "ThumbnailView.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/RecordingEditPanelController.h"
#include "Support/RecordingReviewWindowController.h"
#include "ManualClock.h"

namespace review_window_opening_tests
{
using lvtest::MainWindowTest;
using Items = ThumbnailView::ItemArray;

// Expected calls are spelled by RecordingStub's own formatter, so a test compares whole strings
// and need not know how a pointer or a bool is printed. A void* or a base class pointer may print
// differently from the derived one, which is why some callers cast before they pass it.
std::string Text(const auto&... args)
{
    return RecordingStub::CallText(args...);
}

// The main window over a grid of `names` in /photos with `selected` chosen,
// "CurrentDir" /photos.
struct Window
{
    // The recorders and the fakes are declared ahead of the controller: they exist when it is
    // constructed and outlive it, since members are destroyed in reverse order.
    lvtest::RecordingReviewWindows recordingReviews;
    lvtest::RecordingEditPanels recordingPanels;
    lvtest::FakeManagers managers;
    MainWindowController controller;

    // The order counts: the folder preference is set before the window is made, the grid is filled
    // next, and the selection comes last because its indexes refer to the filled list.
    explicit Window(const std::vector<std::string>& names, std::vector<int> selected = {})
    {
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(std::u16string(u"/photos")));
        controller.window();
        auto items = std::make_shared<Items>();
        for (const std::string& name : names)
        {
            auto item = std::make_shared<NSThumbnailItem>();
            item->SetPath("/photos/" + name);
            // Widens char by char, which is right for plain ASCII names only.
            item->setFileName(std::u16string(name.begin(), name.end()));
            item->setOrgImgWidth(200);
            item->setOrgImgHeight(100);
            items->push_back(item);
        }
        grid().SetThumbnailArray(items);
        select(std::move(selected));
    }
    ThumbnailView& grid() { return *controller.mThumbnailView; }
    // Sets the indexes first and then has the grid apply them. A test that wants a stale selection
    // calls setSelIndexes alone.
    void select(std::vector<int> selected)
    {
        grid().setSelIndexes(std::move(selected));
        grid().SetSelectState();
    }
    // The open review windows, front one first: front() is the one opened last as long as no other
    // was activated since. No list at all counts as an empty one. The pointers are borrowed and
    // may dangle once a window has closed and pending work has run.
    std::vector<lvtest::RecordingReviewWindowController*> reviews() const
    {
        std::vector<lvtest::RecordingReviewWindowController*> recording;
        for (ReviewWindowController* review :
             controller.reviewWindows().getReviewWindowControllers().value_or(std::vector<ReviewWindowController*>{}))
            recording.push_back(&lvtest::RecordingReviewWindows::Of(review));
        return recording;
    }
    // Only for use once a panel exists. Tests that expect none ask editPanelController() for null
    // instead.
    lvtest::RecordingEditPanelController& panel()
    {
        return lvtest::RecordingEditPanels::Of(controller.reviewWindows().editPanelController());
    }
    // A double click on the grid's cell `index`, as the user makes it.
    void doubleClick(int index)
    {
        // The size is set before the cell's rectangle is read, so that the rectangle belongs to
        // the layout the click will meet. The index must lie inside the list, as nothing checks it
        // here.
        grid().ChangeThumbnailSize(100);
        const ThumbRect cell = (*grid().mViewArray())[static_cast<std::size_t>(index)]->mThumbnailDisps().backRect;
        // The middle of the cell: a cell at x 10 with a width of 100 is hit at x 60.
        const QPointF at(cell.x + cell.width / 2, cell.y + cell.height / 2);
        // Qt reports a double click as press, release, double click, release: the second press
        // arrives as the double click event and not as a press of its own.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease})
        {
            // In Qt the buttons of an event are the state after it, so a release no longer holds
            // the left button while the other two types do.
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
            QMouseEvent event(type, at, grid().mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            // sendEvent delivers at once, so whatever the grid does in direct answer to the click
            // has happened when this returns.
            QApplication::sendEvent(&grid(), &event);
        }
    }
};

// A flag as stored on disk, none when it is missing.
std::optional<bool> StoredFlag(const std::string& key)
{
    // Three answers and not two: a test can tell a flag stored as false from one that was never
    // stored.
    const auto value = lvtest::Stored(key);
    return value ? std::optional<bool>(FDefaultsAsBool(value)) : std::nullopt;
}

// The value y is the height of the window's bottom edge above the screen's bottom, and it goes
// under the key named Right. With y 100 and height 600 on a screen 1000 high the window's top lies
// 300 below the screen's top.
void StoreReviewFrame(double left, double y, double width, double height)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetDouble(kDefault_ReviewWindowLeft, left);
    defaults.SetDouble(kDefault_ReviewWindowRight, y);
    defaults.SetDouble(kDefault_ReviewWindowWidth, width);
    defaults.SetDouble(kDefault_ReviewWindowHeight, height);
}

// Stored frames count upwards from the screen's bottom, Qt's downwards from its top, so a window's
// top is screenTop + screenHeight - (y + height). For y 100 and height 600 on a screen of 1024
// that starts at 200 this is 200 + 1024 - 700 = 524. In the fractional case 10.4 becomes 10, the
// width 100.5 becomes 101, and the top is 1000 - 99.6 - 50.2 = 850.2, thus 850.
TEST(ScreenFramesTest, StoredFramesAndTopEdgesConvertBothWays)
{
    struct Case
    {
        FStoredFrame stored;
        int screenTop;
        int screenHeight;
        QRect window;
    };
    // The last case gives a negative top, 1000 - 1200 + 100 = -100 once its y of 900 and height of
    // 200 are taken together as 1100: the conversion moves nothing back onto the screen.
    const Case cases[] = {
        {{0, 0, 100, 50}, 0, 1000, QRect(0, 950, 100, 50)},       // on the bottom edge
        {{10, 100, 500, 600}, 0, 1024, QRect(10, 324, 500, 600)}, // top at 1024 - 700
        {{10, 100, 500, 600}, 200, 1024, QRect(10, 524, 500, 600)}, // a screen lower in Qt's space
        {{-40, 900, 300, 200}, 0, 1000, QRect(-40, -100, 300, 200)}, // above the screen's top
    };
    for (const Case& c : cases)
    {
        // Each case is run in both directions, so a change to one conversion that its inverse does
        // not share fails here.
        EXPECT_EQ(FScreenFrames::ToWindowFrame(c.stored, c.screenTop, c.screenHeight), c.window);
        EXPECT_EQ(FScreenFrames::FromWindowFrame(c.window, c.screenTop, c.screenHeight), c.stored);
        // The stored top edge is the bottom edge plus the height, 100 + 600 = 700 in the second
        // case. The numbers are whole, so exact comparison of doubles is sound.
        const double storedTop = c.stored.y + c.stored.height;
        EXPECT_EQ(FScreenFrames::WindowTopOfStoredTop(storedTop, c.screenTop, c.screenHeight), c.window.top());
        EXPECT_EQ(FScreenFrames::StoredTopOfWindowTop(c.window.top(), c.screenTop, c.screenHeight), storedTop);
    }
    // Fractions round to the nearest point; values that are no numbers or
    // far beyond any screen stay inside int.
    EXPECT_EQ(FScreenFrames::ToWindowFrame({10.4, 99.6, 100.5, 50.2}, 0, 1000), QRect(10, 850, 101, 50));
    // Casting a NaN, or a double beyond int's range, to int is undefined in C++, so the conversion
    // has to deal with both before it casts.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(FScreenFrames::ToWindowFrame({nan, 0, 1e300, 50}, 0, 1000).left(), 0);
    // Only the sign is checked, not the limit itself: a width that wrapped round could come out
    // negative.
    EXPECT_GT(FScreenFrames::ToWindowFrame({0, 0, 1e300, 50}, 0, 1000).width(), 0);
    // The primary screen is the default.
    EXPECT_EQ(FScreenFrames::ToWindowFrame({0, 0, 10, 10}),
              FScreenFrames::ToWindowFrame({0, 0, 10, 10}, FScreenFrames::PrimaryScreenTop(),
                                           FScreenFrames::PrimaryScreenHeight()));
}

// Opens a raw file with no stored frame and follows the whole sequence: the review window's size
// and calls, then the panel's calls, place and owner.
TEST_F(MainWindowTest, TheFirstReviewWindowIsTallerThanItsNibAndThePanelBelongsToIt)
{
    Window window({"a.jpg", "b.K7R", "c.tif"}, {1});
    // The rectangle is copied before the temporary controller is destroyed at the end of the
    // statement. It is the size to compare with, so no width or height of the nib is written into
    // the test.
    const QRect nib = lvtest::RecordingReviewWindowController().window()->geometry();
    window.controller.openFileInNewWindow();

    ASSERT_EQ(window.reviews().size(), 1u);
    // Taken only after the size assertion, since front() of an empty vector is undefined.
    auto& review = *window.reviews().front();
    EXPECT_EQ(review.window()->height(), nib.height() + 116);
    // As wide as its nib where the screen has room for the panel beside it,
    // else narrowed so that it has (the tests' screen is 800 wide).
    EXPECT_LE(review.window()->width(), nib.width());
    EXPECT_TRUE(review.window()->isVisible());
    // The order is part of the check. Saving of defaults is switched off and on again before the
    // list arrives, and the list comes before the index that points into it.
    EXPECT_EQ(review.callsWithArguments(),
              (std::vector<std::string>{Text("setMainWindowController", static_cast<MainWindowServices*>(&window.controller)),
                                        Text("disableDafaultsSave", true), Text("disableDafaultsSave", false),
                                        Text("setThumbnailArray", window.grid().mViewArray()),
                                        Text("setCurrentIndex", 1), Text("setDirPath", "/photos"),
                                        Text("initSettingComboBox"), Text("restoreLoupeState")}));

    auto& panel = window.panel();
    // Held as void* because the restore calls receive their sender as one, and the expected text
    // must be formed from the same type.
    void* owner = &window.controller.reviewWindows();
    // Its window read the named settings (none stored) first.
    EXPECT_EQ(panel.callsWithArguments(),
              (std::vector<std::string>{Text("setSettingDeleteButtonEnabled", false),
                                        Text("setCurrentReviewWindowController", &review),
                                        Text("restoreGrayPointMode", owner),
                                        Text("restoreWarningCheckBoxAndCounterValueState", owner),
                                        Text("restoreBoxesCloseState", owner), Text("setK7RMode", true, false),
                                        Text("setOpenedFlag", true)}));
    // The second selected name is b.K7R, hence the recorded setK7RMode with true and false above.
    // With no closed flag stored the panel opens by itself.
    EXPECT_TRUE(panel.window()->isVisible());
    // frameGeometry includes the title bar and borders, so the decorations may not overlap either.
    EXPECT_FALSE(panel.window()->frameGeometry().intersects(review.window()->frameGeometry()));
    // The window manager keeps it above its review window.
    ASSERT_NE(panel.window()->windowHandle(), nullptr);
    // windowHandle() is null until a widget has its native window, so the handle is asserted
    // before it is followed.
    EXPECT_EQ(panel.window()->windowHandle()->transientParent(), review.window()->windowHandle());
    EXPECT_TRUE(window.controller.reviewWindows().isEditPanelVisible());
    // Saving has to be on again at the end, or later moves of this window would not be stored.
    EXPECT_FALSE(review.defaultsSaveDisabled());
}

// First checks which stored frames a new review window accepts, then on which side of it the panel
// is put.
TEST_F(MainWindowTest, StoredFramesPlaceTheReviewWindowAndThePanel)
{
    // Stored heights count from the bottom, so the expected tops are worked out from the real
    // screen height and not from a fixed number.
    const int screen = FScreenFrames::PrimaryScreenHeight();
    const QRect nib = lvtest::RecordingReviewWindowController().window()->geometry();
    const QSize taller(nib.width(), nib.height() + 116);
    struct Case
    {
        FStoredFrame stored;
        QRect expected; // empty: the nib's frame made taller
    };
    // Only the third frame is usable: its top edge is at 100 + 600 = 700 above the bottom. Each of
    // the others has to fall back to the nib's frame, as a window restored from it would have no
    // area or lie out of reach.
    const Case cases[] = {
        {{0, 100, 0, 600}, {}},                                   // no width
        {{0, 100, 500, 0}, {}},                                   // no height
        {{10, 100, 500, 600}, QRect(10, screen - 700, 500, 600)}, // top at the screen's height - 700
        {{50000, 100, 500, 600}, {}},                             // on no screen
        {{10, 100, -500, 600}, {}},                               // a damaged size
    };
    for (const Case& c : cases)
    {
        // Defaults outlive the Window of the round before, so each round clears them to see only
        // its own frame.
        lvtest::ClearDefaults();
        StoreReviewFrame(c.stored.x, c.stored.y, c.stored.width, c.stored.height);
        Window window({"a.jpg"}, {0});
        window.controller.openFileInNewWindow();
        ASSERT_EQ(window.reviews().size(), 1u);
        // geometry() leaves out the title bar and borders; the stored frame is compared with this
        // inner rectangle.
        const QRect frame = window.reviews().front()->window()->geometry();
        // The nib's frame made taller, no wider than the screen leaves
        // beside the panel.
        if (c.expected.isEmpty())
        {
            // The height is exact but the width only an upper bound, because the window may have
            // been narrowed to leave room for the panel.
            EXPECT_EQ(frame.height(), taller.height()) << c.stored.x << " " << c.stored.width << " " << c.stored.height;
            EXPECT_LE(frame.width(), taller.width()) << c.stored.x << " " << c.stored.width << " " << c.stored.height;
        }
        else
            EXPECT_EQ(frame, c.expected);
    }

    // The panel keeps its size and lies beside the review window, whatever
    // place it was stored at: right of it where the screen has room, else
    // left of it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Measured on a panel of its own, so the test does not depend on the panel's actual size.
    const QSize panelSize = lvtest::RecordingEditPanelController().window()->size();
    // At left 10 the window, 300 wide, leaves the rest of the screen on its right. The second left
    // puts its right edge on the screen's edge: QRect::right() is the last column inside, so on a
    // screen 800 wide it is 799 + 1 - 300 = 500.
    const struct
    {
        int left;
        bool right;
    } sides[] = {{10, true}, {area.right() + 1 - 300, false}};
    for (const auto& side : sides)
    {
        lvtest::ClearDefaults();
        FUserDefaults& defaults = FUserDefaults::Standard();
        // A stored place that differs from both expected ones, so the panel's position below
        // cannot come from it.
        defaults.SetBool(kDefault_EditPanelRectSaved, true);
        defaults.SetDouble(kDefault_EditPanelRectLeft, 30);
        defaults.SetDouble(kDefault_EditPanelRectTop, screen - 40);
        StoreReviewFrame(side.left, 100, 300, 200);
        Window window({"a.jpg"}, {0});
        window.controller.openFileInNewWindow();
        const QRect review = window.reviews().front()->window()->frameGeometry();
        const QRect panel = window.panel().window()->frameGeometry();
        EXPECT_EQ(window.panel().window()->size(), panelSize);
        // Eight free columns lie between the frames. If the review frame spans 10 to 309, the
        // panel starts at 309 + 1 + 8 = 318; if it starts at 500, the panel ends at 500 - 1 - 8 =
        // 491.
        if (side.right)
            EXPECT_EQ(panel.left(), review.right() + 1 + 8) << side.left;
        else
            EXPECT_EQ(panel.right(), review.left() - 1 - 8) << side.left;
        EXPECT_FALSE(panel.intersects(review)) << side.left;
    }
}

// Three windows from one stored frame show the cascade; then the panel is followed as it changes
// hands, first by an explicit call and then because its window closes.
TEST_F(MainWindowTest, NewReviewWindowsCascadeAndThePanelGoesToTheFrontOne)
{
    // Placed and sized to leave room for two steps of the cascade and for the panel on the right.
    StoreReviewFrame(40, 300, 400, 300);
    Window window({"a.jpg", "b.jpg", "c.jpg"}, {0});
    window.controller.openFileInNewWindow();
    // openFileInNewWindow() acts on the grid's selection, so the selection is moved before each
    // opening.
    window.select({1});
    window.controller.openFileInNewWindow();
    window.select({2});
    window.controller.openFileInNewWindow();
    const auto reviews = window.reviews();
    ASSERT_EQ(reviews.size(), 3u);
    // Front first: each one a title bar's height right of and below the
    // one before, all of the stored size.
    const int step = FWindowPlacement::TitleBarHeight(reviews[2]->window());
    // A step of 0 would let the checks below pass with the windows lying exactly on top of each
    // other.
    ASSERT_GT(step, 0);
    // The list runs front first, so index 2 is the oldest window and the one that took the stored
    // frame unshifted.
    const QRect first = reviews[2]->window()->geometry();
    EXPECT_EQ(first, FScreenFrames::ToWindowFrame({40, 300, 400, 300}));
    // With a title bar of 20 the second window would lie 20 right and 20 down, the third 40 and
    // 40, both counted from the first.
    EXPECT_EQ(reviews[1]->window()->geometry(), first.translated(step, step));
    EXPECT_EQ(reviews[0]->window()->geometry(), first.translated(2 * step, 2 * step));
    // The stored frame stays the first one's.
    EXPECT_DOUBLE_EQ(FUserDefaults::Standard().GetDouble(kDefault_ReviewWindowLeft), 40);

    // The panel belongs to the front window and lies beside it.
    QWidget* panel = window.panel().window();
    // A lambda and not a stored pointer, because the owner changes several times below and must be
    // read afresh each time.
    const auto ownerOf = [panel] { return panel->windowHandle()->transientParent(); };
    EXPECT_EQ(ownerOf(), reviews[0]->window()->windowHandle());
    EXPECT_EQ(panel->frameGeometry().left(), reviews[0]->window()->frameGeometry().right() + 1 + 8);
    // Handed to the window that comes to the front.
    window.controller.reviewWindows().setReviewWindowControllerToEditPanelController(reviews[2]);
    // The call before names the panel's new review window; this one brings the panel back to view.
    // Owner and place are checked after the pair.
    window.controller.reviewWindows().retrieveEditPanelVisibleState();
    EXPECT_EQ(ownerOf(), reviews[2]->window()->windowHandle());
    EXPECT_EQ(panel->frameGeometry().left(), reviews[2]->window()->frameGeometry().right() + 1 + 8);
    EXPECT_TRUE(panel->isVisible());
    // Its window closes: the panel goes on to the front one of the others.
    reviews[2]->window()->close();
    EXPECT_TRUE(panel->isVisible());
    // The closed window was the panel's own. The panel passes to reviews[0], the front one, and
    // not to reviews[1], its neighbour in the cascade.
    EXPECT_EQ(ownerOf(), reviews[0]->window()->windowHandle());
    EXPECT_EQ(window.controller.reviewWindows().getCurrentReviewWindowControllerForEditPanel(), reviews[0]);
}

// The kind is decided by the last extension without regard to case: a.JPEG and d.jpg are both
// JPEG, while e.K7R.tif counts as a TIFF. A name without an extension is neither raw nor JPEG.
TEST_F(MainWindowTest, ThePanelsLayoutFollowsTheFileKind)
{
    struct Case
    {
        const char* name;
        bool k7r;
        bool jpeg;
    };
    const Case cases[] = {
        {"a.JPEG", false, true}, {"b.k7R", true, false}, {"c.tif", false, false},
        {"d.jpg", false, true},  {"e.K7R.tif", false, false}, {"f", false, false},
    };
    // A new Window for each name, so the mode read is the one set for the panel's first file.
    for (const Case& c : cases)
    {
        Window window({c.name}, {0});
        window.controller.openFileInNewWindow();
        EXPECT_EQ(window.panel().k7rMode(), c.k7r) << c.name;
        EXPECT_EQ(window.panel().isJPEG(), c.jpeg) << c.name;
    }
}

// Two things are kept apart here: whether the panel is visible now, and the opened flag, which
// says whether the user wants it. Only toggling changes the flag in this test.
TEST_F(MainWindowTest, APanelTheUserClosedStaysClosedUntilToggled)
{
    // Stored ahead of the Window, since the panel reads it when it is made.
    FUserDefaults::Standard().SetBool(kDefault_IsClosedEditPanelKey, true);
    Window window({"a.jpg"}, {0});
    window.controller.openFileInNewWindow();
    auto& panel = window.panel();
    EXPECT_FALSE(panel.window()->isVisible());
    EXPECT_FALSE(panel.openedFlag());
    EXPECT_FALSE(window.controller.reviewWindows().isEditPanelVisible());
    // Asks for the panel to be brought back, which has an effect only while the opened flag is
    // set.
    window.controller.reviewWindows().retrieveEditPanelVisibleState();
    EXPECT_FALSE(panel.window()->isVisible()) << "a closed panel does not come back with a key review window";

    // The stored flag has the opposite sense of openedFlag(): opening the panel stores false,
    // closing it stores true.
    window.controller.reviewWindows().toggleEditPanel();
    EXPECT_TRUE(panel.window()->isVisible());
    EXPECT_TRUE(panel.openedFlag());
    EXPECT_EQ(StoredFlag(kDefault_IsClosedEditPanelKey), std::optional<bool>(false)) << "on disk";

    // Hidden because the main window became key, it comes back with the
    // next key review window.
    window.controller.windowDidBecomeKey();
    EXPECT_FALSE(panel.window()->isVisible());
    window.controller.reviewWindows().retrieveEditPanelVisibleState();
    EXPECT_TRUE(panel.window()->isVisible());

    window.controller.reviewWindows().toggleEditPanel();
    EXPECT_FALSE(panel.window()->isVisible());
    EXPECT_FALSE(panel.openedFlag());
    EXPECT_EQ(StoredFlag(kDefault_IsClosedEditPanelKey), std::optional<bool>(true));
}

// Toggling creates the panel on demand, with no review window to belong to.
TEST_F(MainWindowTest, TogglingBeforeAnyReviewWindowMakesThePanel)
{
    Window window({});
    EXPECT_EQ(window.controller.reviewWindows().editPanelController(), nullptr);
    window.controller.reviewWindows().toggleEditPanel();
    ASSERT_NE(window.controller.reviewWindows().editPanelController(), nullptr);
    EXPECT_TRUE(window.panel().window()->isVisible());
    // The main window's list must be the very object the panel holds, not a copy: the pointers are
    // compared.
    EXPECT_EQ(window.controller.retrieveSettingList(), window.panel().settingList());
}

// Follows a double click with no review window open, with one, and then openFile() with two.
TEST_F(MainWindowTest, ADoubleClickReusesTheFrontReviewWindow)
{
    Window window({"a.jpg", "b.K7R", "c.tif"}, {0});
    // None open: the double click makes one.
    window.doubleClick(0);
    ASSERT_EQ(window.reviews().size(), 1u);
    auto* first = window.reviews().front();
    EXPECT_EQ(first->currentIndex(), 0);

    // One open: it shows the item instead, with the camera's null folder
    // while the camera is shown.
    window.controller.setCameraForTesting(true, u"camera://Cam", true);
    // Both records are emptied so that the comparisons below cover the second double click alone.
    first->clearCalls();
    window.panel().clearCalls();
    window.doubleClick(2);
    ASSERT_EQ(window.reviews().size(), 1u) << "no new window";
    EXPECT_EQ(window.panel().callsWithArguments(),
              std::vector<std::string>{Text("setCurrentReviewWindowController", first)});
    // The window saves the settings of the item it still shows before it receives the new list and
    // index. The other way round they would be saved with the new item already in place. The
    // switching of defaults saving that goes with a new window does not occur.
    EXPECT_EQ(first->callsWithArguments(),
              (std::vector<std::string>{Text("saveAdjustSettingsToDefaults"),
                                        Text("setMainWindowController", static_cast<MainWindowServices*>(&window.controller)),
                                        Text("setThumbnailArray", window.grid().mViewArray()),
                                        Text("setCurrentIndex", 2), Text("setDirPath", ""),
                                        Text("initSettingComboBox"), Text("restoreLoupeState")}));

    // Of two, the one the user activated last is reused.
    window.controller.openFileInNewWindow();
    ASSERT_EQ(window.reviews().size(), 2u);
    auto* second = window.reviews().front();
    EXPECT_NE(second, first);
    // Reports the older window as activated, without needing real focus from the window system.
    FWindowList::Shared().activated(first->window());
    second->clearCalls();
    window.select({1});
    // The same choice of window as for the double click, reached without mouse events.
    window.controller.openFile(nullptr);
    EXPECT_EQ(first->currentIndex(), 1);
    // The newer window must receive no call, not even one that changes nothing.
    EXPECT_TRUE(second->calls().empty());
    EXPECT_EQ(window.controller.reviewWindows().getCurrentReviewWindowControllerForEditPanel(), first);
}

// Requests with nothing valid to show must create neither a review window nor a panel.
TEST_F(MainWindowTest, NothingOpensOutsideTheList)
{
    Window window({});
    window.controller.openFile(nullptr);
    window.controller.openFileInNewWindow();
    EXPECT_TRUE(window.reviews().empty()) << "an empty view opens nothing";
    EXPECT_EQ(window.controller.reviewWindows().editPanelController(), nullptr);

    // Two items make 0 and 1 the valid indexes; -1 and 2 are the nearest ones outside on either
    // side.
    auto list = std::make_shared<Items>(Items{std::make_shared<NSThumbnailItem>(), std::make_shared<NSThumbnailItem>()});
    for (int index : {-1, 2})
        window.controller.reviewWindows().openFileInNewWindow(list, index);
    window.controller.reviewWindows().openFileInNewWindow(nullptr, 0);
    EXPECT_TRUE(window.reviews().empty());

    // A selection left over from a longer view opens nothing either.
    window.grid().SetThumbnailArray(list);
    // SetSelectState is left out here, so the index 5 stays as set although the list has two
    // items.
    window.grid().setSelIndexes({5});
    window.controller.openFile(nullptr);
    window.controller.openFileInNewWindow();
    EXPECT_TRUE(window.reviews().empty());
}

// The opening that takes a list and an index does not create a panel, but it shows one that
// exists, even if it was closed.
TEST_F(MainWindowTest, AnotherWindowOnAGivenListShowsThePanel)
{
    Window window({"a.jpg"});
    auto list = std::make_shared<Items>(Items{std::make_shared<NSThumbnailItem>(), std::make_shared<NSThumbnailItem>()});
    // Before the panel exists only the window opens.
    window.controller.reviewWindows().openFileInNewWindow(list, 1);
    ASSERT_EQ(window.reviews().size(), 1u);
    EXPECT_EQ(window.controller.reviewWindows().editPanelController(), nullptr);
    auto* first = window.reviews().front();
    // Unlike opening from the grid's selection, this way records no switching of defaults saving.
    // The folder still comes from the main window.
    EXPECT_EQ(first->callsWithArguments(),
              (std::vector<std::string>{Text("setMainWindowController", static_cast<MainWindowServices*>(&window.controller)),
                                        Text("setThumbnailArray", list), Text("setCurrentIndex", 1),
                                        Text("setDirPath", "/photos"), Text("initSettingComboBox"),
                                        Text("restoreLoupeState")}));
    EXPECT_TRUE(first->window()->isVisible());

    // The first toggle creates and shows the panel, the second closes it. What is left is a panel
    // that exists but is hidden with its opened flag off.
    window.controller.reviewWindows().toggleEditPanel();
    window.controller.reviewWindows().toggleEditPanel();
    window.panel().clearCalls();
    window.controller.reviewWindows().openFileInNewWindow(list, 0);
    ASSERT_EQ(window.reviews().size(), 2u);
    auto* second = window.reviews().front();
    EXPECT_EQ(second->currentIndex(), 0);
    // An existing panel gets just its new review window and the opened flag; it does not restore
    // its stored states again.
    EXPECT_EQ(window.panel().callsWithArguments(),
              (std::vector<std::string>{Text("setCurrentReviewWindowController", second), Text("setOpenedFlag", true)}));
    EXPECT_TRUE(window.panel().window()->isVisible());
}

// A closed review window leaves the list only when pending work runs, while the panel reacts at
// once. The manual clock lets the test look at both moments.
TEST_F(MainWindowTest, ThePanelGoesWithTheLastReviewWindow)
{
    // Declared before the Window, so it is in place before any work is put off and still there
    // when the Window is destroyed.
    lvtest::ManualClock clock;
    Window window({"a.jpg", "b.jpg"}, {0});
    window.controller.openFileInNewWindow();
    window.controller.openFileInNewWindow();
    ASSERT_EQ(window.reviews().size(), 2u);
    // Reference to the one panel, which is kept when the last review window closes; it is hidden,
    // not destroyed.
    auto& panel = window.panel();
    auto* front = window.reviews().front();
    auto* back = window.reviews().back();
    EXPECT_EQ(panel.getCurrentReviewWindowController(), front);

    // The second-last closes: the panel stays; the window goes on the next turn.
    front->close();
    // Checked before pending work runs: the panel must not flicker away while another review
    // window is left.
    EXPECT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(window.reviews().size(), 2u) << "still there while it closes";
    clock.RunPending();
    // From here on front is no longer used, as its controller has left the list.
    EXPECT_EQ(window.reviews(), std::vector<lvtest::RecordingReviewWindowController*>{back});
    EXPECT_EQ(panel.getCurrentReviewWindowController(), back) << "the panel goes to the window left";

    // The last closes: the panel closes, its flag kept for the next window.
    back->close();
    EXPECT_FALSE(panel.window()->isVisible());
    // The flag stays on though the panel is hidden, because it was not the user who closed it.
    // That is what lets the next review window show it again.
    EXPECT_TRUE(panel.openedFlag());
    clock.RunPending();
    EXPECT_TRUE(window.reviews().empty());

    // A review window made elsewhere is counted but never let go here.
    lvtest::RecordingReviewWindowController outside;
    outside.window()->show();
    window.controller.openFileInNewWindow();
    EXPECT_EQ(window.reviews().size(), 2u);
    outside.close();
    clock.RunPending();
    // Still two after pending work has run: closing alone does not take this controller from the
    // list.
    EXPECT_EQ(window.reviews().size(), 2u);
    EXPECT_TRUE(panel.window()->isVisible()) << "two review windows were open";
}

// Runs one table of calls twice, first with no panel and then with one. The first pass shows that
// forwarding does not create a panel, the second that each call reaches it with its arguments
// unchanged.
TEST_F(MainWindowTest, TheForwardersPassTheirArgumentsToThePanel)
{
    Window window({"a.jpg"});
    ReviewWindows& c = window.controller.reviewWindows();
    FIPSettings settings;
    FNoiseSettings noise;
    FIHistogram histogram;
    int red[256] = {}, green[256] = {}, blue[256] = {}, lumi[256] = {};
    // Starting values that show whether the call wrote through the pointers: they must still be -1
    // after the pass without a panel.
    int highlight = -1, shadow = -1;
    FColorFloat gains{};
    lvtest::RecordingReviewWindowController review;
    // Only its address matters, as a sender to recognise in the record.
    int sender = 0;
    // A save dialog, should one open, is cancelled.
    const FModalRun::Responder previous = FModalRun::SetResponder([](QDialog&) { return 0; });
    // Brings pointers into the same integer type as the bool and int answers, so one field can
    // hold any expected result; null becomes 0.
    const auto address = [](const auto* p) { return reinterpret_cast<std::intptr_t>(p); };

    struct Forwarder
    {
        const char* name;
        // A forwarder that returns nothing is followed by a comma and 0, which gives the lambda a
        // result like the others.
        std::function<std::intptr_t()> call;
        std::vector<std::string> records; // what the panel receives
        std::intptr_t result = 0;          // what the forwarder answers then
    };
    // The order of the entries matters. The current review window is read back right after it was
    // set, and the warning value is read before it is toggled. Null settings skip the controls and
    // a mode of -1 skips the mode, each independently: null with mode 0 still sets the mode. The
    // lambdas refer to the locals above, which outlive the table.
    const std::vector<Forwarder> forwarders = {
        {"setK7RModeOnEditPanel", [&] { return c.setK7RModeOnEditPanel(true, false), 0; }, {Text("setK7RMode", true, false)}},
        {"setK7RButtonEnabled", [&] { return c.setK7RButtonEnabled(false), 0; }, {Text("setK7RButtonEnabled", false)}},
        {"setAdjustSettingsToEditPanel",
         [&] { return c.setAdjustSettingsToEditPanel(&settings, 2), 0; },
         {Text("setAdjustSettingsToControls", &settings), Text("setAdjustMode", 2)}},
        {"setAdjustSettingsToEditPanel null, -1", [&] { return c.setAdjustSettingsToEditPanel(nullptr, -1), 0; }, {}},
        {"setAdjustSettingsToEditPanel null, 0",
         [&] { return c.setAdjustSettingsToEditPanel(nullptr, 0), 0; },
         {Text("setAdjustMode", 0)}},
        {"setNoiseSettingsToEditPanel",
         [&] { return c.setNoiseSettingsToEditPanel(&noise), 0; },
         {Text("setNoiseSettingsToControls", &noise)}},
        {"setNoiseSettingsToEditPanel null", [&] { return c.setNoiseSettingsToEditPanel(nullptr), 0; }, {}},
        {"setHistogramOnEditPanel", [&] { return c.setHistogramOnEditPanel(&histogram), 0; }, {Text("setHistogram", &histogram)}},
        {"setHistogramOnEditPanelRed",
         [&] { return c.setHistogramOnEditPanelRed(red, green, blue, lumi), 0; },
         {Text("setHistogramRed", &red[0], &green[0], &blue[0], &lumi[0])}},
        {"getHighlightValue",
         [&] { return std::intptr_t(c.getHighlightValue(&highlight, &shadow)); },
         {Text("getHighlightValue", &highlight, &shadow)},
         1},
        {"setAdjustModeOnEditPanel", [&] { return c.setAdjustModeOnEditPanel(1), 0; }, {Text("setAdjustMode", 1)}},
        {"setWhiteBalanceIndex", [&] { return c.setWhiteBalanceIndex(6, true), 0; }, {Text("setCurrentWhiteBalance", 6, true)}},
        {"setColorModeIndex", [&] { return c.setColorModeIndex(-1), 0; }, {Text("setCurrentColorMode", -1)}},
        {"settingList", [&] { return address(c.settingList()); }, {}, 0 /* set below */},
        {"selectNamedSettingsByIndex",
         [&] { return c.selectNamedSettingsByIndex(3), 0; },
         {Text("selectNamedSettingsByIndex", 3)}},
        {"getSettings",
         [&] { return c.getSettings(&settings, FLocalizedString::GetUTF8("EditPanelWBSettingOriginal")), 0; },
         {Text("setAdjustSettingsToControls", &settings), Text("setAdjustMode", 2)}},
        {"setReviewWindowControllerToEditPanelController",
         [&] { return c.setReviewWindowControllerToEditPanelController(&review), 0; },
         {Text("setCurrentReviewWindowController", &review)}},
        {"getCurrentReviewWindowControllerForEditPanel",
         [&] { return address(c.getCurrentReviewWindowControllerForEditPanel()); },
         {},
         address(&review)},
        {"updateColorAdjustOnEditPanel",
         [&] { return c.updateColorAdjustOnEditPanel(&gains), 0; },
         {Text("updateColorAdjust", &gains)}},
        {"saveSettingOnEditPanel",
         [&] { return c.saveSettingOnEditPanel(&sender), 0; },
         {Text("saveSettings", static_cast<void*>(&sender))}},
        {"intValueOfWarningBtOnEditPanel", [&] { return std::intptr_t(c.intValueOfWarningBtOnEditPanel()); }, {}, 1},
        {"toggleWarningBtOnEditPanel", [&] { return c.toggleWarningBtOnEditPanel(), 0; }, {Text("toggleWarningBt")}},
        {"setDisableNoiseReductionOfEditPanel",
         [&] { return c.setDisableNoiseReductionOfEditPanel(true), 0; },
         {Text("setDisableNoiseReduction", true)}},
    };

    // Before the panel exists: no effect, false, 0 or null, and no panel.
    for (const Forwarder& f : forwarders)
        EXPECT_EQ(f.call(), 0) << f.name;
    // Checked after the whole pass, so it covers each forwarder, including those that return
    // nothing.
    EXPECT_EQ(c.editPanelController(), nullptr);
    EXPECT_EQ(highlight, -1);

    // Unlike settingList(), which answered null in the pass above, this call creates the panel.
    ASSERT_NE(c.retrieveSettingList(), nullptr);
    auto& panel = window.panel();
    EXPECT_EQ(c.retrieveSettingList(), panel.settingList()) << "the same list each time";
    // The noise reduction entry is passed on only while this flag is set.
    panel.setOpenedFlag(true);
    // Turns the warning button on, so that the entry reading it finds 1; the toggle entry later in
    // the table turns it off again.
    panel.toggleWarningBt();
    for (const Forwarder& f : forwarders)
    {
        panel.clearCalls();
        // The list's address is not known until the panel exists, so this entry is looked up by
        // name instead of in the table. Wrapping the name in std::string makes the comparison one
        // of text and not of pointers.
        const std::intptr_t expected = std::string(f.name) == "settingList" ? address(panel.settingList()) : f.result;
        EXPECT_EQ(f.call(), expected) << f.name;
        EXPECT_EQ(panel.callsWithArguments(), f.records) << f.name;
    }
    // The two numbers came through the pointers in place of the -1, so the caller's own variables
    // were handed to the panel.
    EXPECT_EQ(highlight, 250);
    EXPECT_EQ(shadow, 10);
    EXPECT_EQ(c.intValueOfWarningBtOnEditPanel(), 0) << "toggled";

    // The noise controls only while the panel is meant to be open.
    panel.setOpenedFlag(false);
    panel.clearCalls();
    // Nothing may be recorded with the flag off, though the panel exists and took the same call in
    // the loop.
    c.setDisableNoiseReductionOfEditPanel(false);
    EXPECT_TRUE(panel.calls().empty());
    // Without this, later tests in the same process would keep the cancelling responder.
    FModalRun::SetResponder(previous);
}
} // namespace review_window_opening_tests
