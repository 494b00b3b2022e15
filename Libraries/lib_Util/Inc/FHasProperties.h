// A flat map from 8-bit keys to 8-bit values: the tag set of every image and
// the set of tags the TIFF and JPEG writers write. Keys are unique, never
// empty, and ordered byte-wise (strcmp order: upper case before lower case).
// Numbers are stored as text with six decimals.
#pragma once

#include "FString.h"

#include <cstring>
#include <map>

class FPropertyIterator;

class FHasProperties
{
public:
    // Byte-wise key order; transparent, so that look-ups by const char* need
    // no temporary FString.
    struct KeyLess
    {
        using is_transparent = void;
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
    using Map = std::map<FString, FString, KeyLess>;

    FHasProperties();
    FHasProperties(const FHasProperties& other);
    FHasProperties& operator=(const FHasProperties& other);
    virtual ~FHasProperties();

    // Sets the value of `key`, adding or replacing it. An empty key throws
    // FExceptionEmptyKey and leaves the map as it was. Keys and values are
    // taken literally. A null key counts as empty, a null value as "".
    void AddProperty(const char* key, const char* value);
    // The same with the value written as "%f" (in the "C" locale).
    void AddProperty(const char* key, double value);

    bool HasProperty(const char* key) const;
    // The stored text (valid until the entry changes), or `defaultValue`.
    const char* GetProperty(const char* key, const char* defaultValue) const;
    // The stored text read by MyATOF, or `defaultValue` when the key is absent;
    // a stored text that is not a number throws FExceptionConversion.
    double GetProperty(const char* key, double defaultValue) const;
    // Removes the key; true when it was present.
    bool DelProperty(const char* key);
    void ClearProperties();
    int GetCount() const;

    // An iterator standing at the first entry. It must not outlive the map;
    // adding or removing entries invalidates it.
    FPropertyIterator GetIterator() const;

    // Prints every entry, in key order, to the standard output.
    void Trace() const;

private:
    Map m_mapProperties;
};

// Reads a double as sscanf "%lf" does in the "C" locale: leading white space
// skipped, trailing text ignored. Throws FExceptionConversion when no number
// can be read.
double MyATOF(const char* text);

#include "FPropertyIterator.h"
