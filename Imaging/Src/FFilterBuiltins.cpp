/*
 * Fills one registry with the library's filters by calling the Register function of each filter
 * class in turn, so a new filter class joins them through an include and a call added to this
 * list.
 */
#include "FFilterBuiltins.h"

#include "FAffineTransformFilter.h"
#include "FColorControlsFilter.h"
#include "FCropFilter.h"
#include "FExposureAdjustFilter.h"
#include "FGaussianBlurFilter.h"
#include "FLanczosScaleTransformFilter.h"
#include "FSharpenLuminanceFilter.h"
#include "FTransitionFilter.h"
#include "FWhitePointAdjustFilter.h"

namespace FFilterBuiltins
{
void RegisterAll(FFilterRegistry& registry)
{
    FAffineTransformFilter::Register(registry);
    FExposureAdjustFilter::Register(registry);
    FColorControlsFilter::Register(registry);
    FSharpenLuminanceFilter::Register(registry);
    FGaussianBlurFilter::Register(registry);
    FLanczosScaleTransformFilter::Register(registry);
    FWhitePointAdjustFilter::Register(registry);
    FCropFilter::Register(registry);
    FTransitionFilter::Register(registry);
}
} // namespace FFilterBuiltins
