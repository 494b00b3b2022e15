// "CIWhitePointAdjust": the linear red, green and blue of "inputImage" times
// the components of "inputColor" made linear as pixels are, so that a
// colour whose components are a pixel's gains to gray makes it gray.
#pragma once

#include "FFilter.h"
#include "FFilterRegistry.h"

class FWhitePointAdjustFilter final : public FFilter
{
public:
    static constexpr const char* kName = "CIWhitePointAdjust";
    static void Register(FFilterRegistry& registry);

    FWhitePointAdjustFilter();
    std::shared_ptr<const FFilterImage> OutputImage() const override;
};
