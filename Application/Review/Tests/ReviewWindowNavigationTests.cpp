/*
 * Runs a review window through its list of photos, its zoom, rulers, stored frame and loupe state,
 * and its reactions to notifications, with engine requests answered by scripts and time moved by
 * hand. An opening asks for properties, preview and development in turn, and its poller advances
 * when the manual clock does, so RunPollers stands between an action and the checks on its
 * finished state. NavWindow counts calls, and tests compare a count taken before a step with the
 * one after it. User defaults and the notification centre are shared by the process, so the
 * fixture clears the defaults around each test.
 */
#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "ManualClock.h"
#include "TestFolders.h"
#include "DefaultsKeys.h"
#include "FIPManagerRequest.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FQtText.h"
#include "FUserDefaults.h"
#include "ModeChanger.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "ReviewImageView.h"
#include "ReviewWindowController.h"
#include "ReviewWindowRules.h"
#include "RulerScrollArea.h"
#include "RulerView.h"
#include "SCDiskPosix.h"
#include "TextWithArrows.h"
#include "Support/FakeMainWindow.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/ScriptedManager.h"
#include "Support/ThumbnailItemsTestSupport.h"

namespace review_window_navigation_tests
{
using lvtest::RequestScript;
using Req = FIPManagerRequest;
namespace Rules = ReviewWindowRules;

// The window with its openings and live updates counted.
class NavWindow : public ReviewWindowController
{
public:
    // Counts calls and not finished openings: the override adds one before it hands over to the
    // real method, so an opening that is broken off inside still counts.
    int loads = 0;
    int updates = 0;
    int defaultsSaves = 0;
    void loadCurrentImage() override
    {
        ++loads;
        ReviewWindowController::loadCurrentImage();
    }
    // Counts without calling the base method, so a live update starts no development here and the
    // develop script is left to the openings.
    void updateCurrentImage() override { ++updates; }
    // Not passed on either: the count tells whether saving was asked for, and the stored
    // adjustment defaults stay as they were.
    void saveAdjustSettingsToDefaults() override { ++defaultsSaves; }
    // Sets the loading flag by hand, so that a test can make the next opening look like one that
    // begins while another is still in progress.
    void setLoading(bool loading) { _isLoading = loading; }
};

// The number of ticks is the number of progress values the scripted request reports before it
// ends. The tests give 20 to a development they must catch in the working state, and 0 to the
// preview so that it is there at once.
RequestScript NavPicture(int ticks)
{
    RequestScript script;
    script.progress = std::vector<double>(static_cast<std::size_t>(ticks), 0.5);
    // 16 x 12 has the 4:3 shape of the 640 x 480 that the properties report, so preview and
    // development fill the same fitted rectangle unless a test scripts another shape.
    script.result = [](const Req&) -> FIPMImage* { return new lvtest::ScriptedImage(16, 12, 9, 9, 9); };
    return script;
}

// The window takes the image's size from these texts and not from the scripted pixels: at 100 %
// the zoom test expects 640 points across although its picture has 16 columns.
RequestScript NavProps(const std::u16string& columns, const std::u16string& rows)
{
    RequestScript script;
    script.imageProps = {{u"COLS", columns}, {u"ROWS", rows}};
    return script;
}

// A window wired to a fake main window and to scripted engine managers, with three default
// answers. A test changes one of them by scripting the same request type again before it opens a
// photo.
class ReviewNavigationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ClearDefaults();
        RegisterStorageClassDisk();
        // With mode 0 an opening is three requests, without the extra one that computes automatic
        // values, so the scripts below cover it completely.
        FUserDefaults::Standard().SetInteger(kDefault_K7RAdjustmentMode, 0);
        review.setMainWindowController(&main);
        review.setReviewWindows(&main);
        review.setSharedEngine(&main.engine);
        // Called for its effect: the tests use the window's controls, such as the index changer
        // and the zoom field, straight afterwards.
        review.window();
        managers.Script(Req::kRequestProperties, NavProps(u"640", u"480"));
        managers.Script(Req::kRequestPreview, NavPicture(0));
        managers.Script(Req::kRequestDevelop, NavPicture(2));
    }
    void TearDown() override { lvtest::ClearDefaults(); }
    // Moves the clock in steps of 0.01 s until the development's poller is gone. The limit of 100
    // steps, one second of clock time, keeps a development that does not end from hanging the
    // test. The timer that opens a photo again is not watched here.
    void RunPollers()
    {
        for (int i = 0; i < 100 && review.processCompleteTimer(); ++i)
            clock.Advance(0.01);
    }

    // The window is declared last and is therefore destroyed first, while the clock, the managers
    // and the main window it was given still exist.
    lvtest::ManualClock clock;
    lvtest::ScriptedManagers managers;
    lvtest::FakeMainWindow main;
    NavWindow review;
};

// Three ways to change the index are compared: the arrows, the changer and a direct call. They
// differ in whether the adjustment defaults are saved and in whether an unchanged index opens the
// photo again.
TEST_F(ReviewNavigationTest, TheListStepsWithinItsEndsAndRetitlesTheWindow)
{
    review.setThumbnailArray(lvtest::NamedItemsOf({lvtest::Photo("a.k7r"), lvtest::Photo("b.k7r"), lvtest::Photo("c.k7r")}));
    // Filling the list is enough to fill the changer, before an index is set. Its titles count
    // from 1 while the index counts from 0.
    EXPECT_EQ(review._indexChangeBt->items(), (QStringList{"1 / 3", "2 / 3", "3 / 3"}));
    review.setCurrentIndex(0);
    RunPollers();
    // Taken after the first opening has ended, so the check below sees just what prevImage does at
    // index 0, which must be nothing.
    const int loads = review.loads;
    review.prevImage(nullptr);
    EXPECT_EQ(review.currentIndex(), 0);
    EXPECT_EQ(review.loads, loads);

    // Without this the search below could find a refresh recorded by the first opening.
    main.calls.clear();
    review.nextImage(nullptr);
    RunPollers();
    EXPECT_EQ(review.currentIndex(), 1);
    // The arrow must write the new index back to the changer, or the field would go on showing 1 /
    // 3.
    EXPECT_EQ(review._indexChangeBt->getValue(), 1);
    EXPECT_EQ(review.window()->windowTitle(), FQtText::Localized("ReviewWindowTitle") + u' ' + QString("b.k7r"));
    EXPECT_TRUE(main.Saw("refreshImageInfoPanel " + lvtest::Photo("b.k7r")));
    EXPECT_EQ(review.get_reviewShowingFilePath(), lvtest::Photo("b.k7r"));
    review.nextImage(nullptr);
    RunPollers();
    const int atEnd = review.loads;
    review.nextImage(nullptr);
    EXPECT_EQ(review.currentIndex(), 2);
    EXPECT_EQ(review.loads, atEnd);
    EXPECT_EQ(review.defaultsSaves, 0) << "the arrows keep the defaults as they are";

    // The changer saves the adjustment defaults; the same index opens
    // nothing.
    review._indexChangeBt->setValue(0);
    // The handler is called by hand, as the control would call it. The single save counted below
    // shows that setValue does not call it on its own.
    review.indexChanged(review._indexChangeBt);
    RunPollers();
    EXPECT_EQ(review.defaultsSaves, 1);
    EXPECT_EQ(review.currentIndex(), 0);
    EXPECT_EQ(review.loads, atEnd + 1);
    review.indexChanged(review._indexChangeBt);
    EXPECT_EQ(review.loads, atEnd + 1);

    // Outside the list nothing happens.
    for (int index : {-1, 3})
    {
        // -1 and 3 are the nearest indexes outside a list of three, whose valid ones are 0 to 2.
        review.setCurrentIndex(index);
        EXPECT_EQ(review.currentIndex(), 0);
    }
    EXPECT_EQ(review.loads, atEnd + 1);
}

// The development of a.k7r is still working when index 1 arrives. By the time setCurrentIndex
// returns, that request must be cancelled and the index moved.
TEST_F(ReviewNavigationTest, ANewIndexDuringAnOpeningCancelsItsDevelopment)
{
    managers.Script(Req::kRequestDevelop, NavPicture(20));
    review.setThumbnailArray(lvtest::NamedItemsOf({lvtest::Photo("a.k7r"), lvtest::Photo("b.k7r")}));
    review.setCurrentIndex(0);
    ASSERT_EQ(review.processRequest()->m_Async.m_eState.load(), FAsync::kStateWorking);
    // Puts the window into the state of an unfinished opening, so the next setCurrentIndex takes
    // the re-entry path that writes the debug line.
    review.setLoading(true);
    lvtest::DebugCapture debug;
    review.setCurrentIndex(1);
    EXPECT_EQ(debug.LinesStartingWith("Re-enter to loadCurrentImage!!!").size(), 1u);
    EXPECT_EQ(review.processRequest()->m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_EQ(review.currentIndex(), 1);
    // Both timers are run out: once the cancelled development's poller is gone, a second timer may
    // still be waiting to open the new index.
    for (int i = 0; i < 100 && (review.processCompleteTimer() || review.loadAgainTimer()); ++i)
        clock.Advance(0.01);
}

TEST(ReviewZoomRules, FitRatiosGoBeforeEqualFixedRatiosAndRulersStepByScale)
{
    const auto fixed = Rules::ZoomRatioTitles(u".");
    // One decimal is kept, also for a whole number, and the separator is the caller's: 0.1234 is
    // 12.34 % and becomes 12,3%.
    EXPECT_EQ(Rules::FitRatioTitle(0.25, u"."), u"25.0%");
    EXPECT_EQ(Rules::FitRatioTitle(0.1234, u","), u"12,3%");
    // The index is the place where the fitted entry goes in. 0.25 equals the fixed entry 8 and is
    // put before it, 1 % goes before them all, and 2000 % goes after the last.
    EXPECT_EQ(Rules::FitRatioIndex(fixed, 0.25), 8u);
    EXPECT_EQ(fixed[8], u"25.0%");
    EXPECT_EQ(Rules::FitRatioIndex(fixed, 0.01), 0u);
    EXPECT_EQ(Rules::FitRatioIndex(fixed, 20.0), fixed.size());
    // Reading accepts a comma as the decimal separator, and a title without a number gives 0
    // rather than an error.
    EXPECT_DOUBLE_EQ(Rules::ZoomFactorOfTitle(u"8,3%"), 0.083);
    EXPECT_DOUBLE_EQ(Rules::ZoomFactorOfTitle(u"1600%"), 16.0);
    EXPECT_EQ(Rules::ZoomFactorOfTitle(u"x%"), 0.0);
    EXPECT_EQ(Rules::ZoomFactorOfTitle(u""), 0.0);

    // The smaller the scale, the wider the ruler's step. The edge matters: 1.01 still takes steps
    // of 10, while 1.0 itself already takes 100.
    const std::pair<double, double> steps[] = {{1.01, 10}, {1.0, 100}, {0.4, 200}, {0.23, 500}, {0.1, 1000}};
    for (const auto& [s, step] : steps)
        EXPECT_EQ(Rules::RulerStepUp(s), step) << s;

    // A smaller frame is centred; a larger one keeps its relative centre
    // and stays inside.
    EXPECT_EQ(Rules::CentringMargin(800, 400), 200);
    // Half of the spare room: (600 - 300) / 2 = 150. With 900 in 600 there is none, and the margin
    // stops at 0 instead of becoming -150.
    EXPECT_EQ(Rules::CentringMargin(600, 300), 150);
    EXPECT_EQ(Rules::CentringMargin(600, 900), 0);
    // The wanted centre less half the visible length: 0.5 x 2000 - 400 = 600. For 0.1 that is
    // -200, raised to 0; for 0.95 it is 1500, lowered to the furthest scroll, 2000 - 800 = 1200.
    EXPECT_EQ(Rules::ScrollForCentre(0.5, 2000, 800, false), 600);
    EXPECT_EQ(Rules::ScrollForCentre(0.1, 2000, 800, false), 0);
    EXPECT_EQ(Rules::ScrollForCentre(0.95, 2000, 800, false), 1200);
}

TEST_F(ReviewNavigationTest, ZoomAndFitMoveTheFitEntryAndCentreASmallImage)
{
    review.window()->resize(900, 700);
    review.setThumbnailArray(lvtest::NamedItemsOf({lvtest::Photo("a.k7r")}));
    review.setCurrentIndex(0);
    RunPollers();
    ASSERT_TRUE(review.isFit());
    ASSERT_GT(review.curZoomRatioArray().size(), review.baseZoomRatioArray().size());

    // The fitted ratio is one entry of the changer; choosing index 10 while
    // fitted drops it and lands on the fixed entry before.
    const int fitIndex = review._zoomRatioBt->getValue();
    // The landing on 9 depends on this. The fitted entry before index 10 shifts the fixed ones up
    // by one, so the tenth place in the changer is the fixed entry 9.
    ASSERT_LT(fitIndex, 10);
    review._zoomRatioBt->setValue(10);
    review.updates = 0;
    review.zoomRatioChanged(review._zoomRatioBt);
    EXPECT_FALSE(review.isFit());
    EXPECT_EQ(review._zoomRatioBt->getValue(), 9);
    EXPECT_EQ(review._zoomRatioBt->items().size(), static_cast<int>(review.baseZoomRatioArray().size()));
    EXPECT_EQ(review.updates, 1);

    // 100 %: a 640 x 480 image in the visible area is centred.
    const int hundred = static_cast<int>(
        std::find(review.baseZoomRatioArray().begin(), review.baseZoomRatioArray().end(), u"100%") -
        review.baseZoomRatioArray().begin());
    // Out of the fit the changer lists just the fixed ratios, so an index into the base array is
    // valid for the changer as well.
    review._zoomRatioBt->setValue(hundred);
    review.zoomRatioChanged(review._zoomRatioBt);
    EXPECT_FLOAT_EQ(review.curZoomRatio(), 1.0f);
    const QSize visible = review._scrollView->maximumViewportSize();
    // The view is as large as the image plus one margin, on the left and the top. For a visible
    // width of 880, ox is (880 - 640) / 2 = 120 and the view is 760 wide; if the image is wider
    // than the area, ox is 0.
    const double ox = std::max(0.0, (visible.width() - 640) / 2.0), oy = std::max(0.0, (visible.height() - 480) / 2.0);
    EXPECT_EQ(review._imageView->width(), static_cast<int>(std::lround(640 + ox)));
    EXPECT_EQ(review._imageView->height(), static_cast<int>(std::lround(480 + oy)));
    const FRectF drawn = review._imageView->currentLayout().drRect;
    EXPECT_DOUBLE_EQ(drawn.x, ox);
    EXPECT_DOUBLE_EQ(drawn.width, 640);

    // Fit again: the ratio goes back among the fixed ones.
    review.fitButtonPushed(review._fitBt);
    EXPECT_TRUE(review.isFit());
    EXPECT_EQ(review._zoomRatioBt->items().size(), static_cast<int>(review.baseZoomRatioArray().size()) + 1);

    // A zoom change while the opening's development runs is kept for its
    // end.
    managers.Script(Req::kRequestDevelop, NavPicture(20));
    // Setting the index the window already has opens the photo again, unlike the changer's
    // handler. Here it starts a development of 20 progress values that is still working when the
    // zoom changes.
    review.setCurrentIndex(0);
    ASSERT_EQ(review.processRequest()->m_Async.m_eState.load(), FAsync::kStateWorking);
    review.updates = 0;
    review._zoomRatioBt->setValue(hundred);
    review.zoomRatioChanged(review._zoomRatioBt);
    // The change is only noted while the development works. Its end must give exactly one live
    // update and clear the note.
    EXPECT_TRUE(review.isZoomUpdated());
    EXPECT_EQ(review.updates, 0);
    RunPollers();
    EXPECT_EQ(review.updates, 1);
    EXPECT_FALSE(review.isZoomUpdated());
}

TEST_F(ReviewNavigationTest, FitRatioAndRulersFollowTheDevelopmentOfAnotherShapeThanItsPreview)
{
    // A preview of 16:9 (the file's own) for a picture of 4:3: the
    // development is drawn in another rectangle, whose ratio the zoom field
    // shows and whose pixels the rulers count.
    review._scrollView->setRulersVisible(true);
    // The fitted view: 800 x 400 points.
    const QSize visible = review._scrollView->maximumViewportSize();
    // The scroll area grows by what its visible part lacks. The targets are 802 and 402 because a
    // fit leaves 2 points of the visible area unused.
    review._scrollView->resize(review._scrollView->width() + 802 - visible.width(),
                               review._scrollView->height() + 402 - visible.height());
    RequestScript wide;
    wide.result = [](const Req&) -> FIPMImage* { return new lvtest::ScriptedImage(32, 18, 9, 9, 9); };
    managers.Script(Req::kRequestPreview, wide);
    review.setThumbnailArray(lvtest::NamedItemsOf({lvtest::Photo("a.k7r")}));
    review.setCurrentIndex(0);
    // The preview shows before the clock moves. Height is the limit: 400 x 16 / 9 is about 711,
    // which fits into 800.
    EXPECT_DOUBLE_EQ(review._imageView->currentLayout().drRect.width, 400.0 * 16 / 9);
    RunPollers();
    const FRectF drawn = review._imageView->currentLayout().drRect;
    ASSERT_DOUBLE_EQ(drawn.width, 400.0 * 4 / 3) << "the 4:3 development, as high as the view";
    const RulerView::Unit* pixels = RulerView::unitNamed("Pixels");
    ASSERT_NE(pixels, nullptr);
    // Points on screen for one image pixel: the development is 533.3 wide for 640 columns, so the
    // factor is about 0.833. The preview's 711 would give a wrong 1.11.
    EXPECT_DOUBLE_EQ(pixels->conversionFactor, drawn.width / 640.0);
    EXPECT_FLOAT_EQ(review.curZoomRatio(), static_cast<float>(drawn.width / 640.0));
    EXPECT_TRUE(review.isFit());
}

// Nothing is opened here, so the window has no image width to compute with, and these methods must
// leave ratio, fit state and layout alone.
TEST_F(ReviewNavigationTest, ZeroWidthImagesChangeNoZoomOrRuler)
{
    review.updateRuler();
    review.fitIn();
    EXPECT_TRUE(review.curZoomRatioArray().empty());
    // The values are read from the window instead of being written as constants, so the test holds
    // whatever a new window starts with.
    const float ratio = review.curZoomRatio();
    const bool fit = review.isFit();
    review._zoomRatioBt->setValue(3);
    review.zoomRatioChanged(review._zoomRatioBt);
    EXPECT_EQ(review.curZoomRatio(), ratio);
    EXPECT_EQ(review.isFit(), fit);
    EXPECT_EQ(review.updates, 0) << "no live update without a picture";
    review.updateImagePosition();
    EXPECT_EQ(review._imageView->currentLayout().drRect.width, 0);
}

TEST_F(ReviewNavigationTest, FrameAndLoupeStateGoToTheDefaults)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    review.disableDafaultsSave(true);
    review.window()->setGeometry(100, 120, 700, 500);
    // Both handlers are called directly, so the result does not depend on when Qt delivers the
    // resize and move events.
    review.windowDidResize();
    review.windowDidMove();
    EXPECT_FALSE(defaults.Has(kDefault_ReviewWindowWidth));
    review.disableDafaultsSave(false);
    review.windowDidMove();
    // One windowDidMove is enough to store the whole frame, the size included.
    EXPECT_DOUBLE_EQ(defaults.GetDouble(kDefault_ReviewWindowLeft), 100);
    EXPECT_DOUBLE_EQ(defaults.GetDouble(kDefault_ReviewWindowWidth), 700);
    EXPECT_DOUBLE_EQ(defaults.GetDouble(kDefault_ReviewWindowHeight), 500);
    EXPECT_TRUE(defaults.Has(kDefault_ReviewWindowRight));

    review._loupeBt->setChecked(true);
    review.toggleLoupeMode(review._loupeBt);
    EXPECT_TRUE(review._imageView->isLoupeMode());
    EXPECT_TRUE(review._loupeRatioBt->isEnabled());
    review._loupeRatioBt->setValue(3);
    review.updateLoupeRatio(review._loupeRatioBt);
    // The field holds an index and the view a ratio: index 3 gives a loupe ratio of 4. The
    // defaults keep the index.
    EXPECT_EQ(review._imageView->loupeRatio(), 4);
    EXPECT_TRUE(defaults.GetBool(kDefault_ReviewLoupeButtonPushed));
    EXPECT_EQ(defaults.GetInteger(kDefault_ReviewLoupeRatioIndex), 3);

    // Another window takes them; the ratio only while its flag is set.
    struct Case
    {
        bool flagged;
        int ratio;
    };
    // Index 3 is stored in both rounds. With the flag it comes back as ratio 4, without it the new
    // window stays at 1, while the button and the loupe mode are restored either way.
    for (const Case& c : {Case{true, 4}, Case{false, 1}})
    {
        defaults.SetBool(kDefault_ReviewIsLoupeRatioIndexSaved, c.flagged);
        NavWindow other;
        other.setMainWindowController(&main);
        other.setReviewWindows(&main);
        other.setSharedEngine(&main.engine);
        other.window();
        other.restoreLoupeState();
        EXPECT_TRUE(other._loupeBt->isChecked());
        EXPECT_TRUE(other._imageView->isLoupeMode());
        EXPECT_EQ(other._imageView->loupeRatio(), c.ratio);
    }
}

TEST_F(ReviewNavigationTest, ASmallImageDisablesTheEightControls)
{
    // One short side is enough: 99 columns make the image small although it has 200 rows.
    managers.Script(Req::kRequestProperties, NavProps(u"99", u"200"));
    review.setThumbnailArray(lvtest::NamedItemsOf({lvtest::Photo("a.k7r")}));
    review.setCurrentIndex(0);
    RunPollers();
    for (QWidget* control : std::initializer_list<QWidget*>{review._modeChanger, review._loupeBt, review._loupeRatioBt,
                                                            review._zoomRatioBt, review._fitBt, review._saveBtn,
                                                            review._rotateLeftBtn, review._rotateRightBtn})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // The loupe's ratio field is the exception on the way back: it is enabled only if the loupe
    // button is on.
    review.enableButtons_forSafeImage(true);
    EXPECT_TRUE(review._fitBt->isEnabled());
    EXPECT_EQ(review._loupeRatioBt->isEnabled(), review._loupeBt->isChecked());
}

TEST_F(ReviewNavigationTest, TheWindowFollowsTheGridRenamesDeletionsAndPropertyChanges)
{
    lvtest::TempFolder folders;
    const std::string dir = folders.Path() + "/shots";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    // The current folder and the window's own folder are the same at first; the test parts them
    // later to have an update of the grid ignored.
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(dir)));
    review.setThumbnailArray(lvtest::NamedItemsOf({dir + "/a.k7r", dir + "/b.k7r"}));
    review.setCurrentIndex(1);
    review.setDirPath(dir);
    RunPollers();
    const int loads = review.loads;
    FNotificationCenter& centre = FNotificationCenter::Default();

    // The grid of another folder changes nothing; the same folder moves the
    // index to the file's new place without opening it again.
    main.gridItems = lvtest::NamedItemsOf({dir + "/B.K7R", dir + "/c.k7r", dir + "/a.k7r"});
    review.setDirPath("/elsewhere");
    centre.Post(kNote_ThumbnailViewArrayUpdated);
    EXPECT_EQ(review.currentIndex(), 1);
    // Compares the arrays as objects. After the accepted update below, the window holds the grid's
    // own array and not a copy with equal names.
    EXPECT_NE(review.thumbnailArray(), main.gridItems);
    review.setDirPath(dir);
    centre.Post(kNote_ThumbnailViewArrayUpdated);
    // b.k7r was shown at index 1 and is found at index 0 as B.K7R, so names are matched without
    // regard to case.
    EXPECT_EQ(review.currentIndex(), 0);
    EXPECT_EQ(review.thumbnailArray(), main.gridItems);
    EXPECT_EQ(review._indexChangeBt->items().size(), 3);
    EXPECT_EQ(review.loads, loads);

    // Property changes reopen only the shown file.
    centre.Post(kNote_ImagePropertyUpdatedNotification, FNotificationObject(std::u16string(u"/other/b.k7r")));
    EXPECT_EQ(review.loads, loads);
    centre.Post(kNote_ImagePropertyUpdatedNotification, FNotificationObject(FPlatformPath::DecodeName(dir + "/b.k7r")));
    EXPECT_EQ(review.loads, loads + 1);
    RunPollers();

    // A rename of the shown folder rewrites the path; without the name in
    // the grid the window keeps the shown item alone.
    const std::string renamed = folders.Path() + "/renamed";
    // The grid must hold its new items before the post, because the window looks for its photo
    // there while it handles the rename. B.K7R is not among them.
    main.gridItems = lvtest::NamedItemsOf({renamed + "/x.k7r"});
    centre.Post(kNote_FolderRenamedNotification, FNotificationObject(),
                {{kInfo_OldPath, FPlatformPath::DecodeName(folders.Path() + "/other")},
                 {kInfo_NewPath, FPlatformPath::DecodeName(renamed)}});
    EXPECT_EQ(review.dirPath(), dir);
    // The same rename with the window's folder in capitals: /SHOTS must match /shots, while /other
    // above must not.
    centre.Post(kNote_FolderRenamedNotification, FNotificationObject(),
                {{kInfo_OldPath, FPlatformPath::DecodeName(folders.Path() + "/SHOTS")},
                 {kInfo_NewPath, FPlatformPath::DecodeName(renamed)}});
    EXPECT_EQ(review.dirPath(), renamed);
    EXPECT_EQ(review.get_reviewShowingFilePath(), renamed + "/B.K7R");
    EXPECT_EQ(review.currentIndex(), 0);
    ASSERT_TRUE(review.thumbnailArray());
    EXPECT_EQ(review.thumbnailArray()->size(), 1u);

    // The saving notifications turn the save button off and on.
    centre.Post(kNote_SavingWillStart);
    EXPECT_FALSE(review._saveBtn->isEnabled());
    EXPECT_TRUE(review.isImageSavingNow());
    centre.Post(kNote_ImageSaveingCompleteNotification);
    EXPECT_TRUE(review._saveBtn->isEnabled());

    // "FolderDeleteNc" closes the window only once its folder is gone.
    int closings = 0;
    // The observer is registered under the fixture's address and refers to a local counter, so it
    // has to be removed before the test returns.
    centre.AddObserver(this, kNote_AReviewWindowWillClose, [&](const FNotification&) { ++closings; });
    review.window()->show();
    // The rename was only announced by notification, so the folder is made on disk now for the
    // first post to find.
    ASSERT_EQ(::mkdir(renamed.c_str(), 0755), 0);
    centre.Post(kNote_FolderDeleteNc);
    EXPECT_EQ(closings, 0);
    ASSERT_EQ(::rmdir(renamed.c_str()), 0);
    centre.Post(kNote_FolderDeleteNc);
    EXPECT_EQ(closings, 1);
    centre.RemoveObserver(this);
}
} // namespace review_window_navigation_tests
