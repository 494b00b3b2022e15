/*
 * Walks a property map in both directions between a fixed first position and the end, where
 * reading a key or value throws. It holds map iterators, not a copy, so the map must outlive it.
 */
#include "FPropertyIterator.h"

#include "FException.h"

FPropertyIterator::FPropertyIterator(FHasProperties::Map::const_iterator first,
                                     FHasProperties::Map::const_iterator end)
    : m_itCurrent(first), m_itFirst(first), m_itEnd(end)
{
}

void FPropertyIterator::Reset()
{
    m_itCurrent = m_itFirst;
}

bool FPropertyIterator::AtStart() const
{
    return m_itCurrent == m_itFirst;
}

bool FPropertyIterator::AtEnd() const
{
    return m_itCurrent == m_itEnd;
}

const char* FPropertyIterator::GetKey() const
{
    if (AtEnd())
        throw FExceptionEndOfList("End of list encountered in FPropertyIterator::GetKey()");
    return m_itCurrent->first;
}

const char* FPropertyIterator::GetStringValue() const
{
    if (AtEnd())
        throw FExceptionEndOfList("End of list encountered in FPropertyIterator::GetValue()");
    return m_itCurrent->second;
}

double FPropertyIterator::GetFloatValue() const
{
    return MyATOF(GetStringValue());
}

bool FPropertyIterator::Next()
{
    if (m_itCurrent != m_itEnd)
        ++m_itCurrent;
    return m_itCurrent != m_itEnd;
}

// The result tells whether the new position is past the first entry, so stepping back onto the
// first entry returns false although that entry is readable.
bool FPropertyIterator::Previous()
{
    if (m_itCurrent != m_itFirst)
        --m_itCurrent;
    return m_itCurrent != m_itFirst;
}
