// "CILanczosScaleTransform": resamples "inputImage" by "inputScale" s (and
// "inputAspectRatio" a across) with a separable Lanczos-3 kernel, widened by
// 1/s when the image shrinks. The output has trunc(s·a·w + 0.5) ×
// trunc(s·h + 0.5) pixels from the input's origin scaled by the same
// factors; each output pixel's centre maps to the matching point of the
// input, whose edges are repeated beyond the extent.
#pragma once

#include "FFilter.h"
#include "FFilterRegistry.h"

class FLanczosScaleTransformFilter final : public FFilter
{
public:
    static constexpr const char* kName = "CILanczosScaleTransform";
    static void Register(FFilterRegistry& registry);

    FLanczosScaleTransformFilter();
    std::shared_ptr<const FFilterImage> OutputImage() const override;
};
