/*
 * Gives access by name to the blocks of a CAMb buffer. Construction has FCamdataImpl check and
 * index the whole buffer in place; the lookups then read native words from the block heads without
 * repeating its bounds checks. Matrices and texts point into the caller's memory, so the buffer
 * must outlive both the object and what was obtained from it. A const buffer must be native
 * already; NormalizeByteOrder can turn a reversed one beforehand.
 */
#include "FCamdata.h"

#include <cstring>

#include "FCamdataImpl.h"
#include "FException.h"
#include "FPropList.h"

namespace
{
// Block heads are native once parsed.
uint32_t HeadWord(const unsigned char* head, std::size_t at)
{
    uint32_t v;
    std::memcpy(&v, head + at, 4);
    return v;
}

bool IsKind(const CFBlock* entry, const char (&kind)[5], uint32_t version)
{
    // The null test comes first, so callers can pass the result of Find straight in. The version
    // is the upper half of its word: 0x00010000 is version 1.
    return entry != nullptr && std::memcmp(entry->m_pHead, kind, 4) == 0 && HeadWord(entry->m_pHead, 4) >> 16 == version;
}

const unsigned char* DataOf(const CFBlock* entry)
{
    return entry->m_pHead + HeadWord(entry->m_pHead, 16);
}
} // namespace

FCamdata::FCamdata(void* buffer, std::size_t size)
    : m_pImpl(std::make_unique<FCamdataImpl>(static_cast<unsigned char*>(buffer), size))
{
}

namespace
{
// A shared buffer is parsed only when it is native: then nothing is written.
unsigned char* NativeOnly(const void* buffer, std::size_t size)
{
    if (FCamdataImpl::IsReversed(static_cast<const unsigned char*>(buffer), size))
        throw FException("FCamdata: CAMb data in the reversed byte order cannot be parsed in place.\n");
    return static_cast<unsigned char*>(const_cast<void*>(buffer));
}
} // namespace

FCamdata::FCamdata(const void* buffer, std::size_t size)
    : m_pImpl(std::make_unique<FCamdataImpl>(NativeOnly(buffer, size), size))
{
}

FCamdata::~FCamdata() = default;

bool FCamdata::NormalizeByteOrder(void* buffer, std::size_t size)
{
    if (!FCamdataImpl::IsReversed(static_cast<const unsigned char*>(buffer), size))
        return false;
    // Constructed for its side effect: parsing rewrites the buffer, and the index is then dropped.
    FCamdataImpl parsed(static_cast<unsigned char*>(buffer), size);
    return true;
}

const FCamMatrix* FCamdata::FindMatrix(const char* name, FCamMatrix::Type type, unsigned int numDims,
                                       const unsigned int* sizes) const
{
    const FCamMatrix* matrix = FindMatrix(name);
    if (matrix == nullptr || matrix->GetType() != type)
        return nullptr;
    if (numDims != 0 && numDims != matrix->GetNumDims())
        return nullptr;
    // Passing 0 for numDims accepts any dimension count, but sizes must still hold an entry for
    // each dimension the matrix has.
    if (sizes != nullptr)
        for (unsigned int d = 0; d < matrix->GetNumDims(); ++d)
            if (sizes[d] != matrix->GetDimSize(d))
                return nullptr;
    return matrix;
}

const FCamMatrix* FCamdata::FindMatrix(const char* name) const
{
    const CFBlock* entry = m_pImpl->Find(name);
    return entry != nullptr ? entry->m_pMatrix.get() : nullptr;
}

bool FCamdata::ReadPropList(const char* name, FPropList* list) const
{
    if (name == nullptr || list == nullptr)
        return false;
    const CFBlock* entry = m_pImpl->Find(name);
    if (!IsKind(entry, "CMbP", 1))
        return false;
    const unsigned char* data = DataOf(entry);
    const uint32_t count = HeadWord(data, 0);
    const char* strings = reinterpret_cast<const char*>(entry->m_pHead + HeadWord(data, 4));
    // Pair i starts at 8 + 8i, after the count and the string area's offset: for i = 1 the key's
    // offset is at 16 and the value's at 20, both relative to the string area.
    for (uint32_t i = 0; i < count; ++i)
        list->AddPropPair(strings + HeadWord(data, 8 + 8 * std::size_t(i)),
                          strings + HeadWord(data, 12 + 8 * std::size_t(i)));
    return true;
}

const char* FCamdata::FindTextBlock(const char* name, unsigned int& length) const
{
    length = 0;
    const CFBlock* entry = m_pImpl->Find(name);
    if (!IsKind(entry, "CMbT", 1))
        return nullptr;
    const unsigned char* data = DataOf(entry);
    // The parser checks that the length fits the block, not that a zero byte ends the text, so
    // callers must go by the length.
    length = HeadWord(data, 0);
    return reinterpret_cast<const char*>(data + 4);
}

unsigned int FCamdata::GetBlockCount() const
{
    return static_cast<unsigned int>(m_pImpl->m_Blocks.size());
}

const char* FCamdata::GetBlockName(unsigned int index) const
{
    return index < m_pImpl->m_Blocks.size() ? m_pImpl->m_Blocks[index].m_pName : nullptr;
}

bool FCamdata::WasReversed() const
{
    return m_pImpl->m_bReversed;
}
