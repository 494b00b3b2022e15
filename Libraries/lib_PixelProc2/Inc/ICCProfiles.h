// The ICC profiles that the program carries as data: the output colour
// spaces of the raw development, embedded in saved files, opened for the
// colour-management transforms and used for the display. All six are
// version 2.1.0 display-class ('mntr') matrix/TRC profiles, RGB to XYZ with
// the D50 illuminant, complete and readable for the life of the program.
#pragma once

#include <array>
#include <cstdint>

extern const std::array<uint8_t, 3144> ICCProfile_sRGB;           // IEC 61966-2-1 transfer curve
extern const std::array<uint8_t, 560> ICCProfile_AdobeRGB;        // Adobe RGB (1998), gamma 563/256
extern const std::array<uint8_t, 552> ICCProfile_AppleRGB;        // gamma 461/256
extern const std::array<uint8_t, 560> ICCProfile_ColorMatchRGB;   // gamma 461/256
extern const std::array<uint8_t, 940> ICCProfile_ROMMRGB;         // gamma 461/256
extern const std::array<uint8_t, 1000> ICCProfile_RIMMRGB;        // linear
