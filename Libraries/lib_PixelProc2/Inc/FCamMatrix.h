// A typed matrix of the calibration block ("CMbM"): its element type, its
// dimension sizes (row-major storage, the last dimension varying fastest)
// and its elements, which lie inside the calibration buffer. The parser
// places the elements at an address aligned to the element size, so they may
// be read through a pointer of their type.
#pragma once

#include <cstdint>
#include <vector>

class FCamMatrix
{
public:
    // Element types as the block stores them.
    enum Type : int32_t
    {
        kInt16 = 0,
        kInt32 = 1,
        kUInt32 = 2,
        kFloat32 = 3,
        k64Bit = 4,  // some 64-bit type
        kUInt8 = 5,
        kUInt16 = 6,
        kNotSet = 7,  // the type of a matrix made empty
    };

    FCamMatrix() = default;
    FCamMatrix(Type type, std::vector<uint32_t> sizes, const void* elements);

    // The bytes of one element of the type; 0 for kNotSet and unknown types.
    static unsigned int ElementSize(Type type);

    Type GetType() const { return m_eType; }
    unsigned int GetNumDims() const { return static_cast<unsigned int>(m_DimSizes.size()); }
    // The size of dimension `dim`; 0 beyond the last one.
    uint32_t GetDimSize(unsigned int dim) const { return dim < m_DimSizes.size() ? m_DimSizes[dim] : 0; }
    const std::vector<uint32_t>& GetDimSizes() const { return m_DimSizes; }
    // The product of the sizes (at most the buffer's size for a parsed matrix).
    uint64_t GetNumElements() const;
    const void* GetData() const { return m_pData; }

private:
    Type m_eType = kNotSet;
    std::vector<uint32_t> m_DimSizes;
    const void* m_pData = nullptr;
};
