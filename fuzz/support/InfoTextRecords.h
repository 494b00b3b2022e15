// The input of the info_texts target and its seed maker: a property list as
// records of one byte for the key (an index into kInfoTextKeys, modulo its
// size), one byte for the value's length in code units, then the value's
// code units, 16 bits each, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Seeds.h"

namespace lvfuzz
{
// The keys the review window's information line and the information
// panel's tables read.
inline constexpr std::array<const char*, 46> kInfoTextKeys = {
    "TIME", "AP_DESC", "SH_DESC", "ISO", "PMODE", "EXPNET", "FLENGTH", "LENSFRANGE", "RESOLUTION", "WB_DESC",
    "CM_DESC", "MARKBITS", "CAMMANUF", "CAMMODEL", "rpUniqueID", "BRACKET", "AEMODE", "AFMODE", "DRIVE", "FLASH",
    "FIRMVERS", "REDEYE", "EXIF_DATETIME", "EXIF_DATETIME_DIGITIZED", "WB_DESC_ORIG", "CM_DESC_ORIG",
    "rpChromaNoise", "rpLumaNoise", "rpColorAdjust", "rpColorSpace", "rpQuality", "rpSettingMode", "rpSoftware",
    "rpExposureCompensation", "rpContrast", "rpShadow", "rpHighlight", "rpSaturation", "rpSharpness", "rpFillFlash",
    "AdjMode", "CMSetting", "WBSetting", "MeteringMode", "DriveMode", "ExposureMode"};

// Appends the record of `key` (one of kInfoTextKeys) and `value` (at most
// 255 units).
inline void AppendInfoTextRecord(Bytes& out, std::string_view key, std::u16string_view value)
{
    std::size_t index = 0;
    while (index + 1 < kInfoTextKeys.size() && kInfoTextKeys[index] != key)
        ++index;
    out.push_back(static_cast<uint8_t>(index));
    out.push_back(static_cast<uint8_t>(value.size()));
    for (const char16_t unit : value.substr(0, 255))
        AppendLE16(out, unit);
}
} // namespace lvfuzz
