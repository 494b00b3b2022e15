// "CIAffineTransform": "inputImage" moved by "inputTransform". Quarter turns
// and mirrorings with a whole-pixel translation move pixels one for one;
// any other transform gives no output.
#pragma once

#include "FFilter.h"
#include "FFilterRegistry.h"

class FAffineTransformFilter final : public FFilter
{
public:
    static constexpr const char* kName = "CIAffineTransform";
    static void Register(FFilterRegistry& registry);

    FAffineTransformFilter();
    std::shared_ptr<const FFilterImage> OutputImage() const override;
};
