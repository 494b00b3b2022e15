// "CIExposureAdjust": "inputImage" × 2 to the power "inputEV" (linear red, green and blue).
#pragma once

#include "FFilter.h"
#include "FFilterRegistry.h"

class FExposureAdjustFilter final : public FFilter
{
public:
    static constexpr const char* kName = "CIExposureAdjust";
    static void Register(FFilterRegistry& registry);

    FExposureAdjustFilter();
    std::shared_ptr<const FFilterImage> OutputImage() const override;
};
