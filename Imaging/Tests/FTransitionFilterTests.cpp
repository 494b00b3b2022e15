#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "FFilter.h"
#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FFilterRegistry.h"
#include "FImagingColorSpace.h"

// Named rather than anonymous: the tests of this library share unity batches.
namespace transitiontest
{
using ImagePtr = std::shared_ptr<const FFilterImage>;
constexpr int kW = 48;
constexpr int kH = 32;

const std::vector<std::string>& TransitionNames()
{
    static const std::vector<std::string> names = {
        "CIPageCurlTransition", "LVBarsTransition", "LVDissolveTransition", "LVFlashTransition", "LVIrisTransition",
        "LVMaskTransition",     "LVPushTransition", "LVRippleTransition",   "LVWipeTransition"};
    return names;
}

// The two roads of a frame: 8-bit sRGB pictures take the quick road of
// 8-bit rows, others (here the same pictures at 16 bits) the linear one.
enum class Road
{
    kQuick8,
    kLinear16,
};
constexpr Road kRoads[] = {Road::kQuick8, Road::kLinear16};

const char* RoadName(Road road)
{
    return road == Road::kQuick8 ? "8-bit road" : "linear road";
}

// The road the pictures below are made for.
Road gRoad = Road::kQuick8;

template <class Pixel>
ImagePtr Image(int w, int h, Pixel pixel)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const std::array<int, 3> p = pixel(x, y);
            for (int c = 0; c < 3; ++c)
                bytes[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>(p[c]);
        }
    if (gRoad == Road::kQuick8)
        return FFilterImage::FromPixels8(w, h, 3, bytes.data(), static_cast<std::size_t>(w) * 3,
                                         FImagingColorSpace::SRGB());
    std::vector<std::uint16_t> words(bytes.begin(), bytes.end());
    for (std::uint16_t& word : words)
        word = static_cast<std::uint16_t>(word * 257);
    return FFilterImage::FromPixels16(w, h, 3, words.data(), static_cast<std::size_t>(w) * 6,
                                      FImagingColorSpace::SRGB());
}

ImagePtr Source()
{
    return Image(kW, kH, [](int x, int y) { return std::array<int, 3>{(x * 5) % 256, 40 + y * 4, 200}; });
}
ImagePtr Target()
{
    return Image(kW, kH, [](int x, int y) { return std::array<int, 3>{230, (y * 7 + x) % 256, 20 + x * 3}; });
}
// Dark on the left half, light on the right.
ImagePtr HalfMask()
{
    return Image(kW, kH, [](int x, int) { return x < kW / 2 ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{255, 255, 255}; });
}
ImagePtr Gray(int w, int h, int level)
{
    return Image(w, h, [level](int, int) { return std::array<int, 3>{level, level, level}; });
}
// As the slide show's shading picture: a light across the middle, dark at
// both sides.
ImagePtr Highlight(int side)
{
    return Image(side, side, [side](int x, int) {
        const double u = (x + 0.5) / side * 2.0 - 1.0;
        const int level = static_cast<int>(std::lround(std::pow(std::cos(u * 1.5707963), 3.0) * 255.0));
        return std::array<int, 3>{level, level, level};
    });
}

// ARGB bytes of the region (0, 0, kW, kH) of `image`.
std::vector<std::uint8_t> Render(const FFilterImage& image)
{
    FFilterContext context(FImagingColorSpace::SRGB(), 3);
    std::vector<std::uint8_t> out(std::size_t(kW) * kH * 4, 0xCD);
    EXPECT_TRUE(context.Render(image, FRectF{0, 0, kW, kH}, FFilterContext::Format::kARGB8, out.data(), kW * 4));
    return out;
}

double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

// How far the two roads' frames in between may lie apart on average.
constexpr double kToneTolerance = 12.0;

#define EXPECT_SET(call) \
    do                   \
    {                    \
        EXPECT_TRUE(call); \
    } while (false)

// A transition set up as the slide view sets them up.
std::unique_ptr<FFilter> Prepared(const std::string& name, double time, ImagePtr shading = nullptr)
{
    auto filter = FFilterRegistry::Shared().Make(name);
    if (!filter)
        return nullptr;
    for (const FFilterInputAttributes& input : filter->Attributes().inputs)
    {
        // Each key set as the slide view sets it.
        if (input.key == "inputExtent")
        {
            EXPECT_SET(filter->SetValue(input.key, FFilterVector(0, 0, kW, kH)));
        }
        else if (input.key == "inputCenter")
        {
            EXPECT_SET(filter->SetValue(input.key, FFilterVector(kW / 2.0, kH / 2.0)));
        }
        else if (input.key == "inputShadingImage")
        {
            EXPECT_SET(filter->SetValue(input.key, shading ? shading : Gray(16, 16, 180)));
        }
        else if (input.key == "inputBacksideImage")
        {
            EXPECT_SET(filter->SetValue(input.key, Gray(kW, kH, 0)));
        }
        else if (input.key == "inputMaskImage")
        {
            EXPECT_SET(filter->SetValue(input.key, HalfMask()));
        }
        else if (input.key == "inputRadius")
        {
            EXPECT_SET(filter->SetValue(input.key, 10.0));
        }
        else if (input.key == "inputAngle")
        {
            EXPECT_SET(filter->SetValue(input.key, 5.890486));
        }
    }
    EXPECT_TRUE(filter->SetValue("inputImage", Source()));
    EXPECT_TRUE(filter->SetValue("inputTargetImage", Target()));
    EXPECT_TRUE(filter->SetValue("inputTime", time));
    return filter;
}

std::vector<std::uint8_t> Frame(const std::string& name, double time, ImagePtr shading = nullptr)
{
    auto filter = Prepared(name, time, std::move(shading));
    if (!filter)
        return {};
    ImagePtr image = filter->OutputImage();
    EXPECT_TRUE(image) << name;
    return image ? Render(*image) : std::vector<std::uint8_t>{};
}

// Bytes of pixel (x, y from the top): alpha, red, green, blue.
std::array<int, 4> At(const std::vector<std::uint8_t>& argb, int x, int y)
{
    const std::uint8_t* p = argb.data() + (static_cast<std::size_t>(y) * kW + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Whether two pixels differ by at most one level in each byte (16-bit
// pictures may round apart by one on the way to 8 bits).
bool Near(const std::array<int, 4>& a, const std::array<int, 4>& b)
{
    for (int c = 0; c < 4; ++c)
        if (std::abs(a[c] - b[c]) > 1)
            return false;
    return true;
}

std::string Text(const std::array<int, 4>& p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

#define EXPECT_PIXEL(a, b) EXPECT_TRUE(Near(a, b)) << Text(a) << " against " << Text(b)

TEST(FTransitionFilter, TheTransitionCategoryListsTheNineByNameWithTheirInputsAndTexts)
{
    FFilterRegistry& registry = FFilterRegistry::Shared();
    EXPECT_EQ(registry.NamesInCategory(FFilterCategory::kTransition), TransitionNames());
    EXPECT_TRUE(registry.NamesInCategory("no.such.category").empty());
    for (const std::string& name : TransitionNames())
    {
        auto filter = registry.Make(name);
        ASSERT_TRUE(filter) << name;
        const FFilterAttributes& a = filter->Attributes();
        EXPECT_FALSE(a.displayName.empty());
        EXPECT_NE(a.displayName, name) << "the display name comes from the strings table";
        for (const char* key : {"inputImage", "inputTargetImage", "inputTime"})
            EXPECT_NE(a.Input(key), nullptr) << name << " " << key;
        EXPECT_FALSE(filter->OutputImage()) << name << ": nothing without images";
        EXPECT_TRUE(filter->SetValue("inputImage", Source()));
        EXPECT_FALSE(filter->OutputImage()) << name << ": nothing without a target";
    }
    // Which transitions take which further inputs.
    const struct
    {
        const char* name;
        const char* key;
        FFilterAttributeClass attributeClass;
    } inputs[] = {
        {"LVWipeTransition", "inputExtent", FFilterAttributeClass::kVector},
        {"LVBarsTransition", "inputExtent", FFilterAttributeClass::kVector},
        {"LVPushTransition", "inputExtent", FFilterAttributeClass::kVector},
        {"LVIrisTransition", "inputCenter", FFilterAttributeClass::kVector},
        {"LVFlashTransition", "inputExtent", FFilterAttributeClass::kVector},
        {"LVRippleTransition", "inputShadingImage", FFilterAttributeClass::kImage},
        {"LVRippleTransition", "inputCenter", FFilterAttributeClass::kVector},
        {"LVMaskTransition", "inputMaskImage", FFilterAttributeClass::kImage},
        {"CIPageCurlTransition", "inputBacksideImage", FFilterAttributeClass::kImage},
        {"CIPageCurlTransition", "inputShadingImage", FFilterAttributeClass::kImage},
        {"CIPageCurlTransition", "inputRadius", FFilterAttributeClass::kNumber},
        {"CIPageCurlTransition", "inputAngle", FFilterAttributeClass::kNumber},
    };
    for (const auto& input : inputs)
    {
        const auto attributes = registry.AttributesOf(input.name);
        ASSERT_TRUE(attributes);
        const FFilterInputAttributes* found = attributes->Input(input.key);
        ASSERT_NE(found, nullptr) << input.name << " " << input.key;
        EXPECT_EQ(found->attributeClass, input.attributeClass) << input.name << " " << input.key;
    }
    auto dissolve = registry.Make("LVDissolveTransition");
    EXPECT_FALSE(dissolve->SetValue("inputTime", FFilterVector(1, 2))) << "a vector is no number";
    EXPECT_FALSE(dissolve->SetValue("inputExtent", FFilterVector(1, 2))) << "the dissolve has no extent";
}

TEST(FTransitionFilter, EachShowsTheSourceAtZeroTheTargetAtOneAndNeitherHalfWay)
{
    for (const Road road : kRoads)
    for (const std::string& name : TransitionNames())
    {
        SCOPED_TRACE(name + " on the " + RoadName(road));
        gRoad = road;
        const std::vector<std::uint8_t> source = Render(*Source());
        const std::vector<std::uint8_t> target = Render(*Target());
        EXPECT_LE(MeanDifference(Frame(name, 0.0), source), 1.0);
        EXPECT_LE(MeanDifference(Frame(name, 1.0), target), 1.0);
        const std::vector<std::uint8_t> half = Frame(name, 0.5);
        EXPECT_GT(MeanDifference(half, source), 4.0);
        EXPECT_GT(MeanDifference(half, target), 4.0);
        // Times outside 0 .. 1 hold at the ends.
        EXPECT_LE(MeanDifference(Frame(name, 7.0), target), 1.0);
    }
    gRoad = Road::kQuick8;
}

TEST(FTransitionFilter, HalfWayEachPutsTheTargetWhereItsShapeSays)
{
    for (const Road road : kRoads)
    {
    SCOPED_TRACE(RoadName(road));
    gRoad = road;
    const std::vector<std::uint8_t> source = Render(*Source());
    const std::vector<std::uint8_t> target = Render(*Target());
    // Pixels (x, y from the top) expected to show the source or the target
    // half way; the push shows the source's right half on the left and the
    // target's left half on the right.
    const struct
    {
        const char* name;
        int x, y;
        bool showsTarget;
    } cases[] = {
        {"LVWipeTransition", 2, 16, true},   {"LVWipeTransition", 45, 16, false},
        {"LVIrisTransition", 24, 16, true},  {"LVIrisTransition", 0, 0, false},
        {"LVMaskTransition", 5, 10, true},   {"LVMaskTransition", 40, 10, false},
        {"CIPageCurlTransition", 0, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        const std::vector<std::uint8_t> half = Frame(c.name, 0.5);
        EXPECT_PIXEL(At(half, c.x, c.y), At(c.showsTarget ? target : source, c.x, c.y));
    }
    const std::vector<std::uint8_t> push = Frame("LVPushTransition", 0.5);
    for (int y : {0, 17, kH - 1})
    {
        EXPECT_PIXEL(At(push, 3, y), At(source, 3 + kW / 2, y));
        EXPECT_PIXEL(At(push, kW / 2 + 5, y), At(target, 5, y));
    }
    // The page folds from the corner its angle points to: half way the
    // lower right corner shows the target, the upper left still the page.
    const std::vector<std::uint8_t> curl = Frame("CIPageCurlTransition", 0.6);
    EXPECT_PIXEL(At(curl, kW - 1, kH - 1), At(target, kW - 1, kH - 1));
    EXPECT_PIXEL(At(curl, 0, 0), At(source, 0, 0));
    }
    gRoad = Road::kQuick8;
}

TEST(FTransitionFilter, BothRoadsPutTheTargetInTheSamePlaces)
{
    // The quick road blends encoded values, the linear road linear light:
    // their frames in between differ in tone, not in where each picture
    // shows.
    for (const std::string& name : TransitionNames())
    {
        SCOPED_TRACE(name);
        gRoad = Road::kQuick8;
        const std::vector<std::uint8_t> quick = Frame(name, 0.5);
        gRoad = Road::kLinear16;
        const std::vector<std::uint8_t> linear = Frame(name, 0.5);
        // Blends of every pixel differ most; the others only at their edges.
        const bool blendsAll = name == "LVDissolveTransition" || name == "LVFlashTransition";
        EXPECT_LE(MeanDifference(quick, linear), blendsAll ? kToneTolerance : 2.0);
    }
    gRoad = Road::kQuick8;
}

TEST(FTransitionFilter, TheFoldedPageShowsTheShadingsLightOnABlackBack)
{
    // The back side is black; the shading is light only in its middle, as
    // the slide show's is. Half way, much of the frame is the page's back:
    // its grey pixels must show the light, not plain black.
    for (const Road road : kRoads)
    {
        SCOPED_TRACE(RoadName(road));
        gRoad = road;
        const std::vector<std::uint8_t> frame = Frame("CIPageCurlTransition", 0.5, Highlight(32));
        double sum = 0.0;
        int grey = 0;
        int brightest = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
            {
                const std::array<int, 4> p = At(frame, x, y);
                if (p[1] != p[2] || p[2] != p[3])
                    continue;
                ++grey;
                sum += p[1];
                brightest = std::max(brightest, p[1]);
            }
        ASSERT_GT(grey, kW * kH / 10) << "the back shows";
        EXPECT_GT(sum / grey, 40.0) << "lit on average";
        EXPECT_GT(brightest, 120) << "brightest where the page turns";
    }
    gRoad = Road::kQuick8;
}



TEST(FCropFilter, CutsToTheRectangleAndLeavesTheRestTransparent)
{
    auto crop = FFilterRegistry::Shared().Make("CICrop");
    ASSERT_TRUE(crop);
    ImagePtr source = Source();
    EXPECT_TRUE(crop->SetValue("inputImage", source));
    EXPECT_EQ(crop->OutputImage(), source) << "the default rectangle keeps the image whole";
    EXPECT_TRUE(crop->SetValue("inputRectangle", FFilterVector(10, 4, 20.5, 100)));
    ImagePtr cut = crop->OutputImage();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->Extent(), (FRectF{10, 4, 21, kH - 4})) << "whole pixels, inside the image";
    const std::vector<std::uint8_t> whole = Render(*source);
    const std::vector<std::uint8_t> out = Render(*cut);
    // y-up row 4 is the fifth row from the bottom: top rows kH − 1 − 4 on.
    EXPECT_EQ(At(out, 10, 0), At(whole, 10, 0));
    EXPECT_EQ(At(out, 30, kH - 5), At(whole, 30, kH - 5));
    for (const auto& [x, y] : {std::pair{9, 0}, std::pair{31, 0}, std::pair{15, kH - 4}})
        EXPECT_EQ(At(out, x, y), (std::array<int, 4>{0, 0, 0, 0})) << x << "," << y;
    // A frame of a transition cut the same way, on either road, gives the
    // same pixels: at time 0 the source's.
    for (const Road road : kRoads)
    {
        SCOPED_TRACE(RoadName(road));
        gRoad = road;
        auto frameCrop = FFilterRegistry::Shared().Make("CICrop");
        auto dissolve = Prepared("LVDissolveTransition", 0.0);
        EXPECT_TRUE(frameCrop->SetValue("inputImage", dissolve->OutputImage()));
        EXPECT_TRUE(frameCrop->SetValue("inputRectangle", FFilterVector(10, 4, 20.5, 100)));
        const std::vector<std::uint8_t> cutFrame = Render(*frameCrop->OutputImage());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_PIXEL(At(cutFrame, x, y), At(out, x, y)) << x << "," << y;
    }
    gRoad = Road::kQuick8;
    EXPECT_TRUE(crop->SetValue("inputRectangle", FFilterVector(0, 0, NAN, 5)));
    EXPECT_FALSE(crop->OutputImage());
}
} // namespace transitiontest
