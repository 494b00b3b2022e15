// BrenikSignature: a four-character signature of a tag-record entry, held as
// a 32-bit value whose bytes, from the most significant down, are the four
// characters (the signature lens is 0x6C656E73).
#pragma once

#include <array>
#include <cstdint>

typedef std::uint32_t BrenikSignature;

// The signature spelt by four characters, e.g. MakeBrenikSignature("lens").
constexpr BrenikSignature MakeBrenikSignature(const char (&text)[5])
{
    return (BrenikSignature(static_cast<unsigned char>(text[0])) << 24) |
           (BrenikSignature(static_cast<unsigned char>(text[1])) << 16) |
           (BrenikSignature(static_cast<unsigned char>(text[2])) << 8) |
           BrenikSignature(static_cast<unsigned char>(text[3]));
}

// Value kinds of the signatures.
enum BrenikTagType : int
{
    kBrenikTagUnknown = 0,     // not a signature of the table
    kBrenikTagInt = 1,         // 32-bit signed integer, 4 bytes
    kBrenikTagDouble = 2,      // IEEE double, 8 bytes
    kBrenikTagString = 3,      // zero-terminated 8-bit text, padded to 4 bytes
    kBrenikTagIntArray = 4,    // 32-bit signed integers, 4 bytes each
    kBrenikTagDoubleArray = 5, // doubles, 8 bytes each
};

// One row of the table of accepted signatures.
struct BrenikTagInfo
{
    BrenikSignature signature;
    int type;
};

// Every signature a tag record accepts, with its type.
constexpr int kTagInfoRows = 193;
extern const std::array<BrenikTagInfo, kTagInfoRows> TagInfo;

// The type of a signature from TagInfo (first matching row), or
// kBrenikTagUnknown.
int BrenikSignatureType(BrenikSignature signature);
