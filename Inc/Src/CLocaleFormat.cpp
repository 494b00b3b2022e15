/*
 * Formats and parses numbers with a decimal point, whatever locale is in force. The printf and
 * scanf style functions put the calling thread into the "C" locale for the length of one call,
 * while CLocaleStrtod hands the locale object to strtod_l and switches the thread only when that
 * object could not be made.
 */
#include "CLocaleFormat.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace
{
// The "C" locale object, created once for the life of the process.
locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Switches the calling thread to the "C" locale for its lifetime.
class ScopedCLocale
{
public:
    ScopedCLocale()
    {
        locale_t loc = CLocale();
        // uselocale returns the thread's former locale. When there is no "C" locale object nothing
        // is switched, and the zero kept here tells the destructor to restore nothing.
        m_old = loc ? uselocale(loc) : static_cast<locale_t>(0);
    }
    ~ScopedCLocale()
    {
        if (m_old)
            uselocale(m_old);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_old;
};
} // namespace

int CLocaleVsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    if (!format)
    {
        if (size)
            buffer[0] = 0;
        return 0;
    }
    ScopedCLocale scope;
    return vsnprintf(buffer, size, format, args);
}

int CLocaleVformatCut(char* buffer, size_t size, const char* format, va_list args)
{
    if (size == 0)
        return 0;
    const int n = CLocaleVsnprintf(buffer, size, format, args);
    if (n < 0)
    {
        buffer[0] = 0;
        return 0;
    }
    // vsnprintf returns the length of the uncut text, so a cut text is answered with the
    // characters really stored: size 8 and a full length of 11 give 7.
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

int CLocaleSnprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = CLocaleVsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int CLocaleSscanf(const char* text, const char* format, ...)
{
    if (!text || !format)
        return EOF;
    ScopedCLocale scope;
    va_list args;
    va_start(args, format);
    int n = vsscanf(text, format, args);
    va_end(args);
    return n;
}

double CLocaleStrtod(const char* text, char** end)
{
    if (!text)
    {
        if (end)
            *end = nullptr;
        return 0.0;
    }
    locale_t loc = CLocale();
    if (!loc)
    {
        ScopedCLocale scope;
        return strtod(text, end);
    }
    return strtod_l(text, end, loc);
}
