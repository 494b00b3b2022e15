// Locale-aware ordering of UTF-16 text for the user's default locale,
// insensitive to composition (precomposed and decomposed letters are equal)
// and to character width (full-width and half-width forms are equal).
#pragma once

namespace FCollator
{
// -1, 0 or 1. Returns 0 when no collator can be created; creation is then
// tried again on the next call. Safe to call from several threads.
int Compare(const unsigned short* a, unsigned int lenA,
            const unsigned short* b, unsigned int lenB);
}
