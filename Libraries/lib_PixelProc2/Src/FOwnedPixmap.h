// A pixmap with a buffer of its own, zero-filled, for the working images of
// the pixel passes. The buffer comes from calloc, so the zeros of a large
// image cost nothing until its pages are first touched.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "FExceptionPixelProc2.h"
#include "FPixmap.h"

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
        if (count != 0)
        {
            m_pData.reset(static_cast<C*>(std::calloc(count, sizeof(C))));
            if (!m_pData)
                throw std::bad_alloc();
        }
        m_Pixmap.m_pBuffer = reinterpret_cast<unsigned char*>(m_pData.get());
    }

    FOwnedPixmap(const FOwnedPixmap&) = delete;
    FOwnedPixmap& operator=(const FOwnedPixmap&) = delete;

    FPixmapTemplate<C>* Get() { return &m_Pixmap; }
    const FPixmapTemplate<C>* Get() const { return &m_Pixmap; }

private:
    struct Free
    {
        void operator()(C* p) const { std::free(p); }
    };
    std::unique_ptr<C, Free> m_pData;
    FPixmapTemplate<C> m_Pixmap;
};
} // namespace FPixelProc2
