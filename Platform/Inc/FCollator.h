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

// The order of a file browser's listing, -1, 0 or 1: letter case makes no
// difference ("a.jpg" equals "A.jpg"), runs of digits compare by their value
// ("IMG_9" before "IMG_10"), punctuation and spaces count ("a-b" is not
// "ab"), accents count; width and composition are folded as in Compare.
// Whole texts are compared, however long. 0 when no collator can be created.
int CompareFileBrowserOrder(const unsigned short* a, unsigned int lenA,
                            const unsigned short* b, unsigned int lenB);
}
