// "CISharpenLuminance": an unsharp mask of the luminance of "inputImage"
// (Gaussian of one pixel) added to red, green and blue × "inputSharpness";
// the output keeps the input's extent, edges clamped.
#pragma once

#include "FFilter.h"
#include "FFilterRegistry.h"

class FSharpenLuminanceFilter final : public FFilter
{
public:
    static constexpr const char* kName = "CISharpenLuminance";
    static void Register(FFilterRegistry& registry);

    FSharpenLuminanceFilter();
    std::shared_ptr<const FFilterImage> OutputImage() const override;
};
