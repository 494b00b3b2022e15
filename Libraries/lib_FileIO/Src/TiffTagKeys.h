// The keys of the flat tag sets that the TIFF writer writes and the reader
// returns: the descriptive TIFF fields and the entries of the tag record of
// field 37717.
#pragma once

#include <array>
#include <cstdint>

#include "BrenikSignature.h"

// A descriptive TIFF field and its keys.
struct TiffDescriptiveField
{
    std::uint32_t tag;
    const char* writeKey;  // key WriteTags takes
    const char* readKey;   // key ReadTags gives
    const char* message;   // why WriteTags failed to set it
};

// Resolution fields (numbers) first, then the text fields, in the order
// WriteTags sets them (315 before 306).
constexpr int kTiffNumberFieldCount = 3;
extern const std::array<TiffDescriptiveField, 10> kTiffDescriptiveFields;

// A record entry and its key. Entries marked readOnly are returned by the
// reader but never set by the writer (their keys travel among the extra
// pairs instead).
struct TiffRecordKey
{
    BrenikSignature signature;
    const char* key;
    bool readOnly;
};

// In the order of the reader; the writer takes the same order without the
// read-only rows.
extern const std::array<TiffRecordKey, 28> kTiffRecordKeys;

// The entries that carry further key/value pairs.
constexpr BrenikSignature kTiffExtraCountSignature = MakeBrenikSignature("exsu");
constexpr BrenikSignature kTiffExtraTextSignature = MakeBrenikSignature("exst");
