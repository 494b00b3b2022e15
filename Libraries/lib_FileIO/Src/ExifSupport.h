// Byte and number helpers shared by the EXIF writer and reader.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

struct tm;

namespace exif_detail
{

// Writes "YYYY:MM:DD hh:mm:ss" (month 1-12) of the broken-down time with its
// terminator into the 20 bytes at `text`; fields outside the usual ranges are
// cut to 19 characters.
void FormatExifTime(const tm& time, char* text);

// This program's own maker note begins with its signature, "TORVA" or
// "BRENIK" with its terminator (padded to 8 bytes), then a version of 2 bytes
// and a directory of texts; another maker's note is bytes only. True when the
// `length` bytes at `note` begin with one of the signatures.
inline bool HasOwnMakerNoteSignature(const unsigned char* note, std::uint64_t length)
{
    return (length >= 6 && std::memcmp(note, "TORVA", 6) == 0) || (length >= 7 && std::memcmp(note, "BRENIK", 7) == 0);
}

// Whether a text of IFD0 (Make, Model, Software) is written at all: one
// that is empty or blanks only has no value and no field.
inline bool IsWrittenText(std::string_view text)
{
    return text.find_first_not_of(' ') != std::string_view::npos;
}

inline void PutLE16(unsigned char* at, unsigned int value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

inline void PutLE32(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

// x with its fraction dropped, held to the range of a 64-bit integer (NaN
// gives 0), so that a number from outside never overflows a conversion.
inline std::int64_t TruncateClamped(double x)
{
    if (std::isnan(x))
        return 0;
    // 2^63 as a double; everything at or above it is held to the maximum.
    constexpr double kLimit = 9223372036854775808.0;
    if (x >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (x <= -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// Rounding half away from zero: 0.5 added (subtracted for negative values),
// then the fraction dropped.
inline std::int64_t RoundHalfAway(double x)
{
    return TruncateClamped(x < 0 ? x - 0.5 : x + 0.5);
}

// A 64-bit number held to the range of int.
inline int ClampToInt(std::int64_t x)
{
    if (x > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (x < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(x);
}

inline bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One decimal "%d" of scanf at `p`: white space skipped, an optional sign, at
// least one digit; `p` moves past the number. False when there is no number
// or it does not fit an int (p is then undefined).
inline bool ScanInt(const char*& p, int& value)
{
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > std::int64_t(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

} // namespace exif_detail
