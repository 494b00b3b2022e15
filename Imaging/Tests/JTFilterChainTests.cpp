/*
 * Checks how adjustment settings become an ordered run of image filters, and how the highlight
 * filter behaves on its own. A small generated picture goes through a chain, and the tests look at
 * the list of steps taken, the values left on the filters and the rendered bytes. Settings have to
 * be turned into filter values before the image is filtered, and the step list is read after that.
 * Where no step applies, the tests expect the very same image object back, so those comparisons
 * are on pointers and not on pixels.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FFilterRegistry.h"
#include "FIPSettings.h"
#include "FImagingColorSpace.h"
#include "HighlightFilter.h"
#include "JTFilterChain.h"

namespace
{
using ImagePtr = std::shared_ptr<const FFilterImage>;

// Each channel has its own slope in x and y, so moved pixels or swapped channels change the bytes.
// Pixel (1, 2) gets 7 + 6 = 13, 2 + 18 + 40 = 60 and 5 + 200 - 2 = 203.
ImagePtr Picture(int w, int h)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            p[0] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
            p[1] = static_cast<std::uint8_t>((x * 2 + y * 9 + 40) % 256);
            p[2] = static_cast<std::uint8_t>((x * 5 + 200 - y) % 256);
        }
    return FFilterImage::FromPixels8(w, h, 3, bytes.data(), static_cast<std::size_t>(w) * 3,
                                     FImagingColorSpace::SRGB());
}

// Draws the full extent into tightly packed rows of 4 bytes per pixel. A failed render is recorded
// without ending the test, and the caller then gets whatever is in the zero-filled buffer.
std::vector<std::uint8_t> Render(const FFilterImage& image)
{
    FFilterContext context(FImagingColorSpace::SRGB(), 4);
    const FRectF e = image.Extent();
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(e.width);
    std::vector<std::uint8_t> out(rowBytes * static_cast<std::size_t>(e.height));
    EXPECT_TRUE(context.Render(image, e, FFilterContext::Format::kARGB8, out.data(), rowBytes));
    return out;
}

// A missing filter gives NAN, which compares unequal to everything, so the caller's check fails
// instead of crashing on a null pointer. A value of another type makes std::get throw.
double Number(const FFilter* filter, const char* key)
{
    return filter != nullptr ? std::get<double>(filter->Value(key)) : NAN;
}

TEST(JTFilterChain, SettingsMapToTheChainValuesAndSteps)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(FIPSettings&);
        std::vector<std::string> steps;
        const char* key;  // the value to check on the last step's filter
        double expected;
    };
    // The expected numbers pin the scaling: exposure is halved, highlight 0.4 becomes 0.1 and
    // shadow 0.6 becomes 0.3. The sign of the sharpness picks the filter, with -0.5 giving a blur
    // of radius 0.5 and 0.3 a sharpening. Equal colour gains add no step.
    const Case cases[] = {
        {"exposure 1", [](FIPSettings& s) { s.m_fExposure = 1.0; }, {"CIExposureAdjust"}, "inputEV", 0.5},
        {"exposure -1", [](FIPSettings& s) { s.m_fExposure = -1.0; }, {"CIExposureAdjust"}, "inputEV", -0.5},
        {"exposure 0", [](FIPSettings& s) { s.m_fExposure = 0.0; }, {}, nullptr, 0},
        {"contrast 4", [](FIPSettings& s) { s.m_fContrast = 4.0; }, {"CIColorControls"}, "inputContrast", 2.0},
        {"saturation -2", [](FIPSettings& s) { s.m_fSaturation = -2.0; }, {"CIColorControls"}, "inputSaturation",
         0.0},
        {"sharpness -0.5", [](FIPSettings& s) { s.m_fSharpness = -0.5; }, {"CIGaussianBlur"}, "inputRadius", 0.5},
        {"sharpness 0.3", [](FIPSettings& s) { s.m_fSharpness = 0.3; }, {"CISharpenLuminance"}, "inputSharpness",
         0.3},
        {"colour adjust 0.8 gray", [](FIPSettings& s) { s.m_cfColorAdjust = FColorFloat{0.8, 0.8, 0.8}; }, {},
         nullptr, 0},
        {"highlight 0.4", [](FIPSettings& s) { s.m_fHighlight = 0.4; }, {"VBNHighlight"}, "inputHighlight", 0.1},
        {"shadow 0.6", [](FIPSettings& s) { s.m_fBlackness = 0.6; }, {"VBNHighlight"}, "inputShadow", 0.3},
        {"fill light", [](FIPSettings& s) { s.m_fRetinex = 1.0; }, {}, nullptr, 0},
        {"colour space", [](FIPSettings& s) { s.m_ColorSpace = kColorSpaceAdobeRGB; }, {}, nullptr, 0},
    };
    auto image = Picture(20, 10);
    for (const Case& c : cases)
    {
        // Settings and chain are new for each case, so no value carries over from the one before.
        FIPSettings settings;
        c.set(settings);
        JTFilterChain chain;
        chain.makeFilterValuesFromAdjustSettings(settings);
        auto out = chain.filteredImage(image);
        EXPECT_EQ(chain.lastSteps(), c.steps) << c.what;
        if (c.steps.empty())
        {
            EXPECT_EQ(out, image) << c.what << ": no step, the input itself";
            continue;
        }
        // The value is checked on the filter whose name equals the last step. A case that ends in
        // a step of another filter needs its accessor in this list, or its key and expected value
        // go unused.
        FFilter* filters[] = {chain._exposureFilter(), chain._colorControlFilter(), chain._blurFilter(),
                              chain._sharpnessFilter(), chain._highlightFilter()};
        for (FFilter* filter : filters)
            if (filter != nullptr && filter->Name() == c.steps.back())
            {
                // The tolerance is needed because numbers such as 0.1 and 0.3 have no exact binary
                // form.
                EXPECT_NEAR(Number(filter, c.key), c.expected, 1e-6) << c.what;
            }
    }

    // Shadow 0 and highlight 0.4: the highlight filter gets both.
    FIPSettings settings;
    settings.m_fHighlight = 0.4;
    JTFilterChain chain;
    chain.makeFilterValuesFromAdjustSettings(settings);
    chain.filteredImage(image);
    EXPECT_EQ(Number(chain._highlightFilter(), "inputShadow"), 0.0);
    EXPECT_NEAR(Number(chain._highlightFilter(), "inputHighlight"), 0.1, 1e-7);
    // Untouched settings give 1.0 for both, against 2.0 for contrast 4 and 0.0 for saturation -2
    // in the table.
    EXPECT_EQ(chain._contrastValue, 1.0f);
    EXPECT_EQ(chain._saturationValue, 1.0f);
}

TEST(JTFilterChain, EveryStepRunsInOrderAndTheWhitePointFollowsTheGains)
{
    FIPSettings settings;
    settings.m_fExposure = 0.4;
    settings.m_fBlackness = 0.2;
    settings.m_fContrast = 1.0;
    settings.m_fSharpness = 0.5;
    settings.m_cfColorAdjust = FColorFloat{1.0, 0.9, 0.8};
    JTFilterChain chain;
    // Set directly on the chain, and before the settings are applied: the transform expected below
    // shows that applying them leaves the rotation alone.
    chain._rotateValue = 90;
    chain.makeFilterValuesFromAdjustSettings(settings);
    EXPECT_EQ(chain._whitePointColor, FFilterColor(1.0f, 0.9f, 0.8f));
    auto out = chain.filteredImage(Picture(30, 20));
    ASSERT_TRUE(out);
    // A quarter turn swaps 30 x 20 to 20 x 30, and the result starts at (0, 0) again.
    EXPECT_EQ(out->Extent(), (FRectF{0, 0, 20, 30}));
    // The blur is absent because a positive sharpness selects the sharpening filter.
    EXPECT_EQ(chain.lastSteps(),
              (std::vector<std::string>{"CIAffineTransform", "CIExposureAdjust", "VBNHighlight", "CIColorControls",
                                        "CISharpenLuminance", "CIWhitePointAdjust"}));
    // The filters are kept for the next run.
    FFilter* exposure = chain._exposureFilter();
    chain.filteredImage(Picture(30, 20));
    EXPECT_EQ(chain._exposureFilter(), exposure);
}

TEST(JTFilterChain, RotationTurnsAboutTheOriginAndFourTurnsComeBack)
{
    auto image = Picture(300, 200);
    JTFilterChain chain;
    chain._rotateValue = 90;
    auto turned = chain.filteredImage(image);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->Extent(), (FRectF{0, 0, 200, 300}));
    // The turn is counterclockwise: the last pixel of the first row, at byte 299 * 4 = 1196, has
    // to arrive at byte 0.
    const auto before = Render(*image);
    const auto after = Render(*turned);
    // The top-right pixel is now the top-left one.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(after[c], before[299 * 4 + c]);
    // Each pass takes the previous result, so the size alternates between 200 x 300 and 300 x 200.
    // The bytes must match exactly at the end, which leaves no room for resampling loss in a
    // quarter turn.
    ImagePtr current = image;
    for (int i = 0; i < 4; ++i)
        current = chain.filteredImage(current);
    EXPECT_EQ(current->Extent(), image->Extent());
    EXPECT_EQ(Render(*current), before);
}

TEST(JTFilterChain, ANameMissingFromTheRegistryPassesTheImageOn)
{
    // Declared before the chain, so it is destroyed after it.
    FFilterRegistry empty;
    JTFilterChain chain(empty);
    FIPSettings settings;
    settings.m_fExposure = 1.0;
    settings.m_fHighlight = 1.0;
    chain.makeFilterValuesFromAdjustSettings(settings);
    // With the rotation, three kinds of step are requested, yet none may be listed as run.
    chain._rotateValue = 180;
    auto image = Picture(8, 8);
    EXPECT_EQ(chain.filteredImage(image), image);
    EXPECT_TRUE(chain.lastSteps().empty());
    EXPECT_EQ(chain._exposureFilter(), nullptr);
    EXPECT_FALSE(chain.filteredImage(nullptr));
}

TEST(HighlightFilter, RegistersItsNameWithItsAttributes)
{
    ASSERT_TRUE(HighlightFilter::initialize());
    EXPECT_TRUE(HighlightFilter::initialize()) << "a second initialisation changes nothing";
    const auto attributes = FFilterRegistry::Shared().AttributesOf("VBNHighlight");
    // Fatal on failure, because the result is dereferenced right below.
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->displayName, "VBN Highlight");
    EXPECT_EQ(attributes->categories.size(), 5u);
    for (const char* key : {"inputShadow", "inputHighlight"})
    {
        const FFilterInputAttributes* input = attributes->Input(key);
        ASSERT_NE(input, nullptr) << key;
        EXPECT_EQ(input->type, FFilterInputType::kScalar);
        EXPECT_EQ(input->minimum, -1.0);
        EXPECT_EQ(input->maximum, 1.0);
        EXPECT_EQ(input->sliderMinimum, -1.0);
        EXPECT_EQ(input->sliderMaximum, 1.0);
        EXPECT_EQ(std::get<double>(input->defaultValue), 0.0);
        EXPECT_EQ(input->identity, 0.0);
    }
    auto filter = FFilterRegistry::Shared().Make("VBNHighlight");
    ASSERT_TRUE(filter);
    EXPECT_NE(dynamic_cast<HighlightFilter*>(filter.get()), nullptr);
    // The name passed here is not the registered one, and a filter is still returned.
    EXPECT_TRUE(HighlightFilter::filterWithName("any name"));
}

TEST(HighlightFilter, IsTheIdentityAtZeroAndMonotoneAtTheCorners)
{
    // A gray ramp of every 8-bit level.
    std::vector<std::uint8_t> ramp(256 * 3);
    for (int i = 0; i < 256; ++i)
        ramp[i * 3] = ramp[i * 3 + 1] = ramp[i * 3 + 2] = static_cast<std::uint8_t>(i);
    // There is a single row, so the whole buffer size, 768, serves as the row bytes.
    auto image = FFilterImage::FromPixels8(256, 1, 3, ramp.data(), ramp.size(), FImagingColorSpace::SRGB());
    HighlightFilter filter;
    filter.SetValue("inputImage", image);
    // Neither amount has been set yet, so this relies on both defaults being 0.
    EXPECT_EQ(filter.outputImage(), image) << "(0, 0) is the input";

    for (const auto& [s, h] : {std::pair{1.0, 1.0}, std::pair{1.0, -1.0}, std::pair{-1.0, 1.0}, std::pair{-1.0, -1.0}})
    {
        filter.SetValue("inputShadow", s);
        filter.SetValue("inputHighlight", h);
        // The filter object is reused, so both amounts are replaced before each output. Byte 2 of
        // a pixel is a colour byte, not alpha, and on a gray ramp one colour channel is enough to
        // check.
        const auto out = Render(*filter.outputImage());
        // Equal neighbours are allowed here because rounding to 8 bits can merge two levels. The
        // unrounded curve below must rise strictly.
        for (int i = 1; i < 256; ++i)
            ASSERT_GE(out[i * 4 + 2], out[(i - 1) * 4 + 2]) << s << "," << h << " at " << i;
        EXPECT_EQ(out[2], 0) << "black stays";
        EXPECT_EQ(out[255 * 4 + 2], 255) << "white stays";
        // Starting from 0 also requires the first sample, at 0.001, to map above zero.
        double previous = 0.0;
        for (double y = 0.001; y < 1.0; y += 0.001)
        {
            const double mapped = HighlightFilter::MapLuminance(y, s, h);
            ASSERT_GT(mapped, previous) << s << "," << h << " at " << y;
            previous = mapped;
        }
    }
    // Shadow lifts dark tones more than bright ones; highlight the reverse.
    EXPECT_GT(HighlightFilter::MapLuminance(0.05, 0.5, 0) / 0.05, HighlightFilter::MapLuminance(0.6, 0.5, 0) / 0.6);
    // Dividing by the input compares gains; the outputs alone would favour the brighter tone
    // whatever the filter did.
    EXPECT_GT(HighlightFilter::MapLuminance(0.6, 0, 0.5) / 0.6, HighlightFilter::MapLuminance(0.05, 0, 0.5) / 0.05);
    EXPECT_LT(HighlightFilter::MapLuminance(0.7, 0, -0.5), 0.7);
}
} // namespace
