// FBrenikTag: a small typed record of values under four-character
// signatures (BrenikSignature), serialised to one flat buffer and back. The
// TIFF files the program saves carry it, scrambled, in the private field
// 37717.
//
// Buffer layout (little-endian words, offsets from the first byte):
//   0   "1rev"               version tag
//   4   total size in bytes
//   8   1 when bytes 64.. are scrambled, else 0
//   12  52 reserved bytes, zero
//   64  entry count n
//   68  n entries of (signature, data offset, data length in bytes)
//   68 + 12n  the entries' data back to back (lengths are multiples of 4)
#pragma once

#include "BrenikSignature.h"
#include "FException.h"

class FString;
class FBrenikTagImpl;

FEXCEPTION_CLASS(FExceptionBrenikTag, FException, "BrenikTag exception");
FEXCEPTION_CLASS(FExceptionFTUnknownTag, FExceptionBrenikTag, "Unknown BrenikTag");

class FBrenikTag
{
public:
    FBrenikTag();
    // An empty record filled by SetBuffer(buffer, size); its exceptions reach
    // the caller.
    FBrenikTag(char* buffer, int size);
    virtual ~FBrenikTag();
    FBrenikTag(const FBrenikTag&) = delete;
    FBrenikTag& operator=(const FBrenikTag&) = delete;

    // Each SetTag returns false and changes nothing when the signature is
    // unknown, when the value is not of the signature's type or when memory
    // runs out. An existing entry keeps its place and takes the new value; a
    // new one is appended.
    bool SetTag(BrenikSignature signature, int value);
    bool SetTag(BrenikSignature signature, double value);
    bool SetTag(BrenikSignature signature, const char* text);
    bool SetTag(BrenikSignature signature, int* values, int count);
    bool SetTag(BrenikSignature signature, double* values, int count);

    // Each GetTag returns false and leaves its output unchanged when the
    // record holds no entry of that signature and kind. The array forms give
    // the record's own array and its data length in bytes.
    bool GetTag(BrenikSignature signature, int& value) const;
    bool GetTag(BrenikSignature signature, double& value) const;
    bool GetTag(BrenikSignature signature, FString& text) const;
    bool GetTag(BrenikSignature signature, int*& values, int& bytes);
    bool GetTag(BrenikSignature signature, double*& values, int& bytes);
    bool TagExists(BrenikSignature signature) const;

    // Joins texts with the byte 0x8B between them ("" when count < 1).
    static FString StringJam(int count, const FString* list);
    // Splits a jammed text at the bytes 0x8B, skipping empty pieces, into at
    // most `max` elements of `out`; returns the number stored.
    static int StringUnJam(const char* text, FString* out, int max);

    // Serialises the record into a new buffer (release with delete[]);
    // false when it cannot be allocated or would exceed 2 GB.
    bool GetBuffer(char*& buffer, int& size, bool scramble);
    // Replaces the record's entries with those of a serialised buffer. The
    // buffer is only read (a scrambled one is unscrambled in a copy); the
    // third argument has no effect, the buffer's own flag decides.
    // No buffer, fewer than 68 bytes or a size that is not a multiple of 4:
    // false. A header size other than `size` or an unknown version: throws
    // FException with the record left empty. Entries with an unknown
    // signature, a wrong length for their type or data outside the buffer
    // are dropped.
    bool SetBuffer(char* buffer, int size, bool scrambled = false);

private:
    FBrenikTagImpl* m_pImpl;
};
