// The limits on sizes read from image files before memory is set aside for
// them. A file's header can claim any size; the pixel and calibration code
// and the cache of decoded data accept what lies within these bounds only,
// and refuse the rest as a read error of the file.
#pragma once

#include <cstdint>

// The largest width or height of an image that is decoded into memory.
inline constexpr uint32_t kMaxImageSide = 32767;
// The largest camera calibration block that is loaded: 64 MiB.
inline constexpr uint64_t kMaxCalibrationBytes = uint64_t{64} << 20;

inline constexpr bool IsImageSideAllowed(uint64_t side)
{
    return side >= 1 && side <= kMaxImageSide;
}

inline constexpr bool IsCalibrationSizeAllowed(uint64_t bytes)
{
    return bytes <= kMaxCalibrationBytes;
}
