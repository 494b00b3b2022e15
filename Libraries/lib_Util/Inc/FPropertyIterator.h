// A view that walks the entries of an FHasProperties in key order.
#pragma once

#include "FHasProperties.h"

class FPropertyIterator
{
public:
    FPropertyIterator(FHasProperties::Map::const_iterator first, FHasProperties::Map::const_iterator end);

    // Back to the first entry.
    void Reset();
    bool AtStart() const;
    // True past the last entry (at once on an empty map).
    bool AtEnd() const;

    // The current key or value; past the last entry they throw
    // FExceptionEndOfList.
    const char* GetKey() const;
    const char* GetStringValue() const;
    // MyATOF of the current value.
    double GetFloatValue() const;

    // Moves one entry forward; false when it now stands past the last entry
    // (and when it stood there already).
    bool Next();
    // Moves one entry back; false when it now stands at the first entry (and
    // when it stood there already).
    bool Previous();

private:
    FHasProperties::Map::const_iterator m_itCurrent;
    FHasProperties::Map::const_iterator m_itFirst;
    FHasProperties::Map::const_iterator m_itEnd;
};
