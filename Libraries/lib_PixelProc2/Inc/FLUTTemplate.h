// A one-channel look-up table. A value v is looked up as entry[v AND mask],
// the mask being the entry count minus 1, so a table indexed by signed 16-bit
// values holds the results of negative inputs in its upper half. The entry
// count is a power of two.
//
// A table either owns its entries (one allocation, freed with the table) or
// borrows them from a buffer that outlives it (the process-wide tables and
// tables over calibration data).
#pragma once

#include <bit>
#include <cstddef>

#include "FExceptionPixelProc2.h"
#include "FString.h"

namespace FPixelProc2
{
// Refuses an entry count that is not a power of two (0 included): the mask
// of such a table would index beyond it.
inline void CheckLUTEntryCount(unsigned int count, const char* table)
{
    if (!std::has_single_bit(count))
        throw FExceptionPixelProc2(FString("%s: the entry count is not a power of two.", table));
}

template <class T>
class FLUTTemplate
{
public:
    // A table without entries (size 0); give it entries with Allocate.
    FLUTTemplate() = default;
    // A table owning `count` zeroed entries.
    explicit FLUTTemplate(unsigned int count) { Allocate(count); }
    // A table over `count` entries that it borrows.
    FLUTTemplate(T* entries, unsigned int count)
    {
        CheckCount(count);
        m_pData = entries;
        m_uiMask = count - 1;
        m_uiSize = count;
    }
    ~FLUTTemplate() { Release(); }

    FLUTTemplate(const FLUTTemplate&) = delete;
    FLUTTemplate& operator=(const FLUTTemplate&) = delete;

    // Replaces the entries by `count` zeroed entries that the table owns.
    // Throws FExceptionPixelProc2 when the count is not a power of two.
    void Allocate(unsigned int count)
    {
        CheckCount(count);
        T* entries = new T[count]();
        Release();
        m_pData = entries;
        m_uiMask = count - 1;
        m_uiSize = count;
        m_bOwnsData = true;
    }

    unsigned int GetSize() const { return m_uiSize; }
    unsigned int GetMask() const { return m_uiMask; }

    // The entry of value v (negative values wrap into the upper half).
    T& operator[](int v) { return m_pData[static_cast<unsigned int>(v) & m_uiMask]; }
    const T& operator[](int v) const { return m_pData[static_cast<unsigned int>(v) & m_uiMask]; }

    T* m_pData = nullptr;
    unsigned int m_uiMask = 0;
    unsigned int m_uiSize = 0;
    bool m_bOwnsData = false;

private:
    static void CheckCount(unsigned int count) { CheckLUTEntryCount(count, "FLUTTemplate"); }

    void Release()
    {
        if (m_bOwnsData)
            delete[] m_pData;
        m_pData = nullptr;
        m_uiMask = 0;
        m_uiSize = 0;
        m_bOwnsData = false;
    }
};
} // namespace FPixelProc2
