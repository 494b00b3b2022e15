// "CICrop": "inputImage" cut to "inputRectangle" (x, y, width, height in the
// y-up frame); pixels outside it are transparent.
#pragma once

#include "FFilter.h"
#include "FFilterRegistry.h"

class FCropFilter final : public FFilter
{
public:
    static constexpr const char* kName = "CICrop";
    static void Register(FFilterRegistry& registry);

    FCropFilter();
    std::shared_ptr<const FFilterImage> OutputImage() const override;
};
