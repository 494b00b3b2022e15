// The development state machine end to end on K7R fixtures: developed
// images and what is cached and loaded for them, the automatic settings,
// gray balance, illuminant and colour-mode lists, and the failures and
// refusals of the set-up, the loads and the stages.
#include "IPManager2.h"

#include "FCamdata.h"
#include "FException.h"
#include "FICacheObject.h"
#include "FIPEngine2.h"
#include "FIPMCommon.h"
#include "FIPMImage.h"
#include "FIPManagerRequest.h"
#include "FPropList.h"
#include "FStage2Process.h"
#include "GatedStorage.h"
#include "K7RCalibration.h"
#include "K7RScene.h"
#include "Support/AsyncText.h"
#include "Support/DevelopHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
constexpr double kTimeout = 60.0;

std::vector<std::string> Keys(const FPropList* list)
{
    std::vector<std::string> keys;
    for (const FPropPair* pair = list->m_pPropPairs; pair != nullptr; pair = pair->m_pNextPair)
    {
        keys.push_back(Ascii(pair->m_Key));
        EXPECT_TRUE(pair->m_Value.IsEmpty()) << keys.back();
    }
    return keys;
}

// A clock on which each reading is a second after the one before: every
// step of a slice outlasts the slice, as on a heavily loaded machine.
double SlowClock()
{
    static double now = 0.0;
    return now += 1.0;
}

class IPManager2Develop : public DevelopTest
{
protected:
    // Develops the request to its end; the final state.
    FAsync::State Develop(FIPManagerRequest& r, std::vector<double>* progress = nullptr)
    {
        m_Manager.Request(&r);
        EXPECT_TRUE(RunToCompletion(m_Manager, r, kTimeout, progress));
        EXPECT_FALSE(m_Manager.IsBusy());
        return r.m_Async.m_eState.load();
    }

    FIPEngine2& Engine() { return *dynamic_cast<FIPEngine2*>(m_Manager.GetEngine()); }

    IPManager2 m_Manager;
};
}  // namespace

TEST_F(IPManager2Develop, Type3DevelopsAndReportsItsProgress)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    std::vector<double> progress;
    {
        // Held at the start of stage 1, the request has passed the
        // calibration load.
        HeldStage stage1(Engine(), FIPERequest::kStage1);
        m_Manager.Request(&r);
        ASSERT_TRUE(IdleUntilEntered(m_Manager, stage1, kTimeout));
        m_Manager.Idle();
        progress.push_back(r.m_Async.m_fProgress.load());
        EXPECT_EQ(m_Manager.GetProcessState(), IPManager2::kWaitStage1);
        EXPECT_GE(progress.back(), 0.19);
        EXPECT_LE(progress.back(), 0.25);
    }
    ASSERT_TRUE(RunToCompletion(m_Manager, r, kTimeout, &progress));
    ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kFindImages);
    EXPECT_EQ(m_Manager.GetProcessState(), IPManager2::kIdle);
    ASSERT_NE(r.m_pResultImage, nullptr);
    const FPixmap* image = r.m_pResultImage->GetPixmapPtr();
    EXPECT_EQ(image->GetPixelType(), FPixelClass32ARGB::Type());
    EXPECT_EQ(image->GetCols(), 320);
    EXPECT_EQ(image->GetRows(), 240);
    EXPECT_EQ(r.m_OutputSize, (FSize{320, 240}));
    EXPECT_EQ(r.m_CropRect, (FRect{0, 0, 320, 240}));
    // The progress rises to 0.9, where the request ends.
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1], progress[i]) << i;
    EXPECT_DOUBLE_EQ(progress.back(), 0.9);

    // The picture: the clipped patch is brighter than the grey one, which is
    // neutral, and the shields are gone.
    const K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    const K7RScene scene(recipe);
    auto pixel = [&](const K7RScene::Rect& patch) {
        const int x = int((patch.left + patch.right) / 2 - recipe.shieldLeft);
        const int y = int((patch.top + patch.bottom) / 2 - recipe.shieldTop);
        return reinterpret_cast<const FPixelClass32ARGB*>(image->GetRow(y))[x];
    };
    const FPixelClass32ARGB grey = pixel(scene.Patch(K7RScene::kGreyPatch));
    const FPixelClass32ARGB white = pixel(scene.Patch(K7RScene::kClippedPatch));
    EXPECT_GT(white.G, grey.G + 20);
    EXPECT_NEAR(grey.R, grey.G, 12);
    EXPECT_NEAR(grey.B, grey.G, 12);

    EXPECT_EQ(Labels("-Stage1Out").size(), 0u);  // consumed by stage 2
    EXPECT_EQ(Labels("-Stage2Out-").size(), 1u);
    EXPECT_EQ(Labels("-Stage2RtnxOut-").size(), 1u);
    EXPECT_EQ(Labels("-Stage3-").size(), 1u);
    EXPECT_EQ(Labels("-Stage4-").size(), 1u);
}

TEST_F(IPManager2Develop, LaterRequestsStartAtTheFirstStageTheyChange)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    const std::vector<uint8_t> first = ResultBytes(r);

    // Only the exposure: the stage-3 results are found; the tone table and
    // stage 4 run again.
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    r.m_fExposure = 0.5;
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kLoadCamfile);
    EXPECT_EQ(m_Manager.GetNextState(), IPManager2::kMakeToneLUT);
    EXPECT_NE(ResultBytes(r), first);
    EXPECT_EQ(Labels("-Stage3-").size(), 1u);
    EXPECT_EQ(Labels("-Stage4-").size(), 2u);

    // The same request again ends inside Request, from the cached stage 4,
    // even where each step outlasts the slice.
    m_Manager.SetSliceClock(&SlowClock);
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    m_Manager.Request(&r);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kPackageFinal);
    ASSERT_TRUE(RunToCompletion(m_Manager, r, kTimeout));
    EXPECT_EQ(ResultBytes(r), first);

    // A new crop: stage 2 is found, stage 3 runs again. On the slow clock
    // Request's slice ends after the set-up; each later slice moves on.
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    r.m_CropRect = FRect{10, 20, 110, 220};
    m_Manager.Request(&r);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateWorking);
    EXPECT_EQ(m_Manager.GetProcessState(), IPManager2::kLoadCamfile);
    ASSERT_TRUE(RunToCompletion(m_Manager, r, kTimeout));
    ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kStage3);
    EXPECT_EQ(r.m_pResultImage->GetPixmapPtr()->GetCols(), 100);
    EXPECT_EQ(r.m_pResultImage->GetPixmapPtr()->GetRows(), 200);
    EXPECT_EQ(Labels("-Stage2Out-").size(), 1u);
}

TEST_F(IPManager2Develop, LoadsOnlyTheImagesTheFileNeeds)
{
    struct Case
    {
        const char* recipe;
        std::vector<std::string> loads;
        FAsync::State state;
    };
    const Case cases[] = {
        {"F-darksub", {"Loading darksub...\n"}, FAsync::kStateDone},
        {"F-basic", {"Loading raw...\n", "Loading dark...\n"}, FAsync::kStateDone},
        // The bench raws carry their dark frame as a camera's raws do.
        {"F-bench-240x216", {"Loading raw...\n", "Loading dark...\n"}, FAsync::kStateDone},
        {"F-rawonly", {}, FAsync::kStateFailed},
    };
    for (const Case& c : cases)
    {
        FIPManagerRequest r;
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, MakeK7R(c.recipe));
        DebugCapture capture;
        EXPECT_EQ(Develop(r), c.state) << c.recipe << ": " << Text(r.m_Async);
        EXPECT_EQ(capture.LinesStartingWith("Loading"), c.loads) << c.recipe;
        if (c.state == FAsync::kStateFailed)
        {
            EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrDataNotAvailable);
            EXPECT_EQ(Text(r.m_Async), "Image does not contain: dark subtracted frame dark frame ");
        }
    }
}

TEST_F(IPManager2Develop, OutputSizeFitsTheImageAndTheCropMustLieInIt)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url, 400, 400);
    r.m_eOutputFormat = FIPManagerRequest::kRGB24;
    DebugCapture capture;
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(r.m_OutputSize, (FSize{400, 300}));
    EXPECT_EQ(r.m_CropRect, (FRect{0, 0, 400, 300}));
    EXPECT_EQ(capture.LinesStartingWith("Reduce number of Rows"),
              std::vector<std::string>{"Reduce number of Rows in m_pCurrentRequest from 400 to 300\n"});
    const FPixmap* image = r.m_pResultImage->GetPixmapPtr();
    EXPECT_EQ(image->GetPixelType(), FPixelClass24RGB::Type());
    EXPECT_EQ(image->GetRows(), 300);

    // A tall output keeps the height and narrows.
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url, 300, 600);
    r.m_eOutputFormat = FIPManagerRequest::kRGB48;
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(r.m_OutputSize, (FSize{300, 225}));
    EXPECT_EQ(r.m_pResultImage->GetPixmapPtr()->GetPixelType(), FPixelClass48RGB::Type());

    for (const FRect crop : {FRect{400, 0, 500, 100}, FRect{-5, 0, 100, 100}, FRect{0, 300, 100, 400},
                             FRect{50, 0, 50, 100}, FRect{0, 0, 0, 0}})
    {
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, url, 400, 400);
        r.m_CropRect = crop;
        EXPECT_EQ(Develop(r), FAsync::kStateFailed) << crop.left;
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
        EXPECT_EQ(Text(r.m_Async), "IPManager2::priStage3Process: Cropping rectangle out of bounds.");
    }
}

TEST_F(IPManager2Develop, Type3RefusesSettingsTheLaterStagesCannotUse)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    struct Case
    {
        int colourSpace, format, cols, rows;
        const char* text;
    };
    const Case cases[] = {
        {13, 1, 320, 240, IPManager2::kColorSpaceText},   {-1, 1, 320, 240, IPManager2::kColorSpaceText},
        {8, 0, 320, 240, IPManager2::kOutputFormatText},  {8, 4, 320, 240, IPManager2::kOutputFormatText},
        {8, 1, 0, 240, IPManager2::kOutputSizeText},      {8, 1, 320, 32768, IPManager2::kOutputSizeText},
        {8, 1, -320, 240, IPManager2::kOutputSizeText},
    };
    for (const Case& c : cases)
    {
        FIPManagerRequest r;
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, url, c.cols, c.rows);
        r.m_ColorSpace = static_cast<FColorSpace>(c.colourSpace);
        r.m_eOutputFormat = static_cast<FIPManagerRequest::OutputFormat>(c.format);
        m_Manager.Request(&r);
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed) << c.text;
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
        EXPECT_EQ(Text(r.m_Async), c.text);
        EXPECT_FALSE(m_Manager.IsBusy());
    }
    // The automatic settings read none of them.
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestAutoSettings, url);
    r.m_ColorSpace = static_cast<FColorSpace>(40);
    EXPECT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
}

TEST_F(IPManager2Develop, ASecondRequestWhileOneIsCurrentIsRefused)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    HeldStage stage1(Engine(), FIPERequest::kStage1);
    FIPManagerRequest first;
    MakeRequest(first, FIPManagerRequest::kRequestDevelop, url);
    m_Manager.Request(&first);
    ASSERT_TRUE(IdleUntilEntered(m_Manager, stage1, kTimeout));
    for (const FIPManagerRequest::RequestType type :
         {FIPManagerRequest::kRequestDevelop, FIPManagerRequest::kRequestProperties})
    {
        FIPManagerRequest second;
        MakeRequest(second, type, url);
        m_Manager.Request(&second);
        EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateFailed);
        EXPECT_EQ(second.m_Async.m_eError.load(), FAsync::kErrBusy);
        EXPECT_EQ(Text(second.m_Async), "IPManager2 is busy.");
    }
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateWorking);
    stage1.Release();
    ASSERT_TRUE(RunToCompletion(m_Manager, first, kTimeout));
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateDone) << Text(first.m_Async);
}

TEST_F(IPManager2Develop, ExternalCalibrationFiles)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    K7RCalibration::WriteFile(K7RRecipe::ByName("F-basic"), Native("x.cam"));
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    const std::vector<uint8_t> inside = ResultBytes(r);

    // The same calibration from a file of its own: the same picture under
    // labels of their own, from stage 1 on.
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    r.m_usCamfileURL = URL("x.cam");
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kFindImages);
    EXPECT_EQ(ResultBytes(r), inside);
    std::string withFile = Ascii(URL("x.cam"));
    withFile.insert(withFile.begin(), '-');
    withFile += "-Stage2Out-";
    const std::vector<std::string> stage2 = Labels("-Stage2Out-");
    ASSERT_EQ(stage2.size(), 2u);
    EXPECT_EQ(std::count_if(stage2.begin(), stage2.end(),
                            [&](const std::string& label) { return label.find(withFile) != std::string::npos; }),
              1);

    // Missing, too large, unreadable (a file-space exception in the slice).
    struct Case
    {
        FUnicodeStr camfile;
        FAsync::ErrorCode error;
        std::string text;
    };
    K7RCalibration::WriteFile(K7RRecipe::ByName("F-basic"), Native("big.cam"));
    std::filesystem::resize_file(Native("big.cam"), 64u * 1024u * 1024u + 1u);
    K7RCalibration::WriteFile(K7RRecipe::ByName("F-basic"), Native("y.cam"));
    const Case cases[] = {
        {URL("none.cam"), FAsync::kErrFileNotFound, "FIPManager::priLoadCamfile: external camfile not found."},
        {URL("big.cam"), FAsync::kErrFileReadError, "FIPManager::priLoadCamfile: external camfile too large."},
        {GatedURL(URL("y.cam")), FAsync::kErrFile,
         "IPManager2::priProcessIdle: caught FExceptionFileIO(File read failed, gated: read failed)!"},
    };
    ReadGateOpener opener;
    ReadGate::FailReads(true);
    for (const Case& c : cases)
    {
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
        r.m_usCamfileURL = c.camfile;
        EXPECT_EQ(Develop(r), FAsync::kStateFailed) << c.text;
        EXPECT_EQ(r.m_Async.m_eError.load(), c.error);
        EXPECT_EQ(Text(r.m_Async), c.text);
    }
}

TEST_F(IPManager2Develop, AWhiteBalanceOverrideNamesItsOwnStage2Result)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    r.m_usWBDesc = "Tungsten";
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    r.m_cfWBGains = FColorFloat{1.0, 0.5, 2.0};
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    // A green gain of 0 is no override: the label of the first request.
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    r.m_cfWBGains = FColorFloat{1.0, 0.0, 2.0};
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kPackageFinal);

    std::vector<std::string> labels = Labels("-Stage2Out-");
    ASSERT_EQ(labels.size(), 3u);
    std::sort(labels.begin(), labels.end());
    EXPECT_NE(labels[0].find("-Stage2Out-DaylightStandard-,0.5,0.5"), std::string::npos) << labels[0];
    EXPECT_EQ(labels[0].find(",WB="), std::string::npos) << labels[0];
    EXPECT_NE(labels[1].find("-Stage2Out-DaylightStandard-,0.5,0.5,WB=,1,0.5,2"), std::string::npos) << labels[1];
    EXPECT_NE(labels[2].find("-Stage2Out-DaylightStandard-,0.5,0.5,WB=Tungsten,-1,-1,-1"), std::string::npos)
        << labels[2];
}

TEST_F(IPManager2Develop, LabelsTakeTheSettingsAsTheStagesUseThem)
{
    // An "ISO" of 0 or less counts as 100; settings that are not numbers
    // count as the stages take them.
    for (const char* iso : {"0", "-5", "100"})
    {
        K7RRecipe recipe = K7RRecipe::ByName("F-basic");
        recipe.SetProperty("ISO", iso);
        const FUnicodeStr url = MakeK7R(recipe, std::string("iso") + iso + ".k7r");
        FIPManagerRequest r;
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
        r.m_fExposure = 7.0;
        r.m_fSharpness = std::numeric_limits<double>::quiet_NaN();
        r.m_fRetinex = -3.0;
        ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    }
    const std::vector<std::string> labels = Labels("-Stage4-");
    ASSERT_EQ(labels.size(), 3u);
    for (const std::string& label : labels)
        EXPECT_NE(label.find("-Stage4-DaylightStandard-,0.5,0.5,0x0,320x240,320x240,0,0,0,2,0,1,1,1,100Standard"
                             "TORVA KR24-PipeFlags-0-,4,1,-2-PipeFlags-0-,0,0"),
                  std::string::npos)
            << label;
}

TEST_F(IPManager2Develop, AStage2ThatDidNotEndIsRunAgainFromStage1)
{
    // The reference: an uncancelled run of another file of the recipe.
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, MakeK7R(K7RRecipe::ByName("F-basic"), "reference.k7r"));
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    const std::vector<uint8_t> reference = ResultBytes(r);

    const FUnicodeStr url = MakeK7R("F-basic");
    {
        HeldStage stage2(Engine(), FIPERequest::kStage2, true);
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
        m_Manager.Request(&r);
        ASSERT_TRUE(IdleUntilEntered(m_Manager, stage2, kTimeout));
        r.m_Async.m_bCancel.store(true);
        ASSERT_TRUE(RunToCompletion(m_Manager, r, kTimeout));
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateCancelled);
        Engine().SetProcedure(FIPERequest::kStage2, {});
    }
    EXPECT_TRUE(Labels("-Stage1Out", "F-basic.k7r").empty());
    EXPECT_TRUE(Labels("-Stage2", "F-basic.k7r").empty());

    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kFindImages);
    EXPECT_EQ(ResultBytes(r), reference);
    EXPECT_EQ(Labels("-Stage2Out-", "F-basic.k7r").size(), 1u);
}

TEST_F(IPManager2Develop, AStage1ThatDidNotEndGoesOnWhereItStopped)
{
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, MakeK7R(K7RRecipe::ByName("F-basic"), "reference.k7r"));
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    const std::vector<uint8_t> reference = ResultBytes(r);

    const FUnicodeStr url = MakeK7R("F-basic");
    {
        HeldStage stage1(Engine(), FIPERequest::kStage1, true);
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
        m_Manager.Request(&r);
        ASSERT_TRUE(IdleUntilEntered(m_Manager, stage1, kTimeout));
        r.m_Async.m_bCancel.store(true);
        ASSERT_TRUE(RunToCompletion(m_Manager, r, kTimeout));
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateCancelled);
        Engine().SetProcedure(FIPERequest::kStage1, {});
    }
    // The stage-1 block keeps its label and the rows done.
    EXPECT_EQ(Labels("-Stage1Out", "F-basic.k7r").size(), 1u);
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(ResultBytes(r), reference);
}

TEST_F(IPManager2Develop, AutomaticSettings)
{
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    const FUnicodeStr plain = MakeK7R(recipe, "plain.k7r");
    recipe.SetProperty("rpChromaNoise", "0.25");
    recipe.SetProperty("rpLumaNoise", "0.75");
    const FUnicodeStr stored = MakeK7R(recipe, "stored.k7r");

    // The automatic values are the stage's own: tenths within the slider
    // ranges, the same for the same pixels developed again (the stored noise
    // settings change the file but not its automatic values).
    const auto isTenth = [](double v, double limit) {
        return std::fabs(v) <= limit + 1e-9 && std::fabs(v * 10.0 - std::round(v * 10.0)) < 1e-6;
    };
    std::vector<double> first;
    for (const FUnicodeStr& url : {plain, stored})
    {
        FIPManagerRequest r;
        MakeRequest(r, FIPManagerRequest::kRequestAutoSettings, url);
        r.m_fSharpness = 0.7;
        r.m_fExposure = 1.5;
        r.m_fChromaNoise = 0.9;
        ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
        EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kFindImages);
        EXPECT_EQ(r.m_fSharpness, 0.7);
        const std::vector<double> values = {r.m_fExposure, r.m_fBlackness, r.m_fContrast, r.m_fHighlight,
                                            r.m_fSaturation, r.m_fRetinex};
        for (std::size_t i = 0; i + 1 < values.size(); ++i)
            EXPECT_TRUE(isTenth(values[i], 1.5)) << i << " " << values[i];
        EXPECT_NE(r.m_fExposure, 1.5);
        if (first.empty())
            first = values;
        else
            EXPECT_EQ(values, first);
        EXPECT_EQ(r.m_cfColorAdjust, (FColorFloat{1.0, 1.0, 1.0}));
        EXPECT_EQ(r.m_fChromaNoise, url == plain ? 0.5 : 0.25);
        EXPECT_EQ(r.m_fLumaNoise, url == plain ? 0.5 : 0.75);
        EXPECT_EQ(r.m_pResultImage, nullptr);
    }
    EXPECT_TRUE(Labels("-Stage3").empty());
    EXPECT_TRUE(Labels("-Stage4-").empty());

    // From the cached stage 2 the request starts where the progress figure
    // is complete: the calibration load's own fraction is reported.
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestAutoSettings, plain);
    r.m_fChromaNoise = 0.9;  // the noise settings of the first request name its stage 2
    std::vector<double> progress;
    ASSERT_EQ(Develop(r, &progress), FAsync::kStateDone);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kCompleteAutoAdjust);
    for (double p : progress)
        EXPECT_TRUE(p >= 0.0 && p <= 1.0) << p;
}

TEST_F(IPManager2Develop, GrayBalance)
{
    const K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    const FUnicodeStr url = MakeK7R("F-basic");
    const K7RScene scene(recipe);
    const K7RScene::Rect grey = scene.Patch(K7RScene::kGreyPatch);
    const FPoint centre{int((grey.left + grey.right) / 2 - recipe.shieldLeft),
                        int((grey.top + grey.bottom) / 2 - recipe.shieldTop)};

    // A type-3 result of the gray balance's own size and settings does not
    // answer it.
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url, 100, 100);
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);

    MakeRequest(r, FIPManagerRequest::kRequestGrayBalance, url);
    r.m_eOutputFormat = FIPManagerRequest::kDisplay;
    r.m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
    r.m_GrayPoint = centre;
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kCompleteGrayBalance);
    EXPECT_EQ(r.m_pResultImage, nullptr);
    EXPECT_EQ(r.m_OutputSize, (FSize{100, 100}));
    EXPECT_EQ(r.m_CropRect, (FRect{0, 0, 100, 100}));
    EXPECT_NEAR(r.m_cfColorAdjust.R, 1.0, 0.05);
    EXPECT_NEAR(r.m_cfColorAdjust.G, 1.0, 0.05);
    EXPECT_NEAR(r.m_cfColorAdjust.B, 1.0, 0.05);
    EXPECT_NE(r.m_cfColorAdjust, (FColorFloat{1.0, 1.0, 1.0}));

    // A point outside the image has nothing to balance and leaves the gains.
    for (const FPoint point : {FPoint{10000, 10}, FPoint{10, -100}})
    {
        MakeRequest(r, FIPManagerRequest::kRequestGrayBalance, url);
        r.m_cfColorAdjust = FColorFloat{2.0, 2.0, 2.0};
        r.m_GrayPoint = point;
        EXPECT_EQ(Develop(r), FAsync::kStateFailed);
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
        EXPECT_EQ(Text(r.m_Async), IPManager2::kGrayRectangleText);
        EXPECT_EQ(r.m_cfColorAdjust, (FColorFloat{2.0, 2.0, 2.0}));
    }
}

TEST_F(IPManager2Develop, IlluminantAndColourModeLists)
{
    K7RRecipe customRecipe = K7RRecipe::ByName("F-lists");
    customRecipe.SetProperty("WB_DESC", "custom");
    struct Case
    {
        FUnicodeStr url;
        FIPManagerRequest::RequestType type;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {MakeK7R("F-lists"),
         FIPManagerRequest::kRequestIlluminants,
         {"Auto", "Daylight", "Cloudy", "Tungsten", "Fluorescent", "Flash"}},
        {MakeK7R("F-lists-noauto"),
         FIPManagerRequest::kRequestIlluminants,
         {"Daylight", "Cloudy", "Tungsten", "Fluorescent", "Flash"}},
        {MakeK7R(customRecipe, "custom.k7r"),
         FIPManagerRequest::kRequestIlluminants,
         {"Auto", "Daylight", "Cloudy", "Tungsten", "Fluorescent", "Flash", "Custom"}},
        {MakeK7R("F-basic"), FIPManagerRequest::kRequestIlluminants, {}},
        {MakeK7R("F-lists"), FIPManagerRequest::kRequestColorModes, {"Standard", "Neutral", "Vivid"}},
    };
    for (const Case& c : cases)
    {
        FIPManagerRequest r;
        MakeRequest(r, c.type, c.url);
        DebugCapture capture;
        ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
        EXPECT_EQ(Keys(r.m_pImageProps), c.keys) << Ascii(c.url);
        EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kLoadCamfile);
        EXPECT_TRUE(capture.LinesStartingWith("Loading").empty());  // only the calibration block

        FPropList::DeleteFPropList(r.m_pImageProps);
        MakeRequest(r, c.type, c.url);
        FPropList::DeleteFPropList(r.m_pImageProps);
        EXPECT_EQ(Develop(r), FAsync::kStateFailed);
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
        EXPECT_EQ(Text(r.m_Async), c.type == FIPManagerRequest::kRequestIlluminants
                                       ? IPManager2::kIlluminantsNullText
                                       : IPManager2::kColorModesNullText);
    }
}

TEST_F(IPManager2Develop, ABlockOfTheLabelWithAnotherHeaderIsReplaced)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    const std::vector<uint8_t> first = ResultBytes(r);
    const std::vector<std::string> labels = Labels("-Stage4-");
    ASSERT_EQ(labels.size(), 1u);

    // The result gives its label up to a block of another size, not valid.
    FUnicodeStr label(labels[0].c_str());
    FICacheObject* result = FICache::Create()->Alloc(label.GetUnicodeString(), 0);
    ASSERT_NE(result, nullptr);
    result->SetLabel(FUnicodeStr().GetUnicodeString());
    result->RemoveRef();
    r.Clear();
    FICacheObject* stranger = FIPMCommon::GetCacheImage(label, FPixelClass32ARGB::Type(), 10, 10);
    ASSERT_NE(stranger, nullptr);

    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kLoadCamfile);
    EXPECT_EQ(ResultBytes(r), first);
    EXPECT_TRUE(stranger->GetLabel().IsEmpty());
    EXPECT_EQ(FIPMCommon::GetImageBlock(stranger)->m_pPixmap->GetCols(), 10);
    stranger->RemoveRef();
}

TEST_F(IPManager2Develop, AnExceptionInASliceReleasesTheLocksAtOnce)
{
    // The stage-2 step holds its lock when it reads the missing ISO; the
    // warning it prints throws.
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    std::erase_if(recipe.properties, [](const auto& pair) { return pair.first == "ISO"; });
    const FUnicodeStr url = MakeK7R(recipe, "noiso.k7r");
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    {
        const FDebugPrintSink previous = SetDebugPrintSink([](const char* text) {
            if (std::string(text).find("warning ISO property") != std::string::npos)
                throw FExceptionPixmap("no ISO");
        });
        m_Manager.Request(&r);
        RunToCompletion(m_Manager, r, kTimeout);
        SetDebugPrintSink(previous);
    }
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(Text(r.m_Async), "IPManager2::priProcessIdle: caught FException(Pixmap exception, no ISO)!");
    EXPECT_FALSE(m_Manager.IsBusy());
    EXPECT_TRUE(Labels("-Stage2").empty());  // the unfinished stage-2 blocks are anonymous

    // Another manager develops the file: no lock is left held.
    IPManager2 other;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    other.Request(&r);
    ASSERT_TRUE(RunToCompletion(other, r, kTimeout));
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
}

TEST_F(IPManager2Develop, CleanUpWaitsForAStageStillOnTheEngine)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    HeldStage stage3(Engine(), FIPERequest::kStage3);
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    m_Manager.Request(&r);
    ASSERT_TRUE(IdleUntilEntered(m_Manager, stage3, kTimeout));

    // The cancel is passed on to the running stage; the message about it
    // throws.
    const FDebugPrintSink previous = SetDebugPrintSink([](const char* text) {
        if (std::string(text) == IPManager2::kCancelEngineText)
            throw FException("interrupted");
    });
    r.m_Async.m_bCancel.store(true);
    m_Manager.Idle();
    SetDebugPrintSink(previous);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_TRUE(m_Manager.IsBusy());
    FIPManagerRequest second;
    MakeRequest(second, FIPManagerRequest::kRequestDevelop, url);
    m_Manager.Request(&second);
    EXPECT_EQ(second.m_Async.m_eError.load(), FAsync::kErrBusy);
    EXPECT_EQ(Text(second.m_Async), "IPManager2 is busy.");

    stage3.Release();
    for (int i = 0; i < 1000 && m_Manager.IsBusy(); ++i)
        m_Manager.Idle();
    EXPECT_FALSE(m_Manager.IsBusy());
    EXPECT_TRUE(Labels("-Stage3").empty());
    MakeRequest(second, FIPManagerRequest::kRequestDevelop, url);
    ASSERT_EQ(Develop(second), FAsync::kStateDone) << Text(second.m_Async);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kStage3);
}

TEST_F(IPManager2Develop, ACacheTooSmallForAStageFailsWithItsText)
{
    // Room for the raw and dark images, not for the stage-1 result beside
    // them.
    const FUnicodeStr url = MakeK7R("F-basic");
    CacheLimit limit(1200000);
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    EXPECT_EQ(Develop(r), FAsync::kStateFailed);
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrOutOfMemory);
    EXPECT_EQ(Text(r.m_Async), "IPManager2::priStage1Process:Cache allocation failed.");
}
}  // namespace lvtest

namespace lvtest
{
// A picture's edges are as bright as its inside when the scene is: no step
// lets the sensor's dark margins around the active area into the picture
// (the noise filters of every ISO and the resampling of a smaller output),
// at the full size and when resampled.
TEST_F(IPManager2Develop, AFlatSceneHasEdgesAsBrightAsItsInside)
{
    struct Case
    {
        const char* name;
        const char* iso;
        std::array<double, 3> signal;
        bool chromaBlurs;
    } cases[] = {
        {"ISO 100", "100", {400, 1500, 900}, false},
        {"ISO 100 with the chroma blurs", "100", {400, 1500, 900}, true},
        // The same raw levels as 150, 600 and 350 at ISO 100.
        {"ISO 800", "800", {1200, 4800, 2800}, false},
    };
    for (const Case& c : cases)
    {
        K7RRecipe recipe = K7RRecipe::ByName("F-basic");
        if (c.chromaBlurs)
        {
            // The two blurs before the colour transform; the wide one after
            // it needs a strength above 100.
            recipe.calibrationPayload = [](const K7RRecipe& r) {
                CamdataBuilder b = K7RCalibration::Minimal(r);
                K7RCalibration::AddChromaBlur(b, 100.0);
                return b.BuildFile(CamOrder::Little);
            };
        }
        recipe.flat = true;
        recipe.flatSignal = c.signal;
        recipe.SetProperty("ISO", c.iso);
        const FUnicodeStr url = MakeK7R(recipe, std::string("flat-") + c.iso + (c.chromaBlurs ? "-nr" : "") + ".k7r");
        // The full size copies the active area; the smaller one resamples it.
        for (const FSize size : {FSize{320, 240}, FSize{250, 188}})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size.m_h) + " x " + std::to_string(size.m_v));
            FIPManagerRequest r;
            MakeRequest(r, FIPManagerRequest::kRequestDevelop, url, size.m_h, size.m_v);
            r.m_eOutputFormat = FIPManagerRequest::kRGB24;
            r.m_ColorSpace = kColorSpaceSRGB;
            ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
            const FPixmap& p = *r.m_pResultImage->GetPixmapPtr();
            const int cols = p.GetCols();
            const int rows = p.GetRows();
            ASSERT_EQ(cols, size.m_h);
            // Means over the middle half of a row, of a column and of the
            // picture, so that the noise averages out.
            auto mean = [&](int left, int top, int right, int bottom, int channel) {
                double sum = 0;
                for (int y = top; y < bottom; ++y)
                    for (int x = left; x < right; ++x)
                        sum += p.GetRow(y)[x * 3 + channel];
                return sum / (double(right - left) * (bottom - top));
            };
            const int x0 = cols / 4, x1 = cols * 3 / 4, y0 = rows / 4, y1 = rows * 3 / 4;
            for (int channel = 0; channel < 3; ++channel)
            {
                const double inside = mean(x0, y0, x1, y1, channel);
                const struct
                {
                    const char* edge;
                    double value;
                } edges[] = {
                    {"first column", mean(0, y0, 1, y1, channel)},
                    {"last column", mean(cols - 1, y0, cols, y1, channel)},
                    {"first row", mean(x0, 0, x1, 1, channel)},
                    {"last row", mean(x0, rows - 1, x1, rows, channel)},
                };
                for (const auto& e : edges)
                    EXPECT_NEAR(e.value, inside, 1.0) << e.edge << ", channel " << channel;
            }
        }
    }
}
}  // namespace lvtest

namespace lvtest
{
// A camera at ISO 800 records an eighth of the light it records at ISO 100,
// and the engine's gain of 8 brings it back: the high-ISO fixtures (F-hiso,
// and the bench raw at ISO 800 with its noise as the benchmark makes it)
// develop to the mean of the same scene at ISO 100, not to a white picture
// (0.99 against 0.61 when the raw kept the ISO-100 levels).
// The tolerance: the two roads differ only by the noise, 8 x 30 raw levels
// after the gain against 6 at ISO 100. Noise of sigma (6% of the range) bends
// a mean through the output curve by about |f''| sigma^2 / 2, 0.006 at the
// scene's middle grey for sRGB's curve before any noise reduction; rounding
// to whole raw levels is dithered away by that noise. 0.01 (2.5 levels of
// 255) leaves room above that bound and lies far below the 0.38 of a raw
// developed three stops over.
TEST_F(IPManager2Develop, AHighISOFixtureDevelopsAsBrightAsAtISO100)
{
    const auto benchAt = [](const char* iso, double noise) {
        K7RRecipe r = K7RRecipe::Bench(336, 256);
        r.name += std::string("-") + iso;
        r.darkFrame = true;
        r.SetProperty("ISO", iso);
        r.noiseSigma = noise;
        return r;
    };
    const struct
    {
        const char* name;
        K7RRecipe low;
        K7RRecipe high;
    } cases[] = {
        {"F-hiso", K7RRecipe::ByName("F-basic"), K7RRecipe::ByName("F-hiso")},
        {"bench raw", benchAt("100", 6.0), benchAt("800", 30.0)},
    };
    for (const auto& c : cases)
    {
        std::array<double, 3> means[2];
        for (int k = 0; k < 2; ++k)
        {
            const K7RRecipe& recipe = k == 0 ? c.low : c.high;
            FIPManagerRequest r;
            MakeRequest(r, FIPManagerRequest::kRequestDevelop, MakeK7R(recipe, recipe.name + ".k7r"));
            r.m_eOutputFormat = FIPManagerRequest::kRGB48;
            r.m_ColorSpace = kColorSpaceSRGB;
            ASSERT_EQ(Develop(r), FAsync::kStateDone) << c.name << ": " << Text(r.m_Async);
            const FPixmap& p = *r.m_pResultImage->GetPixmapPtr();
            means[k] = {};
            for (int y = 0; y < p.GetRows(); ++y)
            {
                const auto* row = reinterpret_cast<const uint16_t*>(p.GetRow(y));
                for (int x = 0; x < p.GetCols(); ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        means[k][ch] += row[3 * x + ch] / 65535.0;
            }
            for (double& m : means[k])
                m /= double(p.GetCols()) * p.GetRows();
        }
        for (int ch = 0; ch < 3; ++ch)
        {
            EXPECT_NEAR(means[1][ch], means[0][ch], 0.01) << c.name << ", channel " << ch;
        }
    }
}
}  // namespace lvtest
