// FArray: a vector of values with a checked index. Appending, inserting,
// erasing, counting and emptying go through m_Vector directly.
#pragma once

#include <vector>

#include "FException.h"

template <class T>
class FArray
{
public:
    FArray() = default;

    T& GetAt(unsigned int index)
    {
        AssertValidIndex(index);
        return m_Vector[index];
    }
    const T& GetAt(unsigned int index) const
    {
        AssertValidIndex(index);
        return m_Vector[index];
    }
    // A negative index converts to a huge unsigned one and is rejected.
    T& operator[](int index) { return GetAt(static_cast<unsigned int>(index)); }
    const T& operator[](int index) const { return GetAt(static_cast<unsigned int>(index)); }

    // Throws FArrayException("Index out of range.") unless index < size.
    void AssertValidIndex(unsigned int index) const
    {
        if (index >= m_Vector.size())
            throw FArrayException("Index out of range.");
    }

    std::vector<T> m_Vector;
};
