// "CIColorControls": on the sRGB-encoded values of "inputImage", the saturation
// mix around the luma 0.2125 R + 0.7154 G + 0.0721 B by "inputSaturation",
// then + "inputBrightness", then (v − 0.5) × "inputContrast" + 0.5.
#pragma once

#include "FFilter.h"
#include "FFilterRegistry.h"

class FColorControlsFilter final : public FFilter
{
public:
    static constexpr const char* kName = "CIColorControls";
    static void Register(FFilterRegistry& registry);

    FColorControlsFilter();
    std::shared_ptr<const FFilterImage> OutputImage() const override;
};
