/*
 * Builds small images in memory, runs them through filters made by name and checks the numbers
 * that come out. Results are read on two roads: as 8-bit ARGB from a render context, with a
 * tolerance for rounding, or as unrounded linear floats from a row reader. Filter outputs are
 * shared images that can feed the next filter, so tests also compare pointers to show that a
 * neutral setting hands back its input or that point filters share one source. The 8-bit buffers
 * start at the top row, while the row reader counts y upwards from the bottom.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "FAffineTransformF.h"
#include "FFilter.h"
#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FFilterPointImage.h"
#include "FFilterRegistry.h"
#include "FFilterRowImage.h"
#include "FImagingColorSpace.h"
#include "FSRGBTransfer.h"
#include "PixelSimd.h"

namespace
{
using Format = FFilterContext::Format;
using ImagePtr = std::shared_ptr<const FFilterImage>;

// Renders the whole extent into tightly packed rows, 4 bytes a pixel, so callers can index the
// result with width * 4. The extent's sizes are cut to whole numbers.
std::vector<std::uint8_t> RenderARGB(const FFilterImage& image,
                                     std::shared_ptr<const FImagingColorSpace> space = FImagingColorSpace::SRGB(),
                                     Format format = Format::kARGB8)
{
    FFilterContext context(std::move(space), 4);
    const FRectF extent = image.Extent();
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(extent.width);
    // The fill is not zero, so bytes a render leaves untouched do not pass for black or
    // transparent pixels.
    std::vector<std::uint8_t> out(rowBytes * static_cast<std::size_t>(extent.height), 0xCD);
    // EXPECT, since ASSERT needs a void function. After a failure the caller still gets the buffer
    // and goes on comparing.
    EXPECT_TRUE(context.Render(image, extent, format, out.data(), rowBytes));
    return out;
}

// A w × h sRGB image whose pixel (x, y from the top) is `pixel(x, y)`.
template <class Pixel>
ImagePtr MakeImage(int w, int h, Pixel pixel, int channels = 3)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // The callback gives four values whatever the channel count; with 3 channels the
            // fourth is dropped. Values must lie in 0..255, as the cast to a byte wraps larger
            // ones.
            const std::array<int, 4> p = pixel(x, y);
            for (int c = 0; c < channels; ++c)
                bytes[(static_cast<std::size_t>(y) * w + x) * channels + c] = static_cast<std::uint8_t>(p[c]);
        }
    return FFilterImage::FromPixels8(w, h, channels, bytes.data(), static_cast<std::size_t>(w) * channels,
                                     FImagingColorSpace::SRGB());
}

// Steps differ by channel and by direction, so a swapped axis or channel shows up: pixel (1, 0) is
// 37, 5, 73 and pixel (0, 1) is 11, 23, 67.
ImagePtr Gradient(int w, int h)
{
    return MakeImage(w, h, [](int x, int y) {
        return std::array<int, 4>{(x * 37 + y * 11) % 256, (x * 5 + y * 23) % 256, (x * 13 + y * 7 + 60) % 256, 255};
    });
}

// Makes a fresh filter, sets the image and then the values, and returns its output. The filter
// dies on return while the image lives on, so an output must not depend on its filter. The result
// is null when the filter gives no output.
ImagePtr Apply(const char* name, ImagePtr input, std::initializer_list<std::pair<const char*, FFilterValue>> values)
{
    auto filter = FFilterRegistry::Shared().Make(name);
    EXPECT_TRUE(filter) << name;
    if (!filter)
        return nullptr;
    EXPECT_TRUE(filter->SetValue("inputImage", std::move(input)));
    // A refused key or value is reported by name but does not stop the call, so the output then
    // comes from the values that were accepted.
    for (const auto& [key, value] : values)
        EXPECT_TRUE(filter->SetValue(key, value)) << key;
    return filter->OutputImage();
}

// The linear floats of the y-up row `y`.
std::vector<float> LinearRow(const FFilterImage& image, long y)
{
    const int w = static_cast<int>(image.Extent().width);
    // The reader is opened at the extent's own left edge, so images that do not start at x = 0 are
    // read from their first pixel too.
    auto reader = FFilterRowImage::ReaderOf(image, static_cast<long>(image.Extent().x), w);
    const float* row = reader->Row(y);
    // Four floats a pixel are copied out while the local reader is still alive.
    return std::vector<float>(row, row + static_cast<std::size_t>(w) * 4);
}

// The image key has to come first in the key list, and a filter without an image must answer with
// null rather than fail.
TEST(FFilterRegistry, HoldsTheSixFiltersAndMakesThemByName)
{
    FFilterRegistry& registry = FFilterRegistry::Shared();
    for (const char* name : {"CIAffineTransform", "CIExposureAdjust", "CIColorControls", "CISharpenLuminance",
                             "CIGaussianBlur", "CIWhitePointAdjust"})
    {
        auto filter = registry.Make(name);
        ASSERT_TRUE(filter) << name;
        EXPECT_EQ(filter->Name(), name);
        EXPECT_EQ(filter->InputKeys().front(), "inputImage") << name;
        EXPECT_FALSE(filter->OutputImage()) << name << ": no output without an input image";
    }
    EXPECT_FALSE(registry.Make("NoSuchFilter"));
    // The attributes passed here are valid ones, so the taken name is what the refusal has to rest
    // on.
    EXPECT_FALSE(registry.Register("CIExposureAdjust", [] { return nullptr; }, registry.AttributesOf("CIExposureAdjust")))
        << "a taken name stays";

    // Attributes can be read without making a filter. The shared pointer is held in a local
    // because the input record below is a plain pointer into it.
    const auto controls = registry.AttributesOf("CIColorControls");
    ASSERT_TRUE(controls);
    const FFilterInputAttributes* contrast = controls->Input("inputContrast");
    ASSERT_NE(contrast, nullptr);
    EXPECT_EQ(contrast->attributeClass, FFilterAttributeClass::kNumber);
    EXPECT_EQ(std::get<double>(contrast->defaultValue), 1.0);
    EXPECT_EQ(contrast->identity, 1.0);
}

// A refused write must leave the earlier value alone: 1.5 is still there after a colour and an
// unknown key were turned down.
TEST(FFilter, ValuesKeepTheirClassAndDefaultsComeBack)
{
    auto filter = FFilterRegistry::Shared().Make("CIExposureAdjust");
    ASSERT_TRUE(filter);
    EXPECT_EQ(std::get<double>(filter->Value("inputEV")), 0.0);
    EXPECT_TRUE(filter->SetValue("inputEV", 1.5));
    EXPECT_FALSE(filter->SetValue("inputEV", FFilterColor::White())) << "a colour is no number";
    EXPECT_FALSE(filter->SetValue("inputRadius", 2.0)) << "not an input of this filter";
    EXPECT_EQ(std::get<double>(filter->Value("inputEV")), 1.5);
    filter->SetDefaults();
    EXPECT_EQ(std::get<double>(filter->Value("inputEV")), 0.0);
    // The image has no default, so it stays the empty alternative of the variant after the reset.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(filter->Value("inputImage")));
}

// Uses a local registry, so the shared one stays as it was for the other tests.
TEST(FFilterRegistry, ARegisteredFilterIsMadeWithItsAttributes)
{
    FFilterRegistry registry;
    auto attributes = std::make_shared<FFilterAttributes>();
    attributes->displayName = "Test";
    // Of the numbers in the second input, 0.25 is the default: the fresh filter below returns it
    // without any value having been set.
    attributes->inputs = {FFilterInputAttributes::ImageInput(),
                          FFilterInputAttributes::Number("inputAmount", FFilterInputType::kScalar, -1.0, 1.0, -1.0,
                                                         1.0, 0.25, 0.0)};
    // The smallest possible filter: it passes its input image through, and its values come from
    // the attributes given to the base class.
    class Pass final : public FFilter
    {
    public:
        explicit Pass(std::shared_ptr<const FFilterAttributes> a) : FFilter("Test", std::move(a)) {}
        std::shared_ptr<const FFilterImage> OutputImage() const override { return Image(); }
    };
    // Same factory and attributes as the accepted call below, so the empty name alone makes the
    // difference.
    EXPECT_FALSE(registry.Register("", [=] { return std::make_unique<Pass>(attributes); }, attributes));
    EXPECT_TRUE(registry.Register("Test", [=] { return std::make_unique<Pass>(attributes); }, attributes));
    auto filter = registry.Make("Test");
    ASSERT_TRUE(filter);
    EXPECT_EQ(std::get<double>(filter->Value("inputAmount")), 0.25);
    // One name in the list shows that a new registry starts empty and that the refused
    // registration left nothing behind.
    EXPECT_EQ(registry.Names(), std::vector<std::string>{"Test"});
    EXPECT_FALSE(FFilterRegistry::Shared().IsRegistered("Test")) << "a registry of its own";
}

// The second filter must not stack on the first one's image. It takes over that image's operation,
// adds its own and points straight at the original source, so two filters cost one pass over the
// pixels.
TEST(FFilterPointImage, PointFiltersFuseIntoOnePassOverTheSource)
{
    auto source = Gradient(8, 4);
    auto once = Apply("CIExposureAdjust", source, {{"inputEV", 1.0}});
    auto twice = Apply("CIColorControls", once, {{"inputSaturation", 0.5}});
    const auto* point = dynamic_cast<const FFilterPointImage*>(twice.get());
    ASSERT_NE(point, nullptr);
    // Pointer equality: the source is the very image passed to the first filter, not the
    // intermediate `once`.
    EXPECT_EQ(point->Source(), source);
    EXPECT_EQ(point->Operations().size(), 2u);
    EXPECT_EQ(twice->Extent(), source->Extent());
}

TEST(FFilterNumerics, PointFiltersComputeWhatTheyPromise)
{
    auto source = Gradient(16, 8);
    // Row 3 counted from the bottom of 8 rows is row 4 from the top. Both linear reads use the
    // same row, so they can be compared float by float.
    const std::vector<float> in = LinearRow(*source, 3);

    // +1 EV doubles linear values, alpha stays.
    const std::vector<float> doubled = LinearRow(*Apply("CIExposureAdjust", source, {{"inputEV", 1.0}}), 3);
    // Alpha is the fourth float here, unlike in the ARGB bytes. Doubled values may pass 1 and must
    // not be clipped: red at x = 5 is 229, about 0.78 in linear light, and comes out near 1.57.
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(doubled[i], (i % 4 == 3) ? in[i] : 2.0f * in[i], 1e-6f) << i;

    // Saturation 0 leaves no colour.
    const auto gray = RenderARGB(*Apply("CIColorControls", source, {{"inputSaturation", 0.0}}));
    // Byte 0 of a pixel is alpha and the next three are the colours. They are rounded one by one,
    // hence the tolerance of 1 between neighbours.
    for (std::size_t i = 0; i < gray.size(); i += 4)
    {
        EXPECT_EQ(gray[i], 255);
        EXPECT_NEAR(gray[i + 1], gray[i + 2], 1) << i;
        EXPECT_NEAR(gray[i + 2], gray[i + 3], 1) << i;
    }

    // Contrast 2 around 0.5 of the encoded values, brightness adds.
    auto mid = MakeImage(2, 1, [](int x, int) { return x == 0 ? std::array<int, 4>{64, 64, 64, 255}
                                                              : std::array<int, 4>{160, 160, 160, 255}; });
    const auto contrast = RenderARGB(*Apply("CIColorControls", mid, {{"inputContrast", 2.0}}));
    // 64 lands at 0.5 of 255, just above black, and 160 at 192.5, so neither is clipped. Index 1
    // is the first pixel's red, index 5 the second's.
    EXPECT_NEAR(contrast[1], std::lround(((64 / 255.0 - 0.5) * 2 + 0.5) * 255), 1);
    EXPECT_NEAR(contrast[5], std::lround(((160 / 255.0 - 0.5) * 2 + 0.5) * 255), 1);
    const auto brighter = RenderARGB(*Apply("CIColorControls", mid, {{"inputBrightness", 0.1}}));
    // 0.1 of full scale is 25.5 steps, so the target is 89.5 and either 89 or 90 passes.
    EXPECT_NEAR(brighter[1], 64 + 25.5, 1);
}

TEST(FFilterNumerics, AWhitePointOfAPixelsGainsMakesItGray)
{
    // The gains of a gray-point pick: the pixel's luminance over each
    // channel, divided by the largest of the three. (The sRGB curve is no
    // pure power: far from gray, a gain of the encoded values is not quite
    // one of linear light.)
    for (const auto& [r, g, b] : {std::array<int, 3>{200, 150, 90}, std::array<int, 3>{110, 128, 140},
                                  std::array<int, 3>{128, 118, 100}})
    {
        auto source = MakeImage(3, 2, [&](int, int) { return std::array<int, 4>{r, g, b, 255}; });
        // For 200, 150, 90 the luminance is 60 + 82.5 + 13.5 = 156. The gains are 0.78, 1.04 and
        // 1.733, and divided by the largest they become 0.45, 0.6 and 1.
        const double l = (0.3 * r + 0.55 * g + 0.15 * b) / 255.0;
        const double gains[3] = {l * 255.0 / r, l * 255.0 / g, l * 255.0 / b};
        const double largest = std::max({gains[0], gains[1], gains[2]});
        const FFilterColor color(static_cast<float>(gains[0] / largest), static_cast<float>(gains[1] / largest),
                                 static_cast<float>(gains[2] / largest));
        const auto out = RenderARGB(*Apply("CIWhitePointAdjust", source, {{"inputColor", color}}));
        // This works out to the smallest channel: 156 / 1.733 = 90, just as 200 * 0.45 and 150 *
        // 0.6 are 90. No gain exceeds 1, so nothing can clip.
        const int level = std::lround(l * 255.0 / largest);
        for (std::size_t i = 0; i < out.size(); i += 4)
            for (int c = 1; c <= 3; ++c)
                EXPECT_NEAR(out[i + c], level, 2) << r << " " << g << " " << b << " channel " << c;
    }
    // White changes nothing.
    auto source = MakeImage(1, 1, [&](int, int) { return std::array<int, 4>{200, 150, 90, 255}; });
    const auto same = RenderARGB(*Apply("CIWhitePointAdjust", source, {{"inputColor", FFilterColor::White()}}));
    EXPECT_NEAR(same[1], 200, 1);
    EXPECT_NEAR(same[3], 90, 1);
}

// A flat image shows whether kernel weights add up to one and whether samples past the border
// repeat the edge; otherwise the rim would darken. Radius 7 is more than half of both 13 and 9, so
// it reaches past a border from every pixel.
TEST(FFilterNumerics, BlurAndSharpenKeepAConstantImageAndItsExtent)
{
    auto flat = MakeImage(13, 9, [](int, int) { return std::array<int, 4>{90, 140, 200, 255}; });
    const auto expected = RenderARGB(*flat);
    for (auto [name, key, value] : {std::tuple{"CIGaussianBlur", "inputRadius", 2.0},
                                   std::tuple{"CIGaussianBlur", "inputRadius", 7.0},
                                   std::tuple{"CISharpenLuminance", "inputSharpness", 0.5}})
    {
        auto out = Apply(name, flat, {{key, value}});
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Extent(), flat->Extent()) << name;
        const auto pixels = RenderARGB(*out);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            EXPECT_NEAR(pixels[i], expected[i], 1) << name << " " << value << " at " << i;
    }
    // The same pointer comes back, so a zero radius costs no pass at all.
    EXPECT_EQ(Apply("CIGaussianBlur", flat, {{"inputRadius", 0.0}}), flat) << "radius 0 is the input";
}

TEST(FFilterNumerics, BlurSpreadsAnEdgeAndSharpeningSteepensIt)
{
    // A vertical edge: dark left half, bright right half.
    auto edge = MakeImage(20, 5, [](int x, int) {
        return x < 10 ? std::array<int, 4>{60, 60, 60, 255} : std::array<int, 4>{190, 190, 190, 255};
    });
    const auto blurred = RenderARGB(*Apply("CIGaussianBlur", edge, {{"inputRadius", 2.0}}));
    const auto sharpened = RenderARGB(*Apply("CISharpenLuminance", edge, {{"inputSharpness", 1.0}}));
    // Byte offset of the middle one of the five rows. In it pixel 9 is the last dark one and pixel
    // 10 the first bright one; the added 1 picks red.
    const std::size_t row = 2 * 20 * 4;
    EXPECT_GT(blurred[row + 9 * 4 + 1], 60 + 10);
    EXPECT_LT(blurred[row + 10 * 4 + 1], 190 - 10);
    EXPECT_NEAR(blurred[row + 0 * 4 + 1], 60, 1) << "far from the edge nothing changes, clamped edges add no dark";
    // Sharpening has to overshoot on both sides: the dark side goes below 60 and the bright side
    // above 190.
    EXPECT_LT(sharpened[row + 9 * 4 + 1], 60 - 5);
    EXPECT_GT(sharpened[row + 10 * 4 + 1], 190 + 5);
    EXPECT_NEAR(sharpened[row + 0 * 4 + 1], 60, 1);
}

// The top row first, `w` pixels of 4 bytes.
std::array<int, 3> At(const std::vector<std::uint8_t>& argb, int w, int x, int yFromTop)
{
    // Alpha is skipped, so comparisons through this helper are about colour alone.
    const std::size_t i = (static_cast<std::size_t>(yFromTop) * w + x) * 4;
    return {argb[i + 1], argb[i + 2], argb[i + 3]};
}

TEST(FFilterAffine, QuarterTurnsMovePixelsAndComeBackAfterFour)
{
    auto source = Gradient(300, 200);
    const auto original = RenderARGB(*source);
    // A rotation about the origin swings the image into negative coordinates, and the translation
    // brings its lower left corner back to (0, 0). A 300 x 200 image turned by 90 covers x from
    // -200 to 0, so it moves right by its height, 200. At 270 it hangs below the axis and moves up
    // by its width.
    auto turn = [](ImagePtr image, double degrees) {
        const FRectF e = image->Extent();
        FAffineTransformF t = FAffineTransformF::Rotation(degrees);
        if (degrees == 90)
            t = t.ThenTranslated(e.height, 0);
        else if (degrees == 180)
            t = t.ThenTranslated(e.width, e.height);
        else if (degrees == 270)
            t = t.ThenTranslated(0, e.width);
        return Apply("CIAffineTransform", std::move(image), {{"inputTransform", t}});
    };
    auto once = turn(source, 90);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->Extent(), (FRectF{0, 0, 200, 300}));
    const auto turned = RenderARGB(*once);
    EXPECT_EQ(At(turned, 200, 0, 0), At(original, 300, 299, 0)) << "the top-right pixel is now top-left";
    // The corners fix the direction as counter-clockwise: the bottom-right pixel goes to the top
    // right, and the top-left one to the bottom left.
    EXPECT_EQ(At(turned, 200, 199, 0), At(original, 300, 299, 199));
    EXPECT_EQ(At(turned, 200, 0, 299), At(original, 300, 0, 0));

    auto half = turn(source, 180);
    EXPECT_EQ(half->Extent(), (FRectF{0, 0, 300, 200}));
    EXPECT_EQ(At(RenderARGB(*half), 300, 0, 0), At(original, 300, 299, 199));
    auto three = turn(source, 270);
    EXPECT_EQ(At(RenderARGB(*three), 200, 0, 0), At(original, 300, 0, 199));

    // Each turn takes its shift from the extent of the image it receives, as width and height swap
    // every time. The bytes must equal the original exactly, which rules out resampling.
    auto four = turn(turn(turn(once, 90), 90), 90);
    EXPECT_EQ(four->Extent(), source->Extent());
    EXPECT_EQ(RenderARGB(*four), original);

    // Turned, then adjusted: the linear road reads the turned pixels too.
    auto brighter = Apply("CIExposureAdjust", once, {{"inputEV", 0.0}});
    // One step of difference is allowed, as these values go to linear light and back while
    // `turned` was rendered directly.
    const auto viaLinear = RenderARGB(*brighter);
    for (std::size_t i = 0; i < turned.size(); ++i)
        ASSERT_NEAR(viaLinear[i], turned[i], 1) << i;
}

// Only quarter turns and whole-pixel shifts are expected to give an image. An angle of 30 degrees,
// a scale of 2 and a shift by half a pixel give null, and the default transform returns the source
// itself.
TEST(FFilterAffine, OtherTransformsGiveNoOutput)
{
    auto source = Gradient(4, 4);
    EXPECT_FALSE(Apply("CIAffineTransform", source, {{"inputTransform", FAffineTransformF::Rotation(30)}}));
    EXPECT_FALSE(Apply("CIAffineTransform", source,
                       {{"inputTransform", FAffineTransformF{2, 0, 0, 2, 0, 0}}}));
    EXPECT_FALSE(Apply("CIAffineTransform", source,
                       {{"inputTransform", FAffineTransformF::Rotation(90).ThenTranslated(0.5, 0)}}));
    EXPECT_EQ(Apply("CIAffineTransform", source, {{"inputTransform", FAffineTransformF{}}}), source);
}

TEST(FFilterRendering, TheLinearRoadMatchesTheDirectRenderingInEverySpace)
{
    // Exposure 0 keeps every value: what the filter image renders must be
    // what its source renders, through the sRGB tables and through the
    // working space's transform into another space, with alpha.
    auto source = MakeImage(
        17, 5, [](int x, int y) { return std::array<int, 4>{x * 15, y * 60, 255 - x * 15, x == 3 ? 0 : 40 + x * 12}; },
        4);
    // Zero exposure is still an image of its own, so rendering it takes the filter road rather
    // than the source's direct one. The source's alpha runs up to 232, with a fully transparent
    // column at x = 3.
    auto neutral = Apply("CIExposureAdjust", source, {{"inputEV", 0.0}});
    for (const auto& space : {FImagingColorSpace::SRGB(), FImagingColorSpace::AppleRGB(),
                              FImagingColorSpace::Builtin(kColorSpaceAdobeRGB)})
    {
        const auto direct = RenderARGB(*source, space);
        const auto filtered = RenderARGB(*neutral, space);
        for (std::size_t i = 0; i < direct.size(); ++i)
            EXPECT_NEAR(filtered[i], direct[i], 2) << i;
        // The same bytes in the other order: B, G, R, A.
        const auto bgra = RenderARGB(*neutral, space, Format::kBGRA8);
        // Exact equality, as byte order is the one thing that differs: alpha, byte 0 in ARGB, is
        // byte 3 in BGRA.
        for (std::size_t i = 0; i < direct.size(); i += 4)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(bgra[i + 3 - c], filtered[i + c]) << i << "," << c;
    }
    // An Apple RGB source goes to linear light through its profile.
    auto apple = FFilterImage::FromPixels8(2, 1, 3, std::array<std::uint8_t, 6>{200, 100, 50, 10, 20, 250}.data(), 6,
                                           FImagingColorSpace::AppleRGB());
    // Both renderings go to the default sRGB output, so the Apple RGB values are converted on
    // either road and must agree.
    const auto direct = RenderARGB(*apple);
    const auto filtered = RenderARGB(*Apply("CIExposureAdjust", apple, {{"inputEV", 0.0}}));
    for (std::size_t i = 0; i < direct.size(); ++i)
        EXPECT_NEAR(filtered[i], direct[i], 2) << i;
}

// The curve has to hold beyond 0..1, since filters produce values under zero and over one. The
// range therefore runs well past both ends.
TEST(FSRGBTransfer, FastFormsFollowTheCurveAndTheCodesRoundTrip)
{
    for (float v = -1.5f; v <= 4.5f; v += 0.00137f)
    {
        // The allowed error grows with the value: 2e-5 up to 1, then 8e-5 at 4 for encoding and
        // 3.2e-4 at 4 for decoding, which rises faster.
        EXPECT_NEAR(FSRGBTransfer::EncodeFast(v), FSRGBTransfer::Encode(v), 2e-5f * std::max(1.0f, v)) << v;
        EXPECT_NEAR(FSRGBTransfer::DecodeFast(v), FSRGBTransfer::Decode(v), 2e-5f * std::max(1.0f, v * v)) << v;
    }
    std::vector<float> values;
    for (float v = -2.0f; v <= 5.0f; v += 0.000731f)
        values.push_back(v);
    // Both forms of the arrays: the vector form where the processor has one,
    // and the plain form every other processor runs.
    for (const bool vector : {true, false})
    {
        // The switch is global and returns its former setting. It is put back before the
        // comparisons, because a failing ASSERT leaves the function at once and would carry the
        // setting into later tests.
        const bool before = FPixelProc2::SetAvx2KernelsAllowed(vector);
        std::vector<float> encoded(values.size()), decoded(values.size());
        FSRGBTransfer::EncodeArray(values.data(), encoded.data(), static_cast<int>(values.size()));
        FSRGBTransfer::DecodeArray(values.data(), decoded.data(), static_cast<int>(values.size()));
        // Checked in one direction only: with the switch off no vector form may run, but with it
        // on the processor may still have none.
        EXPECT_TRUE(vector || !FSRGBTransfer::VectorFormsInUse());
        FPixelProc2::SetAvx2KernelsAllowed(before);
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            const float v = values[i];
            ASSERT_NEAR(encoded[i], FSRGBTransfer::Encode(v), 1e-6f * std::max(1.0f, std::fabs(v))) << v << " " << vector;
            ASSERT_NEAR(decoded[i], FSRGBTransfer::Decode(v), 1e-6f * std::max(1.0f, std::fabs(v * v * v)))
                << v << " " << vector;
        }
    }
    // Each of the 256 codes must survive decoding and encoding, so 8-bit pixels pass a neutral
    // filter unchanged.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(FSRGBTransfer::EncodeTo8(FSRGBTransfer::Decode8()[code]), code);
    // NaN has no place in 0..255 and must become 0; values above 1 stop at 255.
    EXPECT_EQ(FSRGBTransfer::EncodeTo8(std::nanf("")), 0);
    EXPECT_EQ(FSRGBTransfer::EncodeTo8(4.0f), 255);
    EXPECT_NEAR(FSRGBTransfer::Decode(FSRGBTransfer::Encode(2.0f)), 2.0f, 1e-5f) << "extended past 1";
}
} // namespace
