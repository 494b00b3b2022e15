// RawFileSettings: the development settings a raw file carries among its
// properties, and the one table of their property keys. Every reader and
// writer of these properties goes through it, so that a setting is added or
// renamed in one place:
//
//   key                       setting                      missing
//   rpExposureCompensation    exposure                     0.0
//   rpContrast                contrast                     0.0
//   rpShadow                  shadow (blackness)           0.0
//   rpHighlight               highlight                    0.0
//   rpSharpness               sharpness                    0.0
//   rpSaturation              saturation                   0.0
//   rpFillFlash               fill light (retinex)         0.0
//   rpChromaNoise             chroma noise reduction       0.5
//   rpLumaNoise               luma noise reduction         0.5
//   rpColorAdjust             colour-adjust gains, as text (1.0, 1.0, 1.0)
//
// The numbers are written with the property tree's number form ("0.5000"),
// in the order above, the colour adjust after them. The colour space is no
// part of it: each reader has its own rule for a missing or zero one.
#pragma once

#include "ColorTypes.h"

class FIPManagerRequest;
class FIPSettings;
class FPropList;
struct FNoiseSettings;

class RawFileSettings
{
public:
    // The numbers, in the order they are written.
    enum Setting
    {
        kExposure,
        kContrast,
        kShadow,
        kHighlight,
        kSharpness,
        kSaturation,
        kFillLight,
        kChromaNoise,
        kLumaNoise,
        kSettingCount
    };
    static constexpr char kColorAdjustKey[] = "rpColorAdjust";

    // The property key of a number, and the value a file without it gives.
    static const char* Key(Setting setting);
    static double Missing(Setting setting);

    // The colour-adjust gains of `props`; (1.0, 1.0, 1.0) without the key or
    // without properties.
    static FColorFloat ColorAdjustOf(const FPropList* props);

    // Reads the numbers and the colour adjust of `props` into `settings` and
    // `noise` (either may be null: it is left out); a missing key, or null
    // properties, gives the value the table names. The colour space stays.
    static void Read(const FPropList* props, FIPSettings* settings, FNoiseSettings* noise);
    // The same into a request's settings.
    static void Read(const FPropList* props, FIPManagerRequest& request);

    // Sets every number and the colour adjust in `props`.
    static void Write(const FIPSettings& settings, const FNoiseSettings& noise, FPropList& props);
    // The same from a request's settings.
    static void Write(const FIPManagerRequest& request, FPropList& props);
};
