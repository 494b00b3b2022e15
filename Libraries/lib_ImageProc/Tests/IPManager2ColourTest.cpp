// Colour end to end on the K7R fixtures: a developed grey stays grey, a
// white-balance override develops under its own stage-2 result, and a gray
// balance on a grey patch asks for no correction.
#include "IPManager2.h"

#include "FIPMImage.h"
#include "FIPManagerRequest.h"
#include "K7RCalibration.h"
#include "K7RScene.h"
#include "Support/AsyncText.h"
#include "Support/DevelopHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
constexpr double kColourTimeout = 60.0;

// F-basic whose calibration has the illuminant and colour-mode lists, with
// a tungsten matrix of its own: a camera that sees tungsten light bluer.
K7RRecipe IlluminantRecipe()
{
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    recipe.calibrationPayload = [](const K7RRecipe& r) {
        CamdataBuilder b = K7RCalibration::Minimal(r);
        b.Matrix("CamToXYZ_Tungsten", CamElem::Float32, {3, 3},
                 {0.50, 0.33, 0.12, 0.26, 0.69, 0.05, 0.02, 0.10, 1.20});
        K7RCalibration::AddLists(b, true);
        return b.BuildFile(CamOrder::Little);
    };
    return recipe;
}

class IPManager2Colour : public DevelopTest
{
protected:
    FAsync::State Develop(FIPManagerRequest& r)
    {
        m_Manager.Request(&r);
        EXPECT_TRUE(RunToCompletion(m_Manager, r, kColourTimeout));
        return r.m_Async.m_eState.load();
    }

    // The developed pixel at the centre of a patch of the scene.
    static FPixelClass32ARGB PatchPixel(const FIPManagerRequest& r, const K7RRecipe& recipe, int patch)
    {
        const K7RScene scene(recipe);
        const K7RScene::Rect p = scene.Patch(patch);
        const int x = int((p.left + p.right) / 2 - recipe.shieldLeft);
        const int y = int((p.top + p.bottom) / 2 - recipe.shieldTop);
        return reinterpret_cast<const FPixelClass32ARGB*>(r.m_pResultImage->GetPixmapPtr()->GetRow(y))[x];
    }

    IPManager2 m_Manager;
};
}  // namespace

TEST_F(IPManager2Colour, AGreyPatchDevelopsGreyInSRGB)
{
    const K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    const FUnicodeStr url = MakeK7R("F-basic");
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    r.m_ColorSpace = kColorSpaceSRGB;
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    const FPixelClass32ARGB grey = PatchPixel(r, recipe, K7RScene::kGreyPatch);
    EXPECT_GT(grey.G, 40);
    EXPECT_LE(std::abs(int(grey.R) - int(grey.G)), 2) << int(grey.R) << " " << int(grey.G) << " " << int(grey.B);
    EXPECT_LE(std::abs(int(grey.B) - int(grey.G)), 2) << int(grey.R) << " " << int(grey.G) << " " << int(grey.B);
}

TEST_F(IPManager2Colour, AWhiteBalanceOverrideChangesTheResult)
{
    const K7RRecipe recipe = IlluminantRecipe();
    const FUnicodeStr url = MakeK7R(recipe, "lists.k7r");
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    const std::vector<uint8_t> daylight = ResultBytes(r);
    const FPixelClass32ARGB greyDaylight = PatchPixel(r, recipe, K7RScene::kGreyPatch);

    MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
    r.m_usWBDesc = "Tungsten";
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_NE(ResultBytes(r), daylight);
    EXPECT_EQ(Labels("-Stage2Out-", "lists.k7r").size(), 2u);
    // Under the tungsten matrix the daylight grey comes out warmer: its
    // blue is taken for more than it is.
    const FPixelClass32ARGB greyTungsten = PatchPixel(r, recipe, K7RScene::kGreyPatch);
    EXPECT_LE(std::abs(int(greyDaylight.B) - int(greyDaylight.G)), 12);
    EXPECT_NE(int(greyTungsten.B) - int(greyTungsten.R), int(greyDaylight.B) - int(greyDaylight.R));
}

TEST_F(IPManager2Colour, GrayBalanceOnTheGreyPatch)
{
    const K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    const FUnicodeStr url = MakeK7R("F-basic");
    const K7RScene scene(recipe);
    const K7RScene::Rect grey = scene.Patch(K7RScene::kGreyPatch);
    FIPManagerRequest r;
    MakeRequest(r, FIPManagerRequest::kRequestGrayBalance, url);
    r.m_eOutputFormat = FIPManagerRequest::kDisplay;
    r.m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
    r.m_GrayPoint = FPoint{int((grey.left + grey.right) / 2 - recipe.shieldLeft),
                           int((grey.top + grey.bottom) / 2 - recipe.shieldTop)};
    ASSERT_EQ(Develop(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_NEAR(r.m_cfColorAdjust.R, 1.0, 0.01);
    EXPECT_NEAR(r.m_cfColorAdjust.G, 1.0, 0.01);
    EXPECT_NEAR(r.m_cfColorAdjust.B, 1.0, 0.01);
}
}  // namespace lvtest
