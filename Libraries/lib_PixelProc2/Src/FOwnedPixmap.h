// A pixmap with a buffer of its own, zero-filled, for the working images of
// the pixel passes. The buffer is image memory: a large one reuses a block
// that an earlier pass or image freed, cleared, instead of faulting in
// fresh pages.
#pragma once

#include <climits>
#include <cstddef>

#include "FExceptionPixelProc2.h"
#include "FPixmap.h"
#include "FWorkBuffer.h"

namespace FPixelProc2
{
template <class C>
class FOwnedPixmap
{
public:
    // Throws std::bad_alloc when the memory can't be had and
    // FExceptionPixelProc2 for a negative size or rows too long to address.
    FOwnedPixmap(int cols, int rows) : m_Pixmap(nullptr, cols, rows, 0)
    {
        if (cols < 0 || rows < 0 || static_cast<std::size_t>(cols) > INT_MAX / sizeof(C))
            throw FExceptionPixelProc2("FOwnedPixmap: image size out of range.");
        const std::size_t count = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
        m_Data = FWorkBuffer<C>(count, true);
        m_Pixmap.m_pBuffer = reinterpret_cast<unsigned char*>(m_Data.data());
    }

    FOwnedPixmap(const FOwnedPixmap&) = delete;
    FOwnedPixmap& operator=(const FOwnedPixmap&) = delete;

    FPixmapTemplate<C>* Get() { return &m_Pixmap; }
    const FPixmapTemplate<C>* Get() const { return &m_Pixmap; }

private:
    FWorkBuffer<C> m_Data;
    FPixmapTemplate<C> m_Pixmap;
};
} // namespace FPixelProc2
