// Typed getters of calibration values. Each looks a name up in an FCamdata
// (without regard to case) with a required element type and shape and turns
// the block into the value that the development steps take. A missing or
// mis-shaped block never throws: each getter has a fixed default. A null
// FCamdata counts as one without the key.
//
// Shapes: a shape of fixed sizes matches exactly (type, dimension count,
// every size); "3 x n" and "rows x columns x 3" match in type and dimension
// count and then in the one fixed size.
//
// Results that point into the calibration buffer (texts, vectors, tables)
// borrow it: they stay valid while the buffer and the FCamdata live and are
// never written. The tables that the Create getters return belong to the
// caller; deleting one leaves the entries alone.
#pragma once

#include <cstdint>
#include <memory>

#include "ColorTypes.h"
#include "F2DTable.h"
#include "FBadPixel.h"
#include "FCLUT.h"
#include "FColorFloat32.h"
#include "FColorMatrix.h"
#include "FDriftCorrection.h"
#include "FPostPolyMatrix.h"

class FCamdata;

namespace FPixelProc2
{
// "CMbT" version 1: the text (not zero-terminated) and its length; null and
// length 0 when absent.
const char* GetTextFromCamfile(const char* name, const FCamdata* camdata, unsigned int& length);

// Scalars: one element of the type.
// uint16: the value, or 0; the found flag (when given) tells which.
unsigned short GetUint16FromCamfile(const char* name, const FCamdata* camdata, bool* found);
unsigned int GetUint32FromCamfile(const char* name, const FCamdata* camdata);  // uint32, else 0
int GetInt32FromCamfile(const char* name, const FCamdata* camdata);            // int32, else 0
// int16, sign-extended, else the default.
int GetInt16FromCamfile(const char* name, const FCamdata* camdata, int defaultValue);
float GetFloatFromCamfile(const char* name, const FCamdata* camdata, float defaultValue);
float GetFloatFromCamfile(const char* name, const FCamdata* camdata);  // else 0

// Colours: three elements R, G, B.
FColorFloat GetFColorFloatFromCamfile(const char* name, const FCamdata* camdata);  // float32 3, else 0s
FColorFloat GetFColorFloatFromCamfile(const char* name, const FCamdata* camdata, const FColorFloat& defaultValue);
FColorInt GetFColorInt32FromCamfile(const char* name, const FCamdata* camdata);  // int32 3, else 0s
FColorInt GetFColorInt16FromCamfile(const char* name, const FCamdata* camdata);  // int16 3, else 0s

// int32 4: left, top, last column, last row; the rectangle's right and
// bottom are one beyond (saturated at INT_MAX). All 0 when absent.
FRect GetRectFromCamfile(const char* name, const FCamdata* camdata);

// float32 3 x 3, row-major; the zero matrix when absent.
FColorMatrix GetColorMatrixFromCamfile(const char* name, const FCamdata* camdata);
// float32 3 x 9: a copy of the 27 coefficients; all 0 when absent.
FPostPolyMatrix GetPostPolyFromCamfile(const char* name, const FCamdata* camdata);
// float32 2 x 3 x 2: element (line, channel, k) is, for line 0 (top) or 1
// (bottom) and channel R, G or B, the slope when k is 0 and the offset when
// k is 1. All 0 when absent.
FDriftCorrection<FColorFloat> GetDarkDriftFromCamfile(const char* name, const FCamdata* camdata);

// Vectors of one dimension of any size: the elements and their count; null
// with the count left as it was when absent.
const float* GetVectorFloatFromCamfile(const char* name, const FCamdata* camdata, unsigned int& count);
const uint32_t* GetVectorUINT32FromCamfile(const char* name, const FCamdata* camdata, unsigned int& count);
const uint8_t* GetVectorUINT8FromCamfile(const char* name, const FCamdata* camdata, unsigned int& count);
// uint32 n, read as bad-pixel words.
const FBadPixel* GetBadPixelPtrFromCamfile(const char* name, const FCamdata* camdata, unsigned int& count);

// int16 3 x n with n a power of two of at least 2: a table over the block
// (red = elements 0 … n−1, green = n … 2n−1, blue = 2n … 3n−1). Null
// otherwise; callers treat that as an absent table.
std::unique_ptr<FCLUT> CreateCLUTFromCamfile(const char* name, const FCamdata* camdata);
// float32 rows x columns x 3, neither empty: a table over the block. Null
// otherwise.
std::unique_ptr<F2DTable<FColorFloat32>> CreateSpatialGainFromCamfile(const char* name, const FCamdata* camdata);
} // namespace FPixelProc2
