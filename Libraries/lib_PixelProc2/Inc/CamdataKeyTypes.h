// The element type of the calibration keys whose type the raw engine's
// tuning leaves open. The engine reads each with the getter of that type and
// the tests write each with that type; a block of any other type counts as
// absent, so the engine uses its default.
#pragma once

#include <cstring>

#include "FCamMatrix.h"

namespace FPixelProc2
{
inline constexpr char kKeyUseColorAverageRowOffset[] = "UseColorAverageRowOffset";
inline constexpr char kKeyUseSlopeInDrift[] = "UseSlopeInDrift";
inline constexpr char kKeyFIRDisableStep[] = "FIR_DisableStep";
inline constexpr char kKeyFIRIterations[] = "FIR_Iterations";
inline constexpr char kKeyChromaSumShift[] = "ChromaSumShift";
inline constexpr char kKeyBulbFrameCount[] = "BulbFrameCount";
inline constexpr char kKeyDespeckleExpTimeThresh[] = "DespeckleExpTimeThresh";
inline constexpr char kKeyUsePreComputedDrift[] = "UsePreComputedDrift";
inline constexpr char kKeyEnableMovieDriftCorrection[] = "EnableMovieDriftCorrection";

// A key of one element of a fixed type.
struct FCamdataKeyType
{
    const char* m_pName;
    FCamMatrix::Type m_eType;
};

// uint16 keys are read with GetUint16FromCamfile and its found flag, int32
// keys with GetInt32FromCamfile, uint32 keys with GetUint32FromCamfile.
inline constexpr FCamdataKeyType kCamdataKeyTypes[] = {
    {kKeyUseColorAverageRowOffset, FCamMatrix::kUInt16},
    {kKeyUseSlopeInDrift, FCamMatrix::kUInt16},
    {kKeyFIRDisableStep, FCamMatrix::kUInt16},
    {kKeyFIRIterations, FCamMatrix::kUInt16},
    {kKeyChromaSumShift, FCamMatrix::kUInt16},
    {kKeyBulbFrameCount, FCamMatrix::kInt32},
    {kKeyDespeckleExpTimeThresh, FCamMatrix::kInt32},
    {kKeyUsePreComputedDrift, FCamMatrix::kUInt32},
    {kKeyEnableMovieDriftCorrection, FCamMatrix::kUInt32},
};

// The fixed type of a key of the table (exact spelling), or kNotSet.
inline FCamMatrix::Type GetCamdataKeyType(const char* name)
{
    for (const FCamdataKeyType& key : kCamdataKeyTypes)
        if (name != nullptr && std::strcmp(key.m_pName, name) == 0)
            return key.m_eType;
    return FCamMatrix::kNotSet;
}
} // namespace FPixelProc2
