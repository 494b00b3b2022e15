// Number formatting and parsing that never depend on the process locale:
// stored and displayed numbers use a '.' as decimal point even when the
// program runs under a locale with a decimal comma.
#pragma once

#include <cstdarg>
#include <cstddef>

// vsnprintf/snprintf in the "C" locale: at most size - 1 characters and a
// terminator (nothing when size is 0); returns the length the full result
// would have, or a negative number on a format error.
int CLocaleVsnprintf(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// The same, for text that is kept even when cut: the buffer (size above 0)
// always ends up terminated, a format error leaves it empty, and the result
// is the number of characters in the buffer.
int CLocaleVformatCut(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int CLocaleSnprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// sscanf in the "C" locale.
int CLocaleSscanf(const char* text, const char* format, ...)
    __attribute__((format(scanf, 2, 3)));
// strtod in the "C" locale.
double CLocaleStrtod(const char* text, char** end);
