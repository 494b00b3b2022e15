// The review window's adjustment state: the sets and their comparison, the
// mode changes of raw and JPEG/TIFF images, the panel's value, colour-adjust
// and gray-point handlers, the settings read from properties and defaults,
// the named settings box, and the white-balance and colour-mode lists. The
// window runs on scripted managers; nothing here opens an image.

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AlertResponder.h"
#include "DebugCapture.h"
#include "ManualClock.h"
#include "DefaultsKeys.h"
#include "FFilterImage.h"
#include "FIPManagerRequest.h"
#include "FIPSettings.h"
#include "FImagingColorSpace.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FUserDefaults.h"
#include "ImageLoadIndicator.h"
#include "ModeChanger.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "ReviewImageView.h"
#include "ReviewWindowController.h"
#include "SettingEntryList.h"
#include "Support/FakeMainWindow.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/ScriptedManager.h"

namespace review_window_adjustment_tests
{
// The window with its sets in reach; updateCurrentImage only counts (and
// notes whether a gray-point update was flagged).
class AdjustWindow : public ReviewWindowController
{
public:
    // Counts requests to show the picture anew. Since the override does nothing else, a test can
    // tell whether a handler asked for an update without any development running.
    int updates = 0;
    std::vector<bool> grayPointFlags;
    void updateCurrentImage() override
    {
        ++updates;
        // The flag is noted during the call because the window raises it just around a gray-point
        // update; read afterwards it would tell nothing.
        grayPointFlags.push_back(_inGrayPointClick);
    }

    // These accessors return references into the window's own sets, so a test can prepare a state
    // and later read what a handler made of it. Writing through them bypasses the handlers: no
    // update, no notice to the panel.
    FIPSettings& adj() { return *_adjSettings; }
    FIPSettings& file() { return *_defaultSettings; }
    FIPSettings& automatic() { return *_autoSettings; }
    FIPSettings& custom() { return *_customSettings; }
    FIPSettings& zero() { return *_zeroSettings; }
    FNoiseSettings& adjNoise() { return *_adjNoiseSettings; }
    FNoiseSettings& fileNoise() { return *_defaultNoiseSettings; }
    FNoiseSettings& customNoise() { return *_customNoiseSettings; }
    // Setting the mode this way skips the switch. The set of the mode being left is not saved, and
    // the mode control does not move with it.
    int& mode() { return _adjMode; }
    bool& wasRaw() { return _wasK7RProcessed; }
    const JTFilterChain& chain() const { return _filterChain; }
    int wbIndex() const { return _curWBIndex; }
    int origWBIndex() const { return _origWBIndex; }
    int customWBFlag() const { return _customWBFlag; }
    int cmIndex() const { return _curCMIndex; }
    int origCMIndex() const { return _origCMIndex; }
    bool needWB() const { return _needUpdateWhiteBalance; }
    bool needCM() const { return _needUpdateColorMode; }
    // Returns the window's pointer itself, so a test can see whether a second failure kept the
    // timer or replaced it.
    const std::shared_ptr<FModeTimer>& grayRetryTimer() const { return _grayPointRetryTimer; }
    FPointF grayRetryPoint() const { return _grayPointRetryPoint; }
    // An opening that waits for its turn.
    void armWaitingProcess()
    {
        // The delay of 100 seconds is never reached. What counts is that the timer exists, for the
        // window takes that as a sign that an opening is still waiting.
        _waitingProcessTimer = FModeTimer::Scheduled(100.0, false, FModeTimer::Mode::Default, {}, [](FModeTimer&) {});
    }
    void disarmWaitingProcess()
    {
        // The timer is stopped first and released afterwards; with the pointer empty the window no
        // longer sees a waiting opening.
        _waitingProcessTimer->Invalidate();
        _waitingProcessTimer.reset();
    }
    // Shows item `index` of `paths` without opening it.
    void show(const std::vector<std::string>& paths, int index = 0)
    {
        auto items = std::make_shared<std::vector<std::shared_ptr<NSThumbnailItem>>>();
        for (const std::string& path : paths)
        {
            auto item = std::make_shared<NSThumbnailItem>();
            item->SetPath(path);
            items->push_back(item);
        }
        setThumbnailArray(items);
        _curIndex = index;
        // The path decides whether the window treats the item as raw or as a JPEG, and no such
        // file has to exist. An index beyond the list makes at() throw, so a mistake in a test
        // shows at once.
        _reviewShowingFilePath = paths.at(static_cast<std::size_t>(index));
    }
};

// Takes the seven values in the order exposure, blackness, contrast, highlight, saturation,
// sharpness, retinex. Blackness comes before contrast, which is easy to swap. Gains default to
// neutral and the colour space to Apple RGB.
FIPSettings Values(double e, double b, double c, double h, double s, double sh, double r, FColorFloat gains = {1, 1, 1},
                   FColorSpace space = kColorSpaceAppleRGB)
{
    FIPSettings settings;
    settings.m_fExposure = e;
    settings.m_fBlackness = b;
    settings.m_fContrast = c;
    settings.m_fHighlight = h;
    settings.m_fSaturation = s;
    settings.m_fSharpness = sh;
    settings.m_fRetinex = r;
    settings.m_cfColorAdjust = gains;
    settings.m_ColorSpace = space;
    return settings;
}

// Lists the seven values in the order Values takes them, so that two sets compare in one line and
// a failure prints them all. Gains and colour space are not included and need checks of their own.
std::vector<double> Seven(const FIPSettings& s)
{
    return {s.m_fExposure, s.m_fBlackness, s.m_fContrast, s.m_fHighlight, s.m_fSaturation, s.m_fSharpness, s.m_fRetinex};
}

std::vector<double> Gains(const FIPSettings& s)
{
    return {s.m_cfColorAdjust.R, s.m_cfColorAdjust.G, s.m_cfColorAdjust.B};
}

// Records the mode values posted by any mode changer.
class ModeNotes
{
public:
    // A notification without a mode value is recorded as -1, which keeps it apart from the real
    // modes 0 to 2.
    ModeNotes()
    {
        FNotificationCenter::Default().AddObserver(this, kNote_ModeChangerSetModeValue, [this](const FNotification& n) {
            values.push_back(static_cast<int>(n.Integer(kInfo_modeValue, -1)));
        });
    }
    // The observer captures this object, so it has to be removed before the object goes; a later
    // notification would otherwise write into a destroyed vector.
    ~ModeNotes() { FNotificationCenter::Default().RemoveObserver(this); }
    std::vector<int> values;
};

// Records the settings box's notifications by name, with "SettingName".
class ComboNotes
{
public:
    // Listens to both the untitled and the titled notification and keeps them in one list, so
    // their order can be checked as well as their number.
    ComboNotes()
    {
        for (const char* name : {kNote_SettingComboBoxSetTitleUnTitled, kNote_SettingComboBoxSetTitleNotification})
            FNotificationCenter::Default().AddObserver(this, name, [this](const FNotification& n) {
                const std::u16string text = n.Text(kInfo_SettingName);
                // The name is added when the notification carries one at all, so an entry without
                // a blank means that no name was sent. The text is narrowed character by
                // character, which is enough for the ASCII names used here.
                seen.push_back(n.name + (n.Find(kInfo_SettingName) != nullptr ? " " + std::string(text.begin(), text.end())
                                                                               : ""));
            });
    }
    ~ComboNotes() { FNotificationCenter::Default().RemoveObserver(this); }
    std::vector<std::string> seen;
};

// Members are built from top to bottom and destroyed in reverse. The clock, the scripted managers
// and the main window are therefore ready before the review window and still there while it goes.
class ReviewWindowAdjustmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The defaults are shared by the whole process. Clearing them before and after each test
        // keeps one test's saved mode or name from reaching the next.
        lvtest::ClearDefaults();
        review.setMainWindowController(&main);
        review.setReviewWindows(&main);
        review.setSharedEngine(&main.engine);
        // The result is dropped on purpose: the call is there to have the window and its controls
        // built before a test touches them.
        review.window();
        // Both sides lie above the 100 pixels that a gray point needs, so picking works unless a
        // test makes the picture smaller.
        review.setImageSize(320, 240);
    }
    void TearDown() override { lvtest::ClearDefaults(); }

    void ShowRaw() { review.show({"/pictures/IMG_0001.K7R"}); }
    void ShowJPEG() { review.show({"/pictures/IMG_0002.JPG"}); }
    // The requests of `type` the managers took.
    int Requests(int type) const { return managers.Count(type); }

    lvtest::ManualClock clock;
    lvtest::ScriptedManagers managers;
    lvtest::FakeMainWindow main;
    AdjustWindow review;
};

// --- Comparison ---

TEST(ReviewWindowAdjustmentRules, SettingsAreEqualWithinAThousandthAndNoiseAlwaysIs)
{
    const FIPSettings base = Values(0.5, -0.25, 1, 0, 0.75, -1, 0.1, {0.9, 1, 0.8}, kColorSpaceAppleRGB);
    // Each of the ten values moved by 0.0009 stays equal, by 0.001 not (also
    // where the binary sum lands a hair short of 0.001 apart).
    for (int field = 0; field < 10; ++field)
        for (const auto& [delta, equal] : {std::pair{0.0009, true}, std::pair{0.001, false}, std::pair{-0.001, false}})
        {
            FIPSettings moved = base;
            // The pointers lead into the copy made in this round, so the table has to be built
            // again for every copy. It lists the seven values and then the three gains.
            double* fields[] = {&moved.m_fExposure,   &moved.m_fBlackness, &moved.m_fContrast,
                                &moved.m_fHighlight,  &moved.m_fSaturation, &moved.m_fSharpness,
                                &moved.m_fRetinex,    &moved.m_cfColorAdjust.R, &moved.m_cfColorAdjust.G,
                                &moved.m_cfColorAdjust.B};
            *fields[field] += delta;
            EXPECT_EQ(ReviewWindowController::compareSettings(base, moved), equal) << field << " " << delta;
        }
    // The colour space is not compared.
    FIPSettings other = base;
    other.m_ColorSpace = kColorSpaceSRGB;
    // Two sets that differ in the colour space alone count as the same, so such a difference does
    // not make a picture look adjusted.
    EXPECT_TRUE(ReviewWindowController::compareSettings(base, other));
    // A value that is not a number differs.
    other.m_fExposure = std::nan("");
    // Any ordered comparison with a NaN is false. A test written as "differs by 0.001 or more"
    // would call these sets equal; the rule has to be written so that such a value falls on the
    // side of different.
    EXPECT_FALSE(ReviewWindowController::compareSettings(base, other));

    // Noise values at opposite ends still compare as equal, so noise plays no part in telling two
    // sets apart.
    EXPECT_TRUE(ReviewWindowController::compareNoiseSettings(FNoiseSettings{0.0, 0.0}, FNoiseSettings{1.0, 1.0}));
}

// --- Lists ---

TEST(ReviewWindowAdjustmentRules, WhiteBalanceAndColourModeLabelsMapToTheirEntries)
{
    struct Case
    {
        const char* label;
        // 1 when the camera's own white balance is "Custom". The list then has an extra entry for
        // it at index 6.
        int flag;
        int index;
    };
    // The extra entry pushes the later ones along: "Auto" moves from 6 to 7 and "Monochrome" from
    // 7 to 8, while 0 to 5 keep their places. Synonyms such as "Daylight" and "Sunlight" share an
    // entry. Case and blanks count, so "auto" and "Daylight " are unknown and give -1.
    const Case balances[] = {
        {"Sunlight", 0, 0},   {"Daylight", 0, 0},     {"Shade", 1, 1},      {"Overcast", 0, 2},
        {"Cloudy", 0, 2},     {"Tungsten", 0, 3},     {"Incandescent", 1, 3}, {"Fluorescent", 0, 4},
        {"Flash", 0, 5},      {"Custom", 0, 6},       {"Custom", 1, 6},     {"Auto", 0, 6},
        {"Auto", 1, 7},       {"Monochrome", 0, 7},   {"Monochrome", 1, 8}, {"auto", 0, -1},
        {" ", 0, -1},         {"Daylight ", 0, -1},
    };
    for (const Case& c : balances)
        EXPECT_EQ(ReviewWindowController::whiteBalanceIndexFromString(FUnicodeStr(c.label), c.flag), c.index)
            << c.label << " " << c.flag;

    // "Vivid " is known with its trailing blank and not without it. Trimming labels on the way in
    // would break this match.
    const std::pair<const char*, int> modes[] = {{"Standard", 0}, {"Vivid ", 1}, {"Vivid", -1}, {"Neutral", 2},
                                                 {"Portrait", 3}, {"Landscape", 4}, {"landscape", -1}, {" ", -1}};
    for (const auto& [label, index] : modes)
        EXPECT_EQ(ReviewWindowController::colorModeIndexFromString(FUnicodeStr(label)), index) << label;

    // The labels written back for each index; synonyms are never written.
    const std::vector<const char*> plain = {"Sunlight", "Shade", "Overcast", "Incandescent", "Fluorescent",
                                            "Flash", "Auto", "Monochrome", nullptr, nullptr};
    // With the custom entry every label from index 6 on sits one place later than in the plain
    // list, which leaves one empty index at the end and not two.
    const std::vector<const char*> withCustom = {"Sunlight", "Shade", "Overcast", "Incandescent", "Fluorescent",
                                                 "Flash", "Custom", "Auto", "Monochrome", nullptr};
    for (int index = 0; index < 10; ++index)
    {
        const char* a = ReviewWindowController::whiteBalanceLabelForIndex(index, 0);
        const char* b = ReviewWindowController::whiteBalanceLabelForIndex(index, 1);
        // An index without a label gives a null pointer, which is replaced by "none" because a
        // std::string can't be made from null.
        EXPECT_EQ(a == nullptr ? std::string("none") : a, plain[index] == nullptr ? "none" : plain[index]) << index;
        EXPECT_EQ(b == nullptr ? std::string("none") : b, withCustom[index] == nullptr ? "none" : withCustom[index])
            << index;
    }
    // -1 is what an unknown label maps to, so the way back has to accept it and answer with no
    // label.
    EXPECT_EQ(ReviewWindowController::whiteBalanceLabelForIndex(-1, 1), nullptr);
    EXPECT_STREQ(ReviewWindowController::colorModeLabelForIndex(1), "Vivid ");
    EXPECT_EQ(ReviewWindowController::colorModeLabelForIndex(5), nullptr);

    // Localized texts, an unknown label as it is.
    EXPECT_EQ(ReviewWindowController::translateWhiteBalance(FUnicodeStr("Cloudy")),
              FLocalizedString::Get("InfoWinWBSettingOvercast187"));
    EXPECT_EQ(ReviewWindowController::translateWhiteBalance(FUnicodeStr("Custom")),
              FLocalizedString::Get("InfoWinWBSettingCustom191"));
    // A label outside the list is shown unchanged, so an unusual camera text still reaches the
    // user.
    EXPECT_EQ(ReviewWindowController::translateWhiteBalance(FUnicodeStr("Candle")), u"Candle");
    EXPECT_EQ(ReviewWindowController::translateColorMode(FUnicodeStr("Vivid ")), FLocalizedString::Get("ColorModeVivid"));
    // Without its blank the label is unknown to the list and passes through untranslated.
    EXPECT_EQ(ReviewWindowController::translateColorMode(FUnicodeStr("Vivid")), u"Vivid");
}

// The properties hold two labels for each list: the one in use and the camera's own. The test
// gives them different values, to see that the index follows the first and the entry for the
// original follows the second.
TEST_F(ReviewWindowAdjustmentTest, TheListsFollowTheFileAndTheOriginalEntrySelectsTheCamerasOwn)
{
    ShowRaw();
    FPropList props(nullptr, "ImageProps");
    props.SetStrPropValue(FUnicodeStr("WB_DESC_ORIG"), FUnicodeStr("Custom"));
    props.SetStrPropValue(FUnicodeStr("WB_DESC"), FUnicodeStr("Auto"));
    props.SetStrPropValue(FUnicodeStr("CM_DESC_ORIG"), FUnicodeStr("Portrait"));
    props.SetStrPropValue(FUnicodeStr("CM_DESC"), FUnicodeStr("Vivid"));
    review.setInitialWhiteBalance(props);
    review.setInitialColorMode(props);
    // The camera's own label is "Custom", which sets the flag. The flag must be known before the
    // other label is looked up: "Auto" is 7 with the custom entry and would be 6 without it.
    EXPECT_EQ(review.customWBFlag(), 1);
    EXPECT_EQ(review.wbIndex(), 7);
    EXPECT_EQ(review.origWBIndex(), 6);
    EXPECT_EQ(review.cmIndex(), -1) << "\"Vivid\" without its blank";
    EXPECT_EQ(review.origCMIndex(), 3);
    EXPECT_TRUE(main.Saw("setWhiteBalanceIndex 7 custom"));
    EXPECT_TRUE(main.Saw("setColorModeIndex -1"));

    // The original entry (9 with the custom entry, 5) picks the camera's own.
    main.calls.clear();
    // With the custom entry the list holds the indexes 0 to 8, so 9 is the entry for the original.
    // It is turned into the camera's index 6 at once, and 9 itself is not stored.
    review.updateWhiteBalanceIndex(9);
    review.updateColorModeIndex(5);
    EXPECT_EQ(review.wbIndex(), 6);
    EXPECT_EQ(review.cmIndex(), 3);
    EXPECT_EQ(main.calls, (std::vector<std::string>{"setWhiteBalanceIndex 6 custom", "setColorModeIndex 3"}));
    // The two flags mark which list was changed, so that the update can apply the new white
    // balance and colour mode.
    EXPECT_TRUE(review.needWB());
    EXPECT_TRUE(review.needCM());
    EXPECT_EQ(review.updates, 2);

    // Another entry is taken as it is; missing labels read " " (unknown).
    FPropList bare(nullptr, "ImageProps");
    review.setInitialWhiteBalance(bare);
    // No original label means no custom entry. The list then ends at 7, and the entry for the
    // original moves from 9 to 8.
    EXPECT_EQ(review.customWBFlag(), 0);
    EXPECT_EQ(review.wbIndex(), -1);
    review.updateWhiteBalanceIndex(8);
    // The camera's label is unknown, so its index is -1. Choosing the original must yield that -1
    // and not the 8 that was passed in.
    EXPECT_EQ(review.wbIndex(), -1) << "the original entry of an unknown label";
    review.updateWhiteBalanceIndex(2);
    EXPECT_EQ(review.wbIndex(), 2);
}

// --- Mode changes ---

TEST_F(ReviewWindowAdjustmentTest, RawModeChangesTakeTheirSets)
{
    ShowRaw();
    // Nearly every value differs from its neighbours and from the other sets, so a field copied
    // from the wrong place would be noticed.
    const FIPSettings fileSet = Values(0.5, 0.25, -1, 0.5, 1, -0.5, 0.2, {1, 0.9, 0.8}, kColorSpaceAdobeRGB);
    review.file() = fileSet;
    // The first number is the chroma noise and the second the luma noise, as the checks below read
    // them.
    review.fileNoise() = {0.3, 0.7};
    review.custom() = Values(1, 1, 1, 1, 1, 1, 1, {0.5, 1, 1}, kColorSpaceSRGB);
    review.adj() = Values(2, 0, 0, 0, 0, 0, 0);
    review.adjNoise() = {0.1, 0.1};
    // The window starts in automatic mode with an exposure of 2 in its working set. Leaving the
    // mode should store exactly that in the automatic set.
    review.mode() = 1;

    lvtest::RequestScript automatic;
    // Nine numbers in one array: the seven values in the order of Values, then chroma and luma
    // noise. The gains are scripted separately.
    automatic.autoValues = std::array<double, 9>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.25, 0.75};
    automatic.colorAdjust = FColorFloat{0.8, 1, 0.9};
    managers.Script(FIPManagerRequest::kRequestAutoSettings, automatic);

    // The same mode: false, nothing changes.
    EXPECT_FALSE(review.updateAdjustSettings(1));
    EXPECT_EQ(Seven(review.adj()), Seven(Values(2, 0, 0, 0, 0, 0, 0)));
    // Asking for the mode already in force must not reach the engine either, or each repeated
    // click would cost a calculation.
    EXPECT_EQ(Requests(FIPManagerRequest::kRequestAutoSettings), 0);

    // 0: the whole file set and its noise; both buttons off.
    review._k7rButton->setEnabled(true);
    // The button was switched on just before, so finding it off afterwards is the work of the
    // switch and not its initial state.
    EXPECT_TRUE(review.updateAdjustSettings(0));
    EXPECT_EQ(Seven(review.adj()), Seven(fileSet));
    EXPECT_EQ(Gains(review.adj()), Gains(fileSet));
    EXPECT_EQ(review.adj().m_ColorSpace, kColorSpaceAdobeRGB);
    EXPECT_EQ(review.adjNoise().m_fLuma, 0.7);
    EXPECT_EQ(Seven(review.automatic()), Seven(Values(2, 0, 0, 0, 0, 0, 0))) << "the mode left keeps its values";
    EXPECT_FALSE(review._k7rButton->isEnabled());
    // The main window has a button of its own for the same action, and it is told of every change
    // so that the two agree.
    EXPECT_EQ(main.calls.back(), "setK7RButtonEnabled off");

    // 2: the custom values with the file's colour space and the file noise.
    review.adjNoise() = {0.9, 0.9};
    EXPECT_TRUE(review.updateAdjustSettings(2));
    EXPECT_EQ(Seven(review.adj()), Seven(review.custom()));
    EXPECT_EQ(Gains(review.adj()), (std::vector<double>{0.5, 1, 1}));
    // The custom set says sRGB, yet the working set gets the file's Adobe RGB: for a raw file the
    // colour space belongs to the file, not to the mode.
    EXPECT_EQ(review.adj().m_ColorSpace, kColorSpaceAdobeRGB);
    EXPECT_EQ(review.adjNoise().m_fChroma, 0.3);
    // The custom values differ from the file's, so there is something to save and the button comes
    // on.
    EXPECT_TRUE(review._k7rButton->isEnabled());
    EXPECT_EQ(main.calls.back(), "setK7RButtonEnabled on");

    // 1: the engine's automatic values, asked each time.
    for (int round = 1; round <= 2; ++round)
    {
        EXPECT_TRUE(review.updateAdjustSettings(1));
        EXPECT_EQ(Seven(review.adj()), (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}));
        EXPECT_EQ(Gains(review.adj()), (std::vector<double>{0.8, 1, 0.9}));
        EXPECT_EQ(review.adj().m_ColorSpace, kColorSpaceAdobeRGB);
        EXPECT_EQ(review.adjNoise().m_fChroma, 0.25);
        EXPECT_EQ(review.adjNoise().m_fLuma, 0.75);
        EXPECT_EQ(Seven(review.automatic()), Seven(review.adj()));
        // The request count equals the round, which shows that the second visit asked again and
        // did not reuse the stored automatic set.
        EXPECT_EQ(Requests(FIPManagerRequest::kRequestAutoSettings), round);
        // Goes back to custom, because a second call for mode 1 would otherwise count as no change
        // and return false.
        EXPECT_TRUE(review.updateAdjustSettings(2));
    }

    // A file set equal to the working set leaves the button off in mode 2.
    review.custom() = fileSet;
    review.adj() = fileSet;
    // The mode is set directly, so no switch runs that could alter the two sets just prepared.
    review.mode() = 0;
    EXPECT_TRUE(review.updateAdjustSettings(2));
    EXPECT_FALSE(review._k7rButton->isEnabled());

    // While the opening waits for its turn: true, and nothing changes.
    review.armWaitingProcess();
    review.adj() = Values(3, 3, 3, 3, 3, 3, 3);
    // The window is in mode 2 at this point, so both calls are real changes. They report success
    // but leave the working set alone, as the opening that waits will fill it.
    for (int mode : {0, 1})
    {
        EXPECT_TRUE(review.updateAdjustSettings(mode)) << mode;
        EXPECT_EQ(Seven(review.adj()), Seven(Values(3, 3, 3, 3, 3, 3, 3))) << mode;
    }
    EXPECT_EQ(review.mode(), 1) << "the waiting development takes the new mode";
    // Still the two requests of the loop above: with an opening waiting, not even automatic mode
    // turns to the engine.
    EXPECT_EQ(Requests(FIPManagerRequest::kRequestAutoSettings), 2);
    review.disarmWaitingProcess();
}

TEST_F(ReviewWindowAdjustmentTest, JPEGModeChangesTakeTheirSetsAndRebuildTheChain)
{
    ShowJPEG();
    // A picture in the view, so that its automatic values are not neutral.
    std::vector<std::uint8_t> pixels(200 * 200 * 3);
    // Builds a ramp that repeats every 90 pixels, with each channel 10 above the one before. Byte
    // 4, the green of pixel 1, gets 40 + 1 + 10 = 51. The values stay between 40 and 149, so the
    // image has contrast and a slight colour cast for the automatic values to work on.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(40 + (i / 3) % 90 + (i % 3) * 10);
    review._imageView->setJTImage(
        FFilterImage::FromPixels8(200, 200, 3, pixels.data(), 600, FImagingColorSpace::SRGB()), true, true);
    FIPSettings expected;
    // The view's own calculation gives the expected values, so the test checks how the window uses
    // them and does not repeat the arithmetic.
    review._imageView->calcAutoAdjustSettingsForJT(&expected);
    // A guard for the test itself: with an exposure of 0 the automatic set could not be told from
    // the neutral one.
    ASSERT_NE(expected.m_fExposure, 0.0);

    // The fill light of 0.4 differs from the other values because it is treated apart from them in
    // the changes that follow.
    review.adj() = Values(1, 1, 1, 1, 1, 1, 0.4, {0.5, 0.5, 1}, kColorSpaceSRGB);
    review.mode() = 2;

    // 0: six values zero, neutral gains, space 4, fill light kept.
    EXPECT_TRUE(review.updateAdjustSettings(0));
    EXPECT_EQ(Seven(review.adj()), (std::vector<double>{0, 0, 0, 0, 0, 0, 0.4}));
    EXPECT_EQ(Gains(review.adj()), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(review.adj().m_ColorSpace, kColorSpaceAppleRGB);
    EXPECT_EQ(Seven(review.custom()), Seven(Values(1, 1, 1, 1, 1, 1, 0.4))) << "the mode left keeps its values";
    EXPECT_EQ(main.calls.back(), "setK7RButtonEnabled off");
    // The filter chain is brought up to date together with the set. A chain left behind would draw
    // the old look beneath the new numbers.
    EXPECT_EQ(review.chain()._exposureValue, 0.0f);

    // 1: the view's automatic set, fill light from the neutral set.
    review.zero().m_fRetinex = 0.0;
    EXPECT_TRUE(review.updateAdjustSettings(1));
    EXPECT_EQ(review.adj().m_fExposure, expected.m_fExposure);
    EXPECT_EQ(review.adj().m_fContrast, expected.m_fContrast);
    // The working set still held 0.4. The 0 comes from the neutral set, for the view's automatic
    // values bring no fill light.
    EXPECT_EQ(review.adj().m_fRetinex, 0.0);
    EXPECT_EQ(Gains(review.adj()), Gains(expected));
    EXPECT_EQ(review.adj().m_ColorSpace, kColorSpaceAppleRGB);
    // The chain works with half the exposure value, so the 0.5 of the custom set further down
    // becomes 0.25.
    EXPECT_FLOAT_EQ(review.chain()._exposureValue, static_cast<float>(expected.m_fExposure / 2));
    EXPECT_EQ(main.calls.back(), "setK7RButtonEnabled on");

    // 2: the custom set's six values, gains and space, fill light neutral.
    review.custom() = Values(0.5, 0, 0, 0, 0, 0, 0.9, {1, 0.8, 1}, kColorSpaceSRGB);
    EXPECT_TRUE(review.updateAdjustSettings(2));
    // The custom set's fill light of 0.9 is left behind, while its other six values are taken
    // over.
    EXPECT_EQ(Seven(review.adj()), (std::vector<double>{0.5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Gains(review.adj()), (std::vector<double>{1, 0.8, 1}));
    // A JPEG takes the colour space of the custom set, unlike a raw file, where the file's own
    // space stays in force.
    EXPECT_EQ(review.adj().m_ColorSpace, kColorSpaceSRGB);
    EXPECT_FLOAT_EQ(review.chain()._exposureValue, 0.25f);
    EXPECT_FLOAT_EQ(review.chain()._whitePointColor.Green(), 0.8f);

    EXPECT_FALSE(review.updateAdjustSettings(2));
    EXPECT_EQ(Requests(FIPManagerRequest::kRequestAutoSettings), 0) << "JPEG values never come from the engine";
}

TEST_F(ReviewWindowAdjustmentTest, AFailedAutomaticSwitchRestoresTheModeLeftEverywhere)
{
    ShowRaw();
    // Takes the alert that the failure raises, so the test does not stop at a dialog, and keeps it
    // for the checks below.
    lvtest::AlertResponder alerts;
    lvtest::DebugCapture debug;
    lvtest::RequestScript failing;
    // The request itself runs to its end and reports a failure. The window therefore has to undo a
    // switch it has already begun.
    failing.endState = FAsync::kStateFailed;
    failing.error = FAsync::kErrFileReadError;
    failing.errorText = u"unreadable";
    managers.Script(FIPManagerRequest::kRequestAutoSettings, failing);
    review.custom() = Values(0.5, 0, 0, 0, 0, 0, 0);
    review.mode() = 2;
    review.adj() = review.custom();
    // The mode, the working set and the mode control agree at the start, so that any of them left
    // at 1 afterwards shows up.
    review._modeChanger->setModeValue(2);
    FIPManager* before = review.ipManager();

    // Moves the control to automatic as a click would. The calls are cleared afterwards, so the
    // list holds just what modeChanged does in answer.
    review._modeChanger->setModeValue(1);
    main.calls.clear();
    review.modeChanged(review._modeChanger);

    EXPECT_EQ(review.mode(), 2);
    EXPECT_EQ(review._modeChanger->getModeValue(), 2);
    // The panel first goes to the new mode without a set, while the values are still being worked
    // out. After the failure it is sent back to mode 2 in the same way, so it never receives
    // values that do not exist.
    EXPECT_EQ(main.calls, (std::vector<std::string>{"setAdjustSettingsToEditPanel nil 1",
                                                    "setAdjustSettingsToEditPanel nil 2"}));
    EXPECT_EQ(Seven(review.adj()), Seven(Values(0.5, 0, 0, 0, 0, 0, 0)));
    // The picture on screen still matches the restored set, so no update may be asked for.
    EXPECT_EQ(review.updates, 0);
    ASSERT_EQ(alerts.Count(), 1u);
    // The user sees a localized text for the kind of error; the engine's own wording goes to the
    // debug log.
    EXPECT_EQ(alerts.Alerts().front().request.informative, FLocalizedString::Get("ErrorFileUnreadable"));
    EXPECT_EQ(debug.LinesStartingWith("[ReviewWindowController updateAdjustSettings]: IPManager returned 8 (unreadable)")
                  .size(),
              1u);
    // The old pointer serves just for comparing addresses and is not followed, since its manager
    // may be gone by now.
    EXPECT_NE(review.ipManager(), before) << "a failed request's manager is replaced";
    EXPECT_FALSE(review._progressIndicator->isWorking());

    // A successful switch hands the panel the set and the mode, then updates.
    managers.Script(FIPManagerRequest::kRequestAutoSettings, lvtest::RequestScript());
    review._modeChanger->setModeValue(0);
    main.calls.clear();
    review.modeChanged(review._modeChanger);
    // The order matters to the panel: first the mode without values, then the button, then the
    // finished set with its mode, and the noise last.
    EXPECT_EQ(main.calls, (std::vector<std::string>{"setAdjustSettingsToEditPanel nil 0", "setK7RButtonEnabled off",
                                                    "setAdjustSettingsToEditPanel settings 0",
                                                    "setNoiseSettingsToEditPanel settings"}));
    EXPECT_EQ(review.updates, 1);
}

TEST_F(ReviewWindowAdjustmentTest, MenuAndPanelModeChangesGoThroughTheSwitch)
{
    ShowRaw();
    ModeNotes notes;
    review.mode() = 0;
    review._modeChanger->setModeValue(0);
    // Setting the control above has posted a note of its own. Clearing the list leaves what the
    // menu and panel commands cause.
    notes.values.clear();

    review.customMode(nullptr);
    EXPECT_EQ(review.mode(), 2);
    // The command has to move the control along with the mode, or the window would show one mode
    // and use another.
    EXPECT_EQ(review._modeChanger->getModeValue(), 2);
    EXPECT_EQ(review.updates, 1);
    review.customMode(nullptr);
    EXPECT_EQ(review.updates, 1) << "already custom";
    review.k7RMode(nullptr);
    EXPECT_EQ(review.mode(), 0);

    // From the panel: the panel's mode is left alone (-1).
    main.calls.clear();
    // The third update of this test, after the two menu commands. The panel started this change
    // and already shows the mode, so it is sent the values with -1 in place of a mode.
    review.modeChangedByPanel(2);
    EXPECT_EQ(review._modeChanger->getModeValue(), 2);
    EXPECT_TRUE(main.Saw("setAdjustSettingsToEditPanel settings -1"));
    EXPECT_EQ(review.updates, 3);
    review.modeChangedByPanel(2);
    // A repeated choice in the panel is no change, as in the menu, and causes no update.
    EXPECT_EQ(review.updates, 3);

    // The settings box is enabled only for a raw file in custom mode.
    EXPECT_TRUE(review._settingComboBox->isEnabled());
    review._modeChanger->setModeValue(0);
    EXPECT_FALSE(review._settingComboBox->isEnabled());
    ShowJPEG();
    review._modeChanger->setModeValue(2);
    // Custom mode alone is not enough: for a JPEG the box stays disabled.
    EXPECT_FALSE(review._settingComboBox->isEnabled());
    EXPECT_FALSE(notes.values.empty());
}

// --- Values ---

TEST_F(ReviewWindowAdjustmentTest, ValuesEnterCustomModeAndKeepTheModeLeft)
{
    ShowRaw();
    const FIPSettings fileSet = Values(0.5, 0, 0, 0, 0, 0, 0, {1, 1, 0.9});
    review.file() = fileSet;
    review.adj() = fileSet;
    review.mode() = 0;

    // An equal value does nothing.
    review.updateExposure(0.5);
    // A slider may report a value it already had. That must not leave the file's mode or cost an
    // update.
    EXPECT_EQ(review.mode(), 0);
    EXPECT_EQ(review.updates, 0);

    // In mode 0 a change keeps the file set and moves to 2.
    review.updateContrast(1.0);
    EXPECT_EQ(review.mode(), 2);
    EXPECT_EQ(review._modeChanger->getModeValue(), 2);
    EXPECT_EQ(review.adj().m_fContrast, 1.0);
    // The file set is saved as it was before the new contrast is written. Done the other way
    // round, the change would leak into the file set and returning to mode 0 would no longer undo
    // it.
    EXPECT_EQ(review.file().m_fContrast, 0.0);
    EXPECT_EQ(review.updates, 1);
    // Back to 0: the file's values, the button off.
    review._k7rButton->setEnabled(true);
    EXPECT_TRUE(review.updateAdjustSettings(0));
    EXPECT_EQ(Seven(review.adj()), Seven(fileSet));
    EXPECT_FALSE(review._k7rButton->isEnabled());

    // Every handler sets its own field.
    using Handler = void (ReviewWindowController::*)(double);
    // Pairs each handler with the one field it should write, through pointers to members. A
    // handler wired to a neighbour's field fails on its own row.
    const std::pair<Handler, double FIPSettings::*> handlers[] = {
        {&ReviewWindowController::updateExposure, &FIPSettings::m_fExposure},
        {&ReviewWindowController::updateContrast, &FIPSettings::m_fContrast},
        {&ReviewWindowController::updateBlackness, &FIPSettings::m_fBlackness},
        {&ReviewWindowController::updateHighlight, &FIPSettings::m_fHighlight},
        {&ReviewWindowController::updateSaturation, &FIPSettings::m_fSaturation},
        {&ReviewWindowController::updateSharpness, &FIPSettings::m_fSharpness},
        {&ReviewWindowController::updateRetinex, &FIPSettings::m_fRetinex},
    };
    for (const auto& [handler, field] : handlers)
    {
        (review.*handler)(-0.75);
        // -0.75 differs from whatever the fields held before, so no handler can drop the call as
        // unchanged.
        EXPECT_EQ(review.adj().*field, -0.75);
    }
    EXPECT_EQ(review.mode(), 2);

    // In mode 1 the automatic set keeps the values and noise it had.
    review.mode() = 1;
    review.adj() = Values(0.2, 0, 0, 0, 0, 0, 0);
    review.adjNoise() = {0.4, 0.6};
    review.updateBlackness(0.3);
    EXPECT_EQ(review.automatic().m_fExposure, 0.2);
    // The automatic set receives the working values from before the change: the exposure of 0.2,
    // but a blackness of 0 and not the new 0.3.
    EXPECT_EQ(review.automatic().m_fBlackness, 0.0);
}

TEST_F(ReviewWindowAdjustmentTest, JPEGValuesSetTheirFilterValues)
{
    ShowJPEG();
    review.mode() = 0;
    struct Case
    {
        // The handlers take the panel's numbers, and the table gives the number the filter should
        // then hold.
        void (ReviewWindowController::*handler)(double);
        double value;
        float JTFilterChain::*filter;
        float expected;
    };
    // The scales differ from filter to filter: exposure 1 becomes 0.5, highlight 1 becomes 0.25,
    // and sharpness passes unchanged. Contrast and saturation are factors whose neutral value is
    // 1, so a saturation of -1 gives 0.5 and not a negative number.
    const Case cases[] = {
        {&ReviewWindowController::updateExposure, 1.0, &JTFilterChain::_exposureValue, 0.5f},
        {&ReviewWindowController::updateContrast, 2.0, &JTFilterChain::_contrastValue, std::sqrt(2.0f)},
        {&ReviewWindowController::updateBlackness, -1.0, &JTFilterChain::_shadowValue, -0.5f},
        {&ReviewWindowController::updateHighlight, 1.0, &JTFilterChain::_highlightValue, 0.25f},
        {&ReviewWindowController::updateSaturation, -1.0, &JTFilterChain::_saturationValue, 0.5f},
        {&ReviewWindowController::updateSharpness, 0.7, &JTFilterChain::_sharpnessValue, 0.7f},
    };
    for (const Case& c : cases)
    {
        (review.*c.handler)(c.value);
        EXPECT_FLOAT_EQ(review.chain().*c.filter, c.expected) << c.value;
    }
    EXPECT_EQ(review.mode(), 2);
    // Sharpness and blur share one slider, and its sign decides which of them works. At 0.7 the
    // blur is 0; at -2 the sharpness goes to 0 and the blur takes the 2.
    EXPECT_FLOAT_EQ(review.chain()._blurValue, 0.0f);
    review.updateSharpness(-2.0);
    EXPECT_FLOAT_EQ(review.chain()._sharpnessValue, 0.0f);
    EXPECT_FLOAT_EQ(review.chain()._blurValue, 2.0f);

    // Fill light enters custom mode for a JPEG too (the custom set keeps
    // nothing of the file: a JPEG has no file set).
    review.mode() = 0;
    // Nines that no handler has produced, so it is plain to see whether the set is overwritten.
    review.file() = Values(9, 9, 9, 9, 9, 9, 9);
    review.updateRetinex(0.5);
    EXPECT_EQ(review.mode(), 2);
    // The 1.0 is the exposure from the first row of the table, which was still in the working set
    // when mode 0 was left.
    EXPECT_EQ(review.file().m_fExposure, 1.0) << "custom mode copied the working set into the file set";
}

TEST_F(ReviewWindowAdjustmentTest, ResetZeroesTheSevenValuesOnly)
{
    ShowRaw();
    review.mode() = 0;
    // The gains and the colour space are away from neutral while the seven values are 0. This
    // separates what a reset looks at from what it leaves alone.
    review.adj() = Values(0, 0, 0, 0, 0, 0, 0, {0.5, 1, 1}, kColorSpaceSRGB);
    review.resetAdjustSettings();
    EXPECT_EQ(review.mode(), 0) << "all seven at 0: nothing, even with a colour adjust";
    EXPECT_EQ(review.updates, 0);

    // One value away from 0 is enough to make the reset act.
    review.adj().m_fSharpness = 0.4;
    review.resetAdjustSettings();
    EXPECT_EQ(review.mode(), 2);
    EXPECT_EQ(Seven(review.adj()), Seven(Values(0, 0, 0, 0, 0, 0, 0)));
    // A reset clears the sliders and not the colour: the gains and the colour space come through
    // unchanged.
    EXPECT_EQ(Gains(review.adj()), (std::vector<double>{0.5, 1, 1}));
    EXPECT_EQ(review.adj().m_ColorSpace, kColorSpaceSRGB);
    EXPECT_EQ(review.updates, 1);

    ShowJPEG();
    // Moves the chain away from neutral first, since a fresh one might already hold the values
    // expected after the reset.
    review.updateExposure(2.0);
    review.updateContrast(4.0);
    review.resetAdjustSettings();
    EXPECT_EQ(review.chain()._exposureValue, 0.0f);
    // Contrast and saturation are factors in the chain, so a slider at 0 corresponds to 1 there. A
    // chain filled with zeros would be wrong.
    EXPECT_EQ(review.chain()._contrastValue, 1.0f);
    EXPECT_EQ(review.chain()._saturationValue, 1.0f);
}

// --- Colour adjust and gray point ---

TEST_F(ReviewWindowAdjustmentTest, TheWheelSetsTheGainsAndTheWhitePoint)
{
    ShowRaw();
    review.mode() = 0;
    const FColorFloat gains{0.9, 1.0, 0.7};
    review.updateColorAdjust(&gains);
    EXPECT_EQ(review.mode(), 2);
    EXPECT_EQ(Gains(review.adj()), (std::vector<double>{0.9, 1.0, 0.7}));
    EXPECT_FLOAT_EQ(review.chain()._whitePointColor.Blue(), 0.7f);
    // The update runs with the gray-point flag raised, although the colour came from the wheel and
    // not from a click in the picture.
    EXPECT_EQ(review.grayPointFlags, std::vector<bool>{true});

    const FColorFloat drag{1.0, 0.8, 1.0};
    // A drag on the wheel takes the same path as the final value: it sets the gains and asks for
    // an update each time.
    review.updateColorAdjustInDrag(&drag);
    EXPECT_EQ(Gains(review.adj()), (std::vector<double>{1.0, 0.8, 1.0}));

    review.clearGrayPoint();
    EXPECT_EQ(Gains(review.adj()), (std::vector<double>{1, 1, 1}));
    EXPECT_FLOAT_EQ(review.chain()._whitePointColor.Green(), 1.0f);
    // Three changes of colour gave three updates, and clearing the point counts as one of them.
    EXPECT_EQ(review.grayPointFlags, (std::vector<bool>{true, true, true}));

    // The panel's button turns the gray-point mode on and off.
    FNotificationCenter::Default().Post(kNote_EditPanelGrayPointButtonStateChanged, nullptr,
                                        {{kInfo_grayPointButtonState, std::int64_t{1}}});
    // The window is reached through the notification alone; the test calls no handler. The mode
    // follows the button's state and does not toggle, so a repeated 1 would not switch it off.
    EXPECT_TRUE(review.isGrayPointMode());
    FNotificationCenter::Default().Post(kNote_EditPanelGrayPointButtonStateChanged, nullptr,
                                        {{kInfo_grayPointButtonState, std::int64_t{0}}});
    EXPECT_FALSE(review.isGrayPointMode());
}

TEST_F(ReviewWindowAdjustmentTest, ARawGrayPointAsksTheEngineAndRetriesOnceAfterAFailure)
{
    ShowRaw();
    // The request takes its size from the view's full image size, which has to be set because no
    // picture is opened.
    review._imageView->setOriginalImageSize(FSizeF{320.0, 240.0});
    review.adj() = Values(0.5, 0, 0, 0, 0, 0, 0.25, {1, 1, 1}, kColorSpaceSRGB);
    review.adjNoise() = {0.2, 0.8};
    lvtest::RequestScript balance;
    balance.colorAdjust = FColorFloat{0.95, 1.0, 0.85};
    managers.Script(FIPManagerRequest::kRequestGrayBalance, balance);
    ComboNotes combo;
    main.calls.clear();

    // One request; success: custom mode, the panel's wheel, an update.
    review.updateGrayPoint(FPointF{100.9, 50.2});
    ASSERT_EQ(Requests(FIPManagerRequest::kRequestGrayBalance), 1);
    EXPECT_EQ(review.mode(), 2);
    EXPECT_EQ(Gains(review.adj()), (std::vector<double>{0.95, 1.0, 0.85}));
    // The panel first moves to custom mode and then shows the new gains on its wheel.
    EXPECT_EQ(main.calls, (std::vector<std::string>{"setAdjustModeOnEditPanel 2", "updateColorAdjustOnEditPanel"}));
    EXPECT_EQ(review.grayPointFlags, std::vector<bool>{true});
    // Gains picked by hand no longer match a named setting, so the settings box goes back to its
    // untitled text.
    EXPECT_EQ(combo.seen, std::vector<std::string>{"SettingComboBoxSetTitleUnTitled"});

    // A failure arms one retry; a second failure only moves the point.
    lvtest::RequestScript failing;
    failing.endState = FAsync::kStateFailed;
    managers.Script(FIPManagerRequest::kRequestGrayBalance, failing);
    review.updateGrayPoint(FPointF{10, 10});
    ASSERT_TRUE(review.grayRetryTimer());
    // Kept as a bare address to show that the second failure leaves the armed timer in place.
    // Starting it again would push the retry further away with every click.
    const FModeTimer* armed = review.grayRetryTimer().get();
    EXPECT_EQ(armed->TimeInterval(), ReviewWindowController::kGrayPointRetrySeconds);
    review.updateGrayPoint(FPointF{20.5, 30.5});
    EXPECT_EQ(review.grayRetryTimer().get(), armed);
    // The retry will use the latest point, not the one whose failure armed the timer.
    EXPECT_EQ(review.grayRetryPoint().x, 20.5);
    // Still the update of the first, successful click: failures change nothing on screen.
    EXPECT_EQ(review.updates, 1);

    // The retry asks again with the last point; failing, it arms nothing.
    clock.Advance(0.5);
    // Four requests in all: the success, the two failed clicks and the one retry. The retry fails
    // as well and must not arm another, or a broken file would be asked for without end.
    EXPECT_EQ(Requests(FIPManagerRequest::kRequestGrayBalance), 4);
    EXPECT_FALSE(review.grayRetryTimer());
    clock.Advance(2.0);
    EXPECT_EQ(Requests(FIPManagerRequest::kRequestGrayBalance), 4);

    // A retry that succeeds applies the gains; the wheel stops a retry.
    review.updateGrayPoint(FPointF{5, 5});
    ASSERT_TRUE(review.grayRetryTimer());
    // The script is exchanged while the timer runs, so the click fails and its retry succeeds.
    managers.Script(FIPManagerRequest::kRequestGrayBalance, balance);
    clock.Advance(0.5);
    EXPECT_FALSE(review.grayRetryTimer());
    EXPECT_EQ(review.updates, 2);
    managers.Script(FIPManagerRequest::kRequestGrayBalance, failing);
    review.updateGrayPoint(FPointF{5, 5});
    const FColorFloat gains{1, 1, 1};
    // A colour chosen on the wheel is newer than the pending retry. Were the retry left armed, it
    // could overwrite that choice half a second later.
    review.updateColorAdjust(&gains);
    EXPECT_FALSE(review.grayRetryTimer());

    // Under 100 pixels a side nothing is asked or posted.
    const int asked = Requests(FIPManagerRequest::kRequestGrayBalance);
    combo.seen.clear();
    // 99 is one below the limit, and one short side is enough even though the other has 240
    // pixels.
    review.setImageSize(99, 240);
    review.updateGrayPoint(FPointF{5, 5});
    EXPECT_EQ(Requests(FIPManagerRequest::kRequestGrayBalance), asked);
    EXPECT_TRUE(combo.seen.empty());
}

// The fields of the gray-balance request, as the manager saw them.
TEST_F(ReviewWindowAdjustmentTest, TheGrayBalanceRequestCarriesTheWorkingSetAndTheTruncatedPoint)
{
    ShowRaw();
    // The fractions are there to be cut off: the request works in whole pixels, and 320.7 × 240.2
    // becomes 320 × 240 for both the output size and the crop.
    review._imageView->setOriginalImageSize(FSizeF{320.7, 240.2});
    review.adj() = Values(0.5, 0.1, 0.2, 0.3, 0.4, 0.6, 0.25, {0.9, 1, 1}, kColorSpaceSRGB);
    review.adjNoise() = {0.2, 0.8};
    // Holds copies of the request's numbers, because the checks run after the request has been
    // handled.
    struct Fields
    {
        int mode, format, w, h, x, y, space;
        FRect crop;
        double exposure, retinex, red, chroma, luma;
    } fields{};
    lvtest::RequestScript balance;
    // The script calls this with the request as the manager received it. It copies the fields out
    // and returns no image, since a gray balance answers with gains and not with pixels.
    balance.result = [&fields](const FIPManagerRequest& r) -> FIPMImage* {
        fields = {int(r.m_eSettingMode), int(r.m_eOutputFormat), r.m_OutputSize.m_h, r.m_OutputSize.m_v,
                  r.m_GrayPoint.m_x, r.m_GrayPoint.m_y, int(r.m_ColorSpace), r.m_CropRect, r.m_fExposure,
                  r.m_fRetinex, r.m_cfColorAdjust.R, r.m_fChromaNoise, r.m_fLumaNoise};
        return nullptr;
    };
    managers.Script(FIPManagerRequest::kRequestGrayBalance, balance);
    review.updateGrayPoint(FPointF{100.9, 50.2});
    EXPECT_EQ(fields.mode, FIPManagerRequest::kSettingModeCustom);
    EXPECT_EQ(fields.format, FIPManagerRequest::kDisplay);
    EXPECT_EQ(fields.w, 320);
    EXPECT_EQ(fields.h, 240);
    EXPECT_EQ(fields.crop.right, 320);
    EXPECT_EQ(fields.crop.bottom, 240);
    // 100.9 becomes 100 and not 101: the point is truncated, so it names the pixel it lies in and
    // can't be rounded past the last column.
    EXPECT_EQ(fields.x, 100);
    EXPECT_EQ(fields.y, 50);
    EXPECT_EQ(fields.space, kColorSpaceSRGB);
    EXPECT_EQ(fields.exposure, 0.5);
    EXPECT_EQ(fields.retinex, 0.25);
    EXPECT_EQ(fields.red, 0.9);
    EXPECT_EQ(fields.chroma, 0.2);
    EXPECT_EQ(fields.luma, 0.8);
}

TEST_F(ReviewWindowAdjustmentTest, AJPEGGrayPointTakesThePixelsGainsAndANullColourChangesNothing)
{
    ShowJPEG();
    review.mode() = 0;
    // No picture in the view: no colour, nothing changes.
    review.updateGrayPoint(FPointF{10, 10});
    // Without a colour the click is dropped before the mode changes, so the window is not left in
    // custom mode with nothing adjusted.
    EXPECT_EQ(review.mode(), 0);
    EXPECT_EQ(review.updates, 0);

    std::vector<std::uint8_t> pixels(120 * 120 * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3)
    {
        pixels[i] = 200;
        pixels[i + 1] = 100;
        pixels[i + 2] = 50;
    }
    review._imageView->setJTImage(
        FFilterImage::FromPixels8(120, 120, 3, pixels.data(), 360, FImagingColorSpace::SRGB()), true, true);
    // Asks the view for the same pixel that the click will use. The test then checks that the
    // window takes over those gains, whatever their exact values are.
    const std::optional<std::array<double, 3>> color = review._imageView->colorOnJTImageAtPoint(FPointF{10, 10});
    ASSERT_TRUE(color);
    review.updateGrayPoint(FPointF{10, 10});
    EXPECT_EQ(review.mode(), 2);
    EXPECT_EQ(Gains(review.adj()), (std::vector<double>{(*color)[0], (*color)[1], (*color)[2]}));
    EXPECT_FLOAT_EQ(review.chain()._whitePointColor.Red(), static_cast<float>((*color)[0]));
    // The list was not cleared in between, so it also shows that the first click, without a
    // colour, told the panel nothing.
    EXPECT_EQ(main.calls, (std::vector<std::string>{"setAdjustModeOnEditPanel 2", "updateColorAdjustOnEditPanel"}));
    // A JPEG's gains come from the pixel in the view, so the engine is not involved.
    EXPECT_EQ(Requests(FIPManagerRequest::kRequestGrayBalance), 0);
}

// --- Properties and defaults ---

TEST_F(ReviewWindowAdjustmentTest, TheFilesPropertiesFillTheFileAndWorkingSets)
{
    ShowRaw();
    // The mode is stored as a text. Both "Default" and "K7R" mean the file's own settings, and a
    // text that is not known falls back to mode 0 as well.
    const std::pair<const char*, int> modes[] = {{"Auto Setting Mode", 1},
                                                 {"Default Setting Mode", 0},
                                                 {"K7R Setting Mode", 0},
                                                 {"Custom Setting Mode", 2},
                                                 {"x", 0}};
    for (const auto& [text, mode] : modes)
    {
        FPropList props(nullptr, "ImageProps");
        props.SetStrPropValue(FUnicodeStr("rpSettingMode"), FUnicodeStr(text));
        review.extractAdjustSettingsFromPropList(props);
        EXPECT_EQ(review.mode(), mode) << text;
    }

    FPropList props(nullptr, "ImageProps");
    // The properties are texts, and some names differ from the fields they fill: rpShadow goes to
    // blackness and rpFillFlash to retinex. Keys left out are meant to be missing, to show their
    // default values.
    props.SetStrPropValue(FUnicodeStr("rpExposureCompensation"), FUnicodeStr("1.5"));
    props.SetStrPropValue(FUnicodeStr("rpShadow"), FUnicodeStr("-0.25"));
    props.SetStrPropValue(FUnicodeStr("rpFillFlash"), FUnicodeStr("3"));
    props.SetStrPropValue(FUnicodeStr("rpColorAdjust"), FUnicodeStr("12M+29Y"));
    props.SetStrPropValue(FUnicodeStr("rpLumaNoise"), FUnicodeStr("0.9"));
    review.retrieveK7RSettingsFromProp(props);
    EXPECT_EQ(Seven(review.file()), (std::vector<double>{1.5, -0.25, 0, 0, 0, 0, 3}));
    EXPECT_DOUBLE_EQ(review.file().m_cfColorAdjust.R, 1.0);
    // "12M+29Y" gives filter densities in hundredths. Magenta lowers green to 10^-0.12, about
    // 0.76, and yellow lowers blue to 10^-0.29, about 0.51. Cyan is not named, so red stays at 1.
    EXPECT_NEAR(review.file().m_cfColorAdjust.G, std::pow(10.0, -0.12), 1e-12);
    EXPECT_NEAR(review.file().m_cfColorAdjust.B, std::pow(10.0, -0.29), 1e-12);
    EXPECT_EQ(review.file().m_ColorSpace, kColorSpaceAppleRGB) << "missing";
    // The chroma key is missing and reads 0.5, while the luma key beside it is taken as stored.
    // Each noise value falls back on its own.
    EXPECT_EQ(review.fileNoise().m_fChroma, 0.5);
    EXPECT_EQ(review.fileNoise().m_fLuma, 0.9);
    props.SetStrPropValue(FUnicodeStr("rpColorSpace"), FUnicodeStr("0"));
    review.retrieveK7RSettingsFromProp(props);
    EXPECT_EQ(review.file().m_ColorSpace, kColorSpaceAppleRGB) << "a stored 0";
    props.SetStrPropValue(FUnicodeStr("rpColorSpace"), FUnicodeStr("2"));
    review.retrieveK7RSettingsFromProp(props);
    EXPECT_EQ(review.file().m_ColorSpace, kColorSpaceSRGB);

    // The working set: the same keys, both noise sets, the raw controls
    // shown and the panel told.
    review._JPEGImage->setHidden(false);
    // Both controls are put into the wrong state first, so that the checks below see them being
    // changed.
    review._k7rButton->setHidden(true);
    main.calls.clear();
    review.extractAdjustSettingsFromPropList(props);
    // One reading fills the file set and the working set alike, so a newly opened raw picture
    // starts without any difference between the two.
    EXPECT_EQ(Seven(review.adj()), Seven(review.file()));
    EXPECT_EQ(review.adj().m_ColorSpace, kColorSpaceSRGB);
    EXPECT_EQ(review.adjNoise().m_fLuma, 0.9);
    EXPECT_EQ(review.fileNoise().m_fLuma, 0.9);
    EXPECT_TRUE(review._JPEGImage->isHidden());
    EXPECT_FALSE(review._k7rButton->isHidden());
    // The 0 is the mode: this list has no rpSettingMode, and a missing text counts as the file's
    // own settings.
    EXPECT_EQ(main.calls, std::vector<std::string>{"setAdjustSettingsToEditPanel settings 0"});
    EXPECT_EQ(main.lastSettings.m_fExposure, 1.5);

    // Missing keys: zeros, neutral gains, noise 0.5.
    FPropList bare(nullptr, "ImageProps");
    review.retrieveK7RSettingsFromProp(bare);
    EXPECT_EQ(Seven(review.file()), Seven(Values(0, 0, 0, 0, 0, 0, 0)));
    EXPECT_EQ(Gains(review.file()), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(review.fileNoise().m_fLuma, 0.5);
}

TEST_F(ReviewWindowAdjustmentTest, TheDefaultsKeepOneFamilyPerKindOfFile)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    // Seven different values and three different gains, so a value stored under a neighbour's key
    // would come back in the wrong field.
    review.custom() = Values(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, {0.9, 0.8, 0.7}, kColorSpaceSRGB);
    review.customNoise() = {0.25, 0.75};
    review.mode() = 2;
    // Saving goes by the kind of picture last processed and not by the one shown; no file is shown
    // at this point. Reading back, further down, goes by the shown file.
    review.wasRaw() = true;
    review.saveAdjustSettingsToDefaults();
    EXPECT_EQ(defaults.GetInteger(kDefault_K7RAdjustmentMode), 2);
    EXPECT_FLOAT_EQ(static_cast<float>(defaults.GetDouble(kDefault_K7RCustomRetinex)), 0.7f);
    EXPECT_FLOAT_EQ(static_cast<float>(defaults.GetDouble(kDefault_K7RCustomColorAdjustB)), 0.7f);
    EXPECT_EQ(defaults.GetInteger(kDefault_K7RCustomColorSpace), kColorSpaceSRGB);
    EXPECT_FLOAT_EQ(static_cast<float>(defaults.GetDouble(kDefault_K7RCustomLumaNoise)), 0.75f);
    // The other family is not touched, so the mode last used for JPEGs survives work on a raw
    // file.
    EXPECT_FALSE(defaults.Has(kDefault_JTAdjustmentMode));
    // Narrowed to floats.
    EXPECT_EQ(defaults.GetDouble(kDefault_K7RCustomExposure), static_cast<double>(0.1f));

    // The JPEG/TIFF family has no fill light and no noise.
    review.wasRaw() = false;
    review.mode() = 1;
    review.saveAdjustSettingsToDefaults();
    EXPECT_EQ(defaults.GetInteger(kDefault_JTAdjustmentMode), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(defaults.GetDouble(kDefault_JTCustomSharpness)), 0.6f);
    // The raw family still holds the 2 from the first save, though the window has since saved mode
    // 1.
    EXPECT_EQ(defaults.GetInteger(kDefault_K7RAdjustmentMode), 2);

    // Read back by the shown file's kind.
    ShowRaw();
    // Empties the sets, so that whatever they hold after the call must have come from the
    // defaults.
    review.custom() = FIPSettings();
    review.customNoise() = {};
    review.retrieveAdjustSettingsFromDefaults();
    EXPECT_EQ(review.mode(), 2);
    EXPECT_FLOAT_EQ(static_cast<float>(review.custom().m_fRetinex), 0.7f);
    EXPECT_FLOAT_EQ(static_cast<float>(review.customNoise().m_fChroma), 0.25f);
    EXPECT_EQ(review.custom().m_ColorSpace, kColorSpaceSRGB);
    ShowJPEG();
    // A mark of the test's own, which a read of the JPEG family must leave in place because that
    // family has no key for the fill light.
    review.custom().m_fRetinex = 0.33;
    review.retrieveAdjustSettingsFromDefaults();
    EXPECT_EQ(review.mode(), 1);
    EXPECT_EQ(review.custom().m_fRetinex, 0.33) << "the JPEG family leaves the fill light";

    // Three zero gains read neutral; one zero gain stays.
    for (const char* key : {kDefault_JTCustomColorAdjustR, kDefault_JTCustomColorAdjustG, kDefault_JTCustomColorAdjustB})
        defaults.SetDouble(key, 0.0);
    review.retrieveAdjustSettingsFromDefaults();
    // Gains of 0, 0, 0 would turn the picture black, and they are also what reading missing keys
    // gives, so they are replaced by 1, 1, 1.
    EXPECT_EQ(Gains(review.custom()), (std::vector<double>{1, 1, 1}));
    defaults.SetDouble(kDefault_JTCustomColorAdjustR, 0.5);
    defaults.SetDouble(kDefault_JTCustomColorAdjustG, 0.5);
    review.retrieveAdjustSettingsFromDefaults();
    // The replacement looks at the three gains together. With two of them at 0.5 the third keeps
    // its 0.
    EXPECT_EQ(Gains(review.custom()), (std::vector<double>{0.5, 0.5, 0}));
    // Nothing stored at all: neutral gains, mode 0.
    lvtest::ClearDefaults();
    review.retrieveAdjustSettingsFromDefaults();
    EXPECT_EQ(review.mode(), 0);
    // With nothing stored the window starts in the file's mode with neutral gains, which is the
    // state of a first run.
    EXPECT_EQ(Gains(review.custom()), (std::vector<double>{1, 1, 1}));
}

// --- Named settings ---

TEST_F(ReviewWindowAdjustmentTest, TheSettingsBoxListsTheNamedSettingsAndPostsTheTitle)
{
    ShowRaw();
    ComboNotes notes;
    FUserDefaults& defaults = FUserDefaults::Standard();

    // Without a list: the untitled text, nothing posted.
    review.initSettingComboBox();
    // An empty box still shows a text, so count and text have to be checked separately.
    EXPECT_EQ(review._settingComboBox->count(), 0);
    EXPECT_EQ(review._settingComboBox->currentText(), QString::fromStdU16String(FLocalizedString::Get("InitialCustomSettingName")));
    EXPECT_TRUE(notes.seen.empty());

    SettingEntryList list;
    const FIPSettings studio = Values(1, 0, 0, 0, 0, 0, 0);
    // The entry is added without a set of values of its own. The third argument is a key and
    // differs from the name that the box shows.
    list.AddEntry(FUnicodeStr("Default"), nullptr, FUnicodeStr("Custom0"));
    list.AddEntry(FUnicodeStr("Studio"), &studio, FUnicodeStr("Custom1"));
    // The main window keeps a plain pointer to this local list. The last line of the test takes it
    // back, since the fixture lives longer than the list.
    main.settings = &list;
    defaults.SetText(kDefault_EditPanelSettingName, u"");
    review.initSettingComboBox();
    // The box is filled anew at each call and follows the order of the list, so an entry's index
    // is its place in the list.
    EXPECT_EQ(review._settingComboBox->count(), 2);
    EXPECT_EQ(review._settingComboBox->itemText(1), "Studio");
    EXPECT_EQ(notes.seen, std::vector<std::string>{"SettingComboBoxSetTitleUnTitled"});

    notes.seen.clear();
    defaults.SetText(kDefault_EditPanelSettingName, u"Studio");
    review.initSettingComboBox();
    EXPECT_EQ(notes.seen, std::vector<std::string>{"SettingComboBoxSetTitleNotification Studio"});
    // The text is not set directly: the window posts the title and receives its own notification.
    // Other settings boxes that listen get the same title in this way.
    EXPECT_EQ(review._settingComboBox->currentText(), "Studio") << "the window heard its own title";

    // Choosing an entry: custom mode, the panel's values, the name kept,
    // the panel told the index.
    review.mode() = 0;
    main.calls.clear();
    // Moving the index is not what applies the entry; the handler is called by hand on the next
    // line. The single update counted below shows that the two do not add up.
    review._settingComboBox->setCurrentIndex(0);
    review.settingComboChanged(review._settingComboBox);
    EXPECT_EQ(review.mode(), 2);
    // The values are fetched by name, while the panel's own box is set by index. Both refer to the
    // same list, so its order has to be the same on both sides.
    EXPECT_EQ(main.calls, (std::vector<std::string>{"getSettings Default", "selectNamedSettingsByIndex 0"}));
    EXPECT_EQ(defaults.GetText(kDefault_EditPanelSettingName), u"Default");
    EXPECT_EQ(review.updates, 1);

    FNotificationCenter::Default().Post(kNote_SettingComboBoxSetTitleUnTitled, nullptr);
    EXPECT_EQ(review._settingComboBox->currentText(), QString::fromStdU16String(FLocalizedString::Get("InitialCustomSettingName")));
    // The way back from the panel: it selects the entry in this window's box and takes the place
    // of the untitled text.
    review.selectNamedSettingsByIndex(1);
    EXPECT_EQ(review._settingComboBox->currentText(), "Studio");

    main.calls.clear();
    review.saveSetting(nullptr);
    // Saving is left to the panel, which holds the values; the window just passes the command on.
    EXPECT_EQ(main.calls, std::vector<std::string>{"saveSettingOnEditPanel"});
    // Takes back the pointer to the local list before the list is destroyed at the end of the
    // test.
    main.settings = nullptr;
}
} // namespace review_window_adjustment_tests
