// Colour spaces that requests, settings and the output rendering name, and the
// white points of the colour-space matrices. Both are stored as 32-bit codes.
#pragma once

#include <cstdint>

enum FColorSpace : int32_t
{
    kColorSpaceIdentity = 0,
    kColorSpaceLCD = 1,
    kColorSpaceSRGB = 2,
    kColorSpaceAdobeRGB = 3,  // Adobe RGB (1998)
    kColorSpaceAppleRGB = 4,
    kColorSpaceEBURGB = 5,
    kColorSpaceCorbisRGB = 6,
    kColorSpaceSMPTECRGB = 7,
    kColorSpaceColorMatchRGB = 8,
    kColorSpaceWideGamutRGB = 9,
    kColorSpaceBruceRGB = 10,
    kColorSpaceROMMRGB = 11,
    kColorSpaceRIMMLinear = 12,
    kColorSpaceXYZ = 13,
};

enum FWhitePoint : int32_t
{
    kWhitePointD50 = 0,
    kWhitePointD65 = 1,
};
