// High-ISO developments end to end: variants of the ISO 800 fixture (warm
// light with the daylight blend, noise models present, absent or of the
// wrong kind, the noise-reduction keys at their extremes and of the wrong
// kind, a reduction factor of 3) develop through a manager into plausible
// pictures, and a high-ISO stage-2 result is found whole by the next
// request.
#include "IPManager2.h"

#include "FIPMImage.h"
#include "FIPManagerRequest.h"
#include "K7RCalibration.h"
#include "K7RScene.h"
#include "Support/AsyncText.h"
#include "Support/DevelopHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
constexpr double kDenoiseTimeout = 120.0;

// The 16-bit keys of the noise-reduction tuning.
const char* const kNoiseInt16Keys[] = {"DownSampleFactor",        "BilateralFilterRadius", "SubSampleKernel",
                                       "LocalMeanIters",          "DarkNeutralizeLow",     "DarkNeutralizeHigh",
                                       "ResidualAnisoDiffIters2", "ResidualAnisoDiffK2"};

const std::vector<double> kDaylightFix = {1.04, -0.02, 0.0, 0.01, 0.98, 0.01, 0.0, 0.03, 1.06};

// F-hiso with a white balance and calibration keys of its own.
struct Variant
{
    std::string name;
    std::string whiteBalance;
    std::function<void(CamdataBuilder&)> keys;
    // False: the tuning turns every reduced pixel grey (dark neutralisation
    // up to the top of the range).
    bool colour = true;
};

K7RRecipe RecipeOf(const Variant& v)
{
    K7RRecipe r = K7RRecipe::ByName("F-hiso");
    r.name = "F-hiso-" + v.name;
    r.whiteBalance = v.whiteBalance;
    r.SetProperty("WB_DESC", v.whiteBalance);
    const auto keys = v.keys;
    r.calibrationPayload = [keys](const K7RRecipe& recipe) {
        CamdataBuilder b = K7RCalibration::Minimal(recipe);
        if (keys)
            keys(b);
        return b.BuildFile(CamOrder::Little);
    };
    return r;
}

// The illuminant and colour-mode lists with a daylight correction: the
// blend of step 6 under warm light.
void WarmLists(CamdataBuilder& b)
{
    K7RCalibration::AddLists(b, true);
    b.Props("WhiteBalanceCorrections", {{"Daylight", "WBC_Daylight"}});
    b.Matrix("WBC_Daylight", CamElem::Float32, {3, 3}, kDaylightFix);
    b.Scalar("MatrixMixing", CamElem::Float32, 0.4);
}

void NoiseModels(CamdataBuilder& b, CamElem type)
{
    b.Matrix("ColorNoiseModel", type, {3, 3}, {6, 5, 5, 1, 1, 1, 0, 0, 0});
    b.Matrix("IntensityNoiseModel", type, {3}, {9, 1, 0});
}

void NoiseKeys(CamdataBuilder& b, CamElem type, double value)
{
    for (const char* key : kNoiseInt16Keys)
        b.Scalar(key, type, value);
}

std::vector<Variant> Variants()
{
    return {
        {"daylight", "Daylight", {}},
        {"tungsten", "Tungsten", WarmLists},
        {"auto", "Auto", WarmLists},
        {"models", "Daylight", [](CamdataBuilder& b) { NoiseModels(b, CamElem::Float32); }},
        {"models16", "Daylight", [](CamdataBuilder& b) { NoiseModels(b, CamElem::Int16); }},
        {"models-warm", "Tungsten",
         [](CamdataBuilder& b) {
             WarmLists(b);
             NoiseModels(b, CamElem::Float32);
         }},
        {"keys-minus1", "Daylight", [](CamdataBuilder& b) { NoiseKeys(b, CamElem::Int16, -1); }},
        {"keys-0", "Daylight", [](CamdataBuilder& b) { NoiseKeys(b, CamElem::Int16, 0); }},
        {"keys-32767", "Daylight", [](CamdataBuilder& b) { NoiseKeys(b, CamElem::Int16, 32767); }, false},
        {"keys-float", "Daylight", [](CamdataBuilder& b) { NoiseKeys(b, CamElem::Float32, 3); }},
        {"factor3", "Daylight", [](CamdataBuilder& b) { b.Scalar("DownSampleFactor", CamElem::Int16, 3); }},
        {"colour-step", "Daylight",
         [](CamdataBuilder& b) { b.Matrix("ColorDQCamRGB", CamElem::Float32, {3}, {6.0, 4.0, 7.0}); }},
        {"floats-negative", "Tungsten",
         [](CamdataBuilder& b) {
             WarmLists(b);
             for (const char* key : {"NoiseScaling", "EdgeMapScale", "LocalMeanDecay", "AnisoLambda",
                                     "ResidualAnisoDiffScaleNM", "ResidualEpsilon", "ResidualScaling", "WBMixing",
                                     "MatrixMixing"})
                 b.Scalar(key, CamElem::Float32, -1.0);
         }},
    };
}

class IPManager2Denoise : public DevelopTest
{
protected:
    IPManager2 m_Manager;
};

struct Mean
{
    double R = 0, G = 0, B = 0;
};

// The mean colour of the middle half of a patch in the developed image.
Mean PatchMean(const FPixmap& image, const K7RRecipe& recipe, const K7RScene::Rect& patch)
{
    const uint32_t w = patch.right - patch.left, h = patch.bottom - patch.top;
    Mean m;
    int n = 0;
    for (uint32_t y = patch.top + h / 4; y < patch.bottom - h / 4; ++y)
        for (uint32_t x = patch.left + w / 4; x < patch.right - w / 4; ++x)
        {
            const auto& p =
                reinterpret_cast<const FPixelClass32ARGB*>(image.GetRow(int(y - recipe.shieldTop)))[x - recipe.shieldLeft];
            m.R += p.R;
            m.G += p.G;
            m.B += p.B;
            ++n;
        }
    m.R /= n;
    m.G /= n;
    m.B /= n;
    return m;
}
}  // namespace

TEST_F(IPManager2Denoise, HighISOVariantsDevelopIntoPlausiblePictures)
{
    for (const Variant& v : Variants())
    {
        const K7RRecipe recipe = RecipeOf(v);
        FIPManagerRequest r;
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, MakeK7R(recipe, recipe.name + ".k7r"));
        // The scene is exposed as at ISO 100: three stops down keep it
        // inside the output range.
        r.m_fExposure = -3.0;
        m_Manager.Request(&r);
        ASSERT_TRUE(RunToCompletion(m_Manager, r, kDenoiseTimeout)) << v.name;
        ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << v.name << ": " << Text(r.m_Async);
        ASSERT_NE(r.m_pResultImage, nullptr) << v.name;
        const FPixmap& image = *r.m_pResultImage->GetPixmapPtr();
        ASSERT_EQ(image.GetCols(), 320) << v.name;
        ASSERT_EQ(image.GetRows(), 240) << v.name;

        // The primaries keep their hue (or all turn grey), grey stays near
        // grey, and the clipped patch is the brightest.
        const K7RScene scene(recipe);
        Mean patches[K7RScene::kPatches];
        for (int i = 0; i < K7RScene::kPatches; ++i)
            patches[i] = PatchMean(image, recipe, scene.Patch(i));
        const Mean& red = patches[0];
        const Mean& green = patches[1];
        const Mean& blue = patches[2];
        const Mean& grey = patches[K7RScene::kGreyPatch];
        const Mean& white = patches[K7RScene::kClippedPatch];
        if (v.colour)
        {
            EXPECT_GT(red.R, std::max(red.G, red.B) + 30) << v.name;
            EXPECT_GT(green.G, std::max(green.R, green.B) + 30) << v.name;
            EXPECT_GT(blue.B, std::max(blue.R, blue.G) + 30) << v.name;
        }
        else
        {
            for (const Mean& m : patches)
            {
                EXPECT_NEAR(m.R, m.G, 3) << v.name;
                EXPECT_NEAR(m.B, m.G, 3) << v.name;
            }
        }
        EXPECT_NEAR(grey.R, grey.G, 20) << v.name;
        EXPECT_NEAR(grey.B, grey.G, 20) << v.name;
        EXPECT_GT(grey.G, 30) << v.name;
        EXPECT_GT(white.G, grey.G + 20) << v.name;
        r.Clear();
    }
}

TEST_F(IPManager2Denoise, AHighISOStage2ResultIsFoundWholeByTheNextRequest)
{
    // The high-ISO road writes no image before the colour matrix: its block
    // is made once the stage has ended, so that the stage-2 result has all
    // three blocks, and a new crop runs stage 3 again, not stages 1 and 2.
    const K7RRecipe recipe = K7RRecipe::ByName("F-hiso");
    const FUnicodeStr url = MakeK7R(recipe, recipe.name + ".k7r");
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    r.m_fExposure = -3.0;
    m_Manager.Request(&r);
    ASSERT_TRUE(RunToCompletion(m_Manager, r, kDenoiseTimeout));
    ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(Labels("-Stage2RefK7Out-").size(), 1u);
    r.Clear();

    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    r.m_fExposure = -3.0;
    r.m_CropRect = FRect{10, 20, 110, 220};
    m_Manager.Request(&r);
    ASSERT_TRUE(RunToCompletion(m_Manager, r, kDenoiseTimeout));
    ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(m_Manager.GetStartState(), IPManager2::kStage3);
}
}  // namespace lvtest
