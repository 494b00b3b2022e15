// Small text helpers shared by the windows that turn an image's properties
// into texts (the information panel, the review window's information line,
// the printed information lines): ASCII widening and narrowing, the 8-bit
// form of a property text, whole-string conversion, a property's presence,
// the number a property text begins with, read without the process locale,
// the exposure compensation to the nearest sixth of a stop, and the one form
// of an f-number.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "CLocaleFormat.h"
#include "FNumberFormat.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "UnicodeTextConversion.h"

namespace lvtext
{
// The string unit for unit.
inline std::u16string Whole(const FUnicodeStr& text)
{
    return ToU16(text);
}

// An ASCII text as UTF-16.
inline std::u16string Widen(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// A text of ASCII characters as 8 bits; anything else becomes "?".
inline std::string Narrow(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text)
        out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

// A property text as the windows show it: through the string's 8-bit form,
// where code units of 127 and above become "?" (a file's own labels are
// plain ASCII), every unit kept.
inline std::u16string EightBit(const FUnicodeStr& text)
{
    std::u16string out;
    out.reserve(text.GetLength());
    for (unsigned int i = 0; i < text.GetLength(); ++i)
    {
        const unsigned short unit = text.GetUnicodeString()[i];
        out.push_back(unit >= 127 ? u'?' : static_cast<char16_t>(unit));
    }
    return out;
}

// An exposure compensation in stops to the nearest sixth of a stop, counted
// in single precision as the program always has. A value far beyond any
// camera's range (or not a number) is given as it stands rather than pushed
// through an integer it does not fit.
inline float NearestSixthOfAStop(double stops)
{
    const float f = static_cast<float>(stops);
    const float sixths = (f + 10.0F) * 6.0F + 0.5F;
    return std::fabs(sixths) < 1.0e9F ? static_cast<float>(static_cast<int>(sixths)) / 6.0F - 10.0F : f;
}

// An aperture as every window writes it: "F5.6", "F" and the f-number (the
// text of "AP_DESC") in the locale's decimals.
inline std::u16string Aperture(std::u16string fNumber)
{
    FNumberFormat::ReplaceDecimalPoints(fNumber);
    return u"F" + fNumber;
}

inline bool Has(const FPropList& props, const char* key)
{
    return props.GetPropPair(FUnicodeStr(key)) != nullptr;
}

// The number a text begins with, read as "%f" reads it in the C locale; none
// when it begins with no number.
inline std::optional<double> LeadingNumber(const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = CLocaleStrtod(start, &end);
    if (end == start)
        return std::nullopt;
    return value;
}
}
