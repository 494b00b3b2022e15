// A small writer of ICC version 2 profiles that runs at compile time: the
// built-in profiles of the output colour spaces are made by it as constant
// byte arrays, so the program carries them as data without shipping profile
// files.
//
// A profile is the 128-byte header, the tag count, one 12-byte entry per tag
// (signature, offset, size) and the tag elements, each starting on a 4-byte
// boundary. Every field is big-endian. Tags added with AddShared point at
// the element of an earlier tag instead of a copy of it.
//
// Errors (a full buffer, a shared tag without its target, a profile that
// does not have the size asked for) throw, which stops the compilation when
// the writer runs in a constant expression.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace FPixelProc2
{
// A four-character ICC signature.
constexpr uint32_t ICCSignature(const char (&chars)[5])
{
    return (uint32_t(uint8_t(chars[0])) << 24) | (uint32_t(uint8_t(chars[1])) << 16) |
           (uint32_t(uint8_t(chars[2])) << 8) | uint32_t(uint8_t(chars[3]));
}

// s15Fixed16Number: value × 65536, rounded to nearest.
constexpr int32_t ICCFixed16(double value)
{
    const double scaled = value * 65536.0;
    return static_cast<int32_t>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
}

struct FICCXYZ
{
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
};

// The D50 illuminant of the profile connection space.
inline constexpr FICCXYZ kICCD50{0.9642, 1.0, 0.8249};

// A date and time as ICC writes it.
struct FICCDateTime
{
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    uint16_t hours = 0;
    uint16_t minutes = 0;
    uint16_t seconds = 0;
};

class FICCProfileWriter
{
public:
    static constexpr std::size_t kHeaderSize = 128;
    static constexpr std::size_t kTagEntrySize = 12;
    static constexpr std::size_t kMaxTags = 24;
    static constexpr std::size_t kMaxElementBytes = 4096;

    // A version 2.1.0 profile of the class and colour spaces given, rendering
    // intent 0 (perceptual), D50 illuminant, made on `created`.
    constexpr FICCProfileWriter(uint32_t deviceClass, uint32_t colourSpace, uint32_t connectionSpace,
                                FICCDateTime created)
        : m_uiClass(deviceClass), m_uiColourSpace(colourSpace), m_uiConnectionSpace(connectionSpace),
          m_Created(created)
    {
    }

    // XYZType: one XYZ number.
    constexpr void AddXYZ(uint32_t signature, FICCXYZ xyz)
    {
        const std::size_t at = BeginElement(signature, ICCSignature("XYZ "));
        PutXYZ(xyz);
        EndElement(at);
    }

    // curveType of one entry: a pure power law, the gamma in 8.8 fixed point.
    constexpr void AddGamma(uint32_t signature, uint16_t gamma8Fixed8)
    {
        const uint16_t entries[1] = {gamma8Fixed8};
        AddCurve(signature, entries, 1);
    }

    // curveType: `count` entries sampling the curve evenly from 0 to 1.
    constexpr void AddCurve(uint32_t signature, const uint16_t* entries, std::size_t count)
    {
        const std::size_t at = BeginElement(signature, ICCSignature("curv"));
        Put32(static_cast<uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i)
            Put16(entries[i]);
        EndElement(at);
    }

    // textType: the text and its terminating zero.
    constexpr void AddText(uint32_t signature, const char* text)
    {
        const std::size_t at = BeginElement(signature, ICCSignature("text"));
        PutString(text);
        EndElement(at);
    }

    // textDescriptionType: the ASCII text (with its zero, counted), an empty
    // Unicode text and an empty ScriptCode text (its 67-byte field zeroed).
    constexpr void AddDescription(uint32_t signature, const char* text)
    {
        const std::size_t at = BeginElement(signature, ICCSignature("desc"));
        Put32(static_cast<uint32_t>(Length(text) + 1));
        PutString(text);
        Put32(0);  // Unicode language
        Put32(0);  // Unicode count
        Put16(0);  // ScriptCode code
        Put8(0);   // ScriptCode count
        for (int i = 0; i < 67; ++i)
            Put8(0);
        EndElement(at);
    }

    // signatureType.
    constexpr void AddSignature(uint32_t signature, uint32_t value)
    {
        const std::size_t at = BeginElement(signature, ICCSignature("sig "));
        Put32(value);
        EndElement(at);
    }

    // viewingConditionsType: absolute illuminant and surround, and the
    // illuminant's type (1 D50, 2 D65).
    constexpr void AddViewingConditions(uint32_t signature, FICCXYZ illuminant, FICCXYZ surround,
                                        uint32_t illuminantType)
    {
        const std::size_t at = BeginElement(signature, ICCSignature("view"));
        PutXYZ(illuminant);
        PutXYZ(surround);
        Put32(illuminantType);
        EndElement(at);
    }

    // measurementType: observer (1 CIE 1931), backing, geometry (0 unknown),
    // flare (u16Fixed16) and illuminant type.
    constexpr void AddMeasurement(uint32_t signature, uint32_t observer, FICCXYZ backing, uint32_t geometry,
                                  double flare, uint32_t illuminantType)
    {
        const std::size_t at = BeginElement(signature, ICCSignature("meas"));
        Put32(observer);
        PutXYZ(backing);
        Put32(geometry);
        Put32(static_cast<uint32_t>(ICCFixed16(flare)));
        Put32(illuminantType);
        EndElement(at);
    }

    // dateTimeType.
    constexpr void AddDateTime(uint32_t signature, FICCDateTime when)
    {
        const std::size_t at = BeginElement(signature, ICCSignature("dtim"));
        PutDateTime(when);
        EndElement(at);
    }

    // An element of the type `type` whose `dataBytes` bytes after the type
    // and reserved words are all zero.
    constexpr void AddZeroed(uint32_t signature, uint32_t type, std::size_t dataBytes)
    {
        const std::size_t at = BeginElement(signature, type);
        for (std::size_t i = 0; i < dataBytes; ++i)
            Put8(0);
        EndElement(at);
    }

    // A tag that shares the element of the earlier tag `target`.
    constexpr void AddShared(uint32_t signature, uint32_t target)
    {
        for (std::size_t i = 0; i < m_uiTagCount; ++i)
            if (m_Tags[i].signature == target)
            {
                AddEntry(signature, m_Tags[i].offset, m_Tags[i].size);
                return;
            }
        throw std::logic_error("FICCProfileWriter: shared tag without its target");
    }

    // The size of the finished profile.
    constexpr std::size_t Size() const
    {
        return kHeaderSize + 4 + kTagEntrySize * m_uiTagCount + m_uiElementBytes;
    }

    // The finished profile; its size must be N.
    template <std::size_t N>
    constexpr std::array<uint8_t, N> Finish() const
    {
        if (Size() != N)
            throw std::logic_error("FICCProfileWriter: the profile does not have the size asked for");
        std::array<uint8_t, N> out{};
        std::size_t pos = 0;
        auto put32 = [&](uint32_t v) {
            out[pos++] = uint8_t(v >> 24);
            out[pos++] = uint8_t(v >> 16);
            out[pos++] = uint8_t(v >> 8);
            out[pos++] = uint8_t(v);
        };
        auto put16 = [&](uint16_t v) {
            out[pos++] = uint8_t(v >> 8);
            out[pos++] = uint8_t(v);
        };

        put32(static_cast<uint32_t>(N));
        put32(0);           // preferred CMM: none
        put32(0x02100000);  // version 2.1.0
        put32(m_uiClass);
        put32(m_uiColourSpace);
        put32(m_uiConnectionSpace);
        put16(m_Created.year);
        put16(m_Created.month);
        put16(m_Created.day);
        put16(m_Created.hours);
        put16(m_Created.minutes);
        put16(m_Created.seconds);
        put32(ICCSignature("acsp"));
        put32(0);  // platform
        put32(0);  // flags
        put32(0);  // device manufacturer
        put32(0);  // device model
        put32(0);  // device attributes
        put32(0);
        put32(0);  // rendering intent: perceptual
        put32(static_cast<uint32_t>(ICCFixed16(kICCD50.X)));
        put32(static_cast<uint32_t>(ICCFixed16(kICCD50.Y)));
        put32(static_cast<uint32_t>(ICCFixed16(kICCD50.Z)));
        put32(0);  // creator
        pos = kHeaderSize;  // the rest of the header is reserved, zero

        const std::size_t elementsAt = kHeaderSize + 4 + kTagEntrySize * m_uiTagCount;
        put32(static_cast<uint32_t>(m_uiTagCount));
        for (std::size_t i = 0; i < m_uiTagCount; ++i)
        {
            put32(m_Tags[i].signature);
            put32(static_cast<uint32_t>(elementsAt + m_Tags[i].offset));
            put32(static_cast<uint32_t>(m_Tags[i].size));
        }
        for (std::size_t i = 0; i < m_uiElementBytes; ++i)
            out[elementsAt + i] = m_Elements[i];
        return out;
    }

private:
    struct Tag
    {
        uint32_t signature = 0;
        std::size_t offset = 0;  // from the first element
        std::size_t size = 0;
    };

    static constexpr std::size_t Length(const char* text)
    {
        std::size_t n = 0;
        while (text[n] != '\0')
            ++n;
        return n;
    }

    constexpr void AddEntry(uint32_t signature, std::size_t offset, std::size_t size)
    {
        for (std::size_t i = 0; i < m_uiTagCount; ++i)
            if (m_Tags[i].signature == signature)
                throw std::logic_error("FICCProfileWriter: tag added twice");
        if (m_uiTagCount == kMaxTags)
            throw std::logic_error("FICCProfileWriter: too many tags");
        m_Tags[m_uiTagCount++] = Tag{signature, offset, size};
    }

    // Starts an element at the next 4-byte boundary with its type and the
    // reserved word; returns where it starts.
    constexpr std::size_t BeginElement(uint32_t signature, uint32_t type)
    {
        while (m_uiElementBytes % 4 != 0)
            Put8(0);
        m_uiPendingSignature = signature;
        const std::size_t at = m_uiElementBytes;
        Put32(type);
        Put32(0);
        return at;
    }

    // Records the tag of the element begun at `at`; its size excludes the
    // padding that the next element adds.
    constexpr void EndElement(std::size_t at)
    {
        AddEntry(m_uiPendingSignature, at, m_uiElementBytes - at);
        while (m_uiElementBytes % 4 != 0)
            Put8(0);
    }

    constexpr void Put8(uint8_t v)
    {
        if (m_uiElementBytes == kMaxElementBytes)
            throw std::logic_error("FICCProfileWriter: the elements do not fit");
        m_Elements[m_uiElementBytes++] = v;
    }
    constexpr void Put16(uint16_t v)
    {
        Put8(uint8_t(v >> 8));
        Put8(uint8_t(v));
    }
    constexpr void Put32(uint32_t v)
    {
        Put16(uint16_t(v >> 16));
        Put16(uint16_t(v));
    }
    constexpr void PutXYZ(FICCXYZ xyz)
    {
        Put32(static_cast<uint32_t>(ICCFixed16(xyz.X)));
        Put32(static_cast<uint32_t>(ICCFixed16(xyz.Y)));
        Put32(static_cast<uint32_t>(ICCFixed16(xyz.Z)));
    }
    constexpr void PutString(const char* text)
    {
        for (std::size_t i = 0, n = Length(text); i < n; ++i)
            Put8(static_cast<uint8_t>(text[i]));
        Put8(0);
    }
    constexpr void PutDateTime(FICCDateTime when)
    {
        Put16(when.year);
        Put16(when.month);
        Put16(when.day);
        Put16(when.hours);
        Put16(when.minutes);
        Put16(when.seconds);
    }

    uint32_t m_uiClass;
    uint32_t m_uiColourSpace;
    uint32_t m_uiConnectionSpace;
    FICCDateTime m_Created;
    std::array<Tag, kMaxTags> m_Tags{};
    std::size_t m_uiTagCount = 0;
    std::array<uint8_t, kMaxElementBytes> m_Elements{};
    std::size_t m_uiElementBytes = 0;
    uint32_t m_uiPendingSignature = 0;
};
} // namespace FPixelProc2
