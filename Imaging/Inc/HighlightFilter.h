// "VBNHighlight": the shadow and highlight adjustment of JPEG and TIFF
// images. With the luminance Y of a pixel (linear light) and p = Y^(1/2.2),
//   p' = p + 0.9·s·p·(1 − p)³ + 0.9·h·(1 − p)·p³,
// and red, green and blue scale by Y'/Y: "inputShadow" (s) lifts or deepens
// the dark tones, "inputHighlight" (h) the bright ones, both from −1 to 1;
// (0, 0) leaves the image unchanged and the curve stays monotone over the
// whole range. Luminances from 1 up are left as they are.
//
// The filter registers itself under its name in the shared filter registry
// when the class is first initialised (initialize); the kernel, the curve's
// code, is made once per process.
#pragma once

#include <memory>
#include <string_view>

#include "FFilter.h"

class FFilterRegistry;

class HighlightFilter final : public FFilter
{
public:
    static constexpr const char* kName = "VBNHighlight";

    // Registers the filter in the shared registry, once; later calls do
    // nothing. Returns whether it is registered.
    static bool initialize();
    // Registers it in another registry (tests).
    static bool registerInto(FFilterRegistry& registry);
    // A new filter, whatever the name (the registry's factory).
    static std::unique_ptr<FFilter> filterWithName(std::string_view name);
    static std::shared_ptr<const FFilterAttributes> attributes();

    HighlightFilter();

    // The image with the curve of the current inputs; null without an input
    // image; the input itself at (0, 0).
    std::shared_ptr<const FFilterImage> outputImage() const;
    std::shared_ptr<const FFilterImage> OutputImage() const override { return outputImage(); }

    // The curve for one luminance (tests and tables): Y' for Y in 0 .. 1.
    static double MapLuminance(double y, double shadow, double highlight);
};
