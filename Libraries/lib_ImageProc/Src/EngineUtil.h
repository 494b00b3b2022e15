// Small helpers shared by the request managers and the stages of the raw
// engine: releasing held references, reading capture properties, and taking
// settings and calibration values as the stages use them.
#pragma once

#include "FICacheObject.h"
#include "FIDataObject.h"
#include "FIPMCommon.h"
#include "FPropList.h"
#include "FUnicodeStr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace EngineUtil
{
// Releases a held reference of any reference-counted object (none for null)
// and nulls the pointer.
template <typename T>
inline void Release(T*& object)
{
    if (object != nullptr)
        object->RemoveRef();
    object = nullptr;
}

// The object is never found again and goes first when room is needed.
inline void Anonymise(FICacheObject* object)
{
    object->SetLabel(FUnicodeStr().GetUnicodeString());
    object->SetPriority(0);
}

// Whether an image block holds a pixmap of that type and size: a block found
// under a label may have been made by another manager for other data.
inline bool ImageHeaderMatches(FICacheObject* object, FPixmap::Type type, unsigned cols, unsigned rows)
{
    if (object->GetSize() < sizeof(FIPMCommon::ImageBlock))
        return false;
    const FPixmap* pixmap = FIPMCommon::GetImageBlock(object)->m_pPixmap;
    return pixmap != nullptr && pixmap->GetPixelType() == type && pixmap->GetCols() == static_cast<int>(cols) &&
           pixmap->GetRows() == static_cast<int>(rows);
}

// A copy of a property's text (empty when missing): the capture properties
// are shared between managers, so their texts are never used in place.
inline FUnicodeStr PropText(const FPropList* list, const char* key)
{
    return FUnicodeStr(list->GetStrPropValue(FUnicodeStr(key), FUnicodeStr()));
}

// A property as a signed integer (0 when missing).
inline int PropInt(const FPropList* list, const char* key)
{
    return static_cast<int>(list->GetIntPropValue(FUnicodeStr(key), 0));
}

inline double FiniteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

inline bool PositiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// A noise setting that is not a number counts as the middle of its range.
inline double NoiseSetting(double value)
{
    return std::isfinite(value) ? value : 0.5;
}

// The integer part of a value, saturated to the int range (0 for NaN).
inline int TruncToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// A double as a float, finite values saturated to the float range (NaN and
// infinities stay as they are).
inline float SaturateToFloat(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax && value != std::numeric_limits<double>::infinity())
        return std::numeric_limits<float>::max();
    if (value < -kMax && value != -std::numeric_limits<double>::infinity())
        return std::numeric_limits<float>::lowest();
    return static_cast<float>(value);
}

// A 64-bit value saturated to the int range.
inline int SaturateToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// A 64-bit value saturated to the signed 16-bit range of a pixel channel.
inline int16_t SaturateToInt16(int64_t value)
{
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}
}  // namespace EngineUtil
