/*
 * Copies, measures and narrows zero-terminated strings of unsigned short units.
 */
#include "UniStrUtil.h"

unsigned short* ustrcpy(unsigned short* dst, const unsigned short* src)
{
    unsigned short* out = dst;
    while ((*out++ = *src++) != 0)
    {
    }
    return dst;
}

unsigned int ustrlen(const unsigned short* s)
{
    const unsigned short* p = s;
    while (*p)
        ++p;
    return static_cast<unsigned int>(p - s);
}

unsigned int utoastr(const unsigned short* src, char* dst, unsigned int size)
{
    if (size == 0)
        return 0;
    unsigned int n = 0;
    if (src)
    {
        // The test n + 1 < size keeps room for the terminator: with size 4, "abcdef" becomes "abc"
        // and 3 is returned.
        for (; n + 1 < size && src[n]; ++n)
            dst[n] = src[n] < 128 ? static_cast<char>(src[n]) : '?';
    }
    dst[n] = 0;
    return n;
}
