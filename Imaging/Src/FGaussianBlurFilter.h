// "CIGaussianBlur": a separable Gaussian blur of "inputImage" with a
// standard deviation of "inputRadius" pixels, edges clamped: the output
// keeps the input's extent, so a saved image keeps its size and its border
// its brightness.
#pragma once

#include "FFilter.h"
#include "FFilterRegistry.h"

class FGaussianBlurFilter final : public FFilter
{
public:
    static constexpr const char* kName = "CIGaussianBlur";
    static void Register(FFilterRegistry& registry);

    FGaussianBlurFilter();
    std::shared_ptr<const FFilterImage> OutputImage() const override;
};
