// The pixel classes that the pixel library adds to the pixmap family: types
// 18 to 20. FImage does not hold them; their pixmaps are plain
// FPixmapTemplate views over buffers that the creating function allocates,
// with rows of columns times the pixel size.
#pragma once

#include "FPixmap.h"

#pragma pack(push, 1)

// Three 32-bit floats R, G, B.
struct FPixelClassFlt32RGB
{
    float R, G, B;
    static constexpr FPixmap::Type Type() { return 18; }
    static constexpr int BitsPerChannel() { return 32; }
};

// One 32-bit float.
struct FPixelClassFlt32Mono
{
    float V;
    static constexpr FPixmap::Type Type() { return 19; }
    static constexpr int BitsPerChannel() { return 32; }
};

// Three 32-bit signed fixed-point values R, G, B.
struct FPixelClassFixed32RGB
{
    int32_t R, G, B;
    static constexpr FPixmap::Type Type() { return 20; }
    static constexpr int BitsPerChannel() { return 32; }
};

#pragma pack(pop)

static_assert(sizeof(FPixelClassFlt32RGB) == 12);
static_assert(sizeof(FPixelClassFlt32Mono) == 4);
static_assert(sizeof(FPixelClassFixed32RGB) == 12);
