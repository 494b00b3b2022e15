/*
 * Describes a typed, multi-dimensional array that lives in another owner's buffer: the element
 * pointer is kept as given, so that memory must outlive the object.
 */
#include "FCamMatrix.h"

#include <utility>

FCamMatrix::FCamMatrix(Type type, std::vector<uint32_t> sizes, const void* elements)
    : m_eType(type), m_DimSizes(std::move(sizes)), m_pData(elements)
{
}

unsigned int FCamMatrix::ElementSize(Type type)
{
    switch (type)
    {
    case kInt16:
    case kUInt16:
        return 2;
    case kInt32:
    case kUInt32:
    case kFloat32:
        return 4;
    case k64Bit:
        return 8;
    case kUInt8:
        return 1;
    default:
        return 0;
    }
}

uint64_t FCamMatrix::GetNumElements() const
{
    // Without this test an empty size list would count as one element.
    if (m_DimSizes.empty())
        return 0;
    uint64_t count = 1;
    for (uint32_t size : m_DimSizes)
        count *= size;
    return count;
}
