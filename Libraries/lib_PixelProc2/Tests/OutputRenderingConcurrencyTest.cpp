// The colour-management registry and the output rendering from several
// threads at once: one transform per key whoever asks first, and renderings
// that share it (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <vector>

#include "FGlobalTransformClass.h"
#include "GlobalLUTs.h"
#include "LCMSTransform.h"
#include "ProcessToOutput.h"
#include "Support/RunTogether.h"
#include "ToneLUT.h"

namespace
{
using lvtest::RunTogether;
using namespace FPixelProc2;

TEST(OutputRenderingConcurrency, OneTransformPerKeyWhoeverAsksFirst)
{
    // The registry is a single instance shared by the whole process, so the test measures growth,
    // not a total. This key must not have been requested earlier in the process, or the count
    // would not rise by one.
    const std::size_t before = FGlobalTransformClass::Instance().CountTransforms();
    // Sized up front so that each call writes only its own element and the vector never
    // reallocates under the threads.
    std::vector<cmsHTRANSFORM> got(6);
    RunTogether(6, [&](int i) {
        got[i] = GetLCMSTransform(kColorSpaceColorMatchRGB, TYPE_RGB_16, kColorSpaceRIMMLinear, TYPE_RGB_16);
    });
    // Six null handles would also equal each other and pass the loop below.
    ASSERT_NE(got[0], nullptr);
    for (cmsHTRANSFORM t : got)
        EXPECT_EQ(t, got[0]);
    EXPECT_EQ(FGlobalTransformClass::Instance().CountTransforms(), before + 1);
}

TEST(OutputRenderingConcurrency, RenderingsShareOneTransform)
{
    constexpr int kCols = 64, kRows = 40;
    std::vector<FPixelClass48SRGB> pixels(kCols * kRows);
    std::vector<FPixelClass16SMono> detail(kCols * kRows);
    for (int i = 0; i < kCols * kRows; ++i)
    {
        // The remainder keeps samples in 0 to 5999; without it the last pixel's blue, 2559 · 13 =
        // 33267, would not fit in int16_t. Pixel 1000 becomes (1000, 5000, 1000).
        pixels[i] = FPixelClass48SRGB{int16_t(i * 7 % 6000), int16_t(i * 11 % 6000), int16_t(i * 13 % 6000)};
        detail[i].V = int16_t(i % 200 - 100);
    }
    FPixmapTemplate<FPixelClass48SRGB> image(pixels.data(), kCols, kRows, 0);
    FPixmapTemplate<FPixelClass16SMono> detailImage(detail.data(), kCols, kRows, 0);
    FCLUT tone(65536);
    GenerateFinalToneCurve(0, 0, 0, 0, FColorFloat{1, 1, 1}, *GetCubeExpLUT(), &tone, false, false);
    FLUTTemplate<unsigned short> gamma(65536);
    CreateGammaLUT(&gamma, kColorSpaceROMMRGB, 16);
    const FColorMatrix identity = FColorMatrix::Identity();

    // One output buffer per thread; the image, detail and tables are shared by all four.
    std::vector<std::vector<FPixelClass24RGB>> outputs(4, std::vector<FPixelClass24RGB>(kCols * kRows));
    RunTogether(4, [&](int i) {
        FPixmapTemplate<FPixelClass24RGB> out(outputs[i].data(), kCols, kRows, 0);
        // Repeating lets the renderings overlap for longer; each pass overwrites the last.
        for (int pass = 0; pass < 5; ++pass)
            ProcessToOutput(&image, &detailImage, nullptr, 0.5, &tone, nullptr, identity, &gamma, kColorSpaceROMMRGB,
                            kColorSpaceAppleRGB, &out);
    });
    for (int i = 1; i < 4; ++i)
        for (int k = 0; k < kCols * kRows; ++k)
        {
            ASSERT_EQ(outputs[i][k].R, outputs[0][k].R) << k;
            ASSERT_EQ(outputs[i][k].G, outputs[0][k].G) << k;
            ASSERT_EQ(outputs[i][k].B, outputs[0][k].B) << k;
        }
}
} // namespace
