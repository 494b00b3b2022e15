// A three-channel look-up table of signed 16-bit entries, looked up like
// FLUTTemplate: entry[v AND mask], the mask being the entry count (a power of
// two) minus 1.
//
// An owning table keeps its three channels in one allocation that begins at
// the red entries (red, green, blue, each `count` long) and frees it with
// the table. A borrowing table points into data that outlives it: the
// process-wide tables and tables over calibration data, whose channels lie
// anywhere.
#pragma once

#include <cstddef>

#include "FLUTTemplate.h"

namespace FPixelProc2
{
class FCLUT
{
public:
    // A table without entries (size 0).
    FCLUT() = default;
    // A table owning three channels of `count` zeroed entries.
    explicit FCLUT(unsigned int count) { Allocate(count); }
    // A table over three channels of `count` entries that it borrows.
    FCLUT(short* red, short* green, short* blue, unsigned int count)
    {
        CheckCount(count);
        m_pRed = red;
        m_pGreen = green;
        m_pBlue = blue;
        m_uiMask = count - 1;
        m_uiSize = count;
    }
    ~FCLUT() { Release(); }

    FCLUT(const FCLUT&) = delete;
    FCLUT& operator=(const FCLUT&) = delete;

    // Replaces the entries by three owned channels of `count` zeroed entries.
    // Throws FExceptionPixelProc2 when the count is not a power of two.
    void Allocate(unsigned int count)
    {
        CheckCount(count);
        short* entries = new short[3 * static_cast<std::size_t>(count)]();
        Release();
        m_pRed = entries;
        m_pGreen = entries + count;
        m_pBlue = entries + 2 * static_cast<std::size_t>(count);
        m_uiMask = count - 1;
        m_uiSize = count;
        m_bOwnsData = true;
    }

    unsigned int GetSize() const { return m_uiSize; }
    unsigned int GetMask() const { return m_uiMask; }

    // The entries of value v in each channel (negative values wrap).
    short Red(int v) const { return m_pRed[static_cast<unsigned int>(v) & m_uiMask]; }
    short Green(int v) const { return m_pGreen[static_cast<unsigned int>(v) & m_uiMask]; }
    short Blue(int v) const { return m_pBlue[static_cast<unsigned int>(v) & m_uiMask]; }

    short* m_pRed = nullptr;
    short* m_pGreen = nullptr;
    short* m_pBlue = nullptr;
    unsigned int m_uiMask = 0;
    unsigned int m_uiSize = 0;
    bool m_bOwnsData = false;

private:
    static void CheckCount(unsigned int count) { CheckLUTEntryCount(count, "FCLUT"); }

    void Release()
    {
        if (m_bOwnsData)
            delete[] m_pRed;
        m_pRed = m_pGreen = m_pBlue = nullptr;
        m_uiMask = 0;
        m_uiSize = 0;
        m_bOwnsData = false;
    }
};
} // namespace FPixelProc2
