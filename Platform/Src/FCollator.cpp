#include "FCollator.h"

#include <atomic>
#include <mutex>
#include <string>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>

namespace
{
std::mutex& CreationMutex()
{
    static std::mutex m;
    return m;
}

std::atomic<UCollator*> g_collator{nullptr};

// The collator of the default locale, created on first use and kept for the
// life of the process (it is only read afterwards, which ICU allows from
// several threads). Null when it cannot be created; the next call tries again.
const UCollator* Collator()
{
    UCollator* collator = g_collator.load(std::memory_order_acquire);
    if (collator)
        return collator;
    std::lock_guard<std::mutex> lock(CreationMutex());
    collator = g_collator.load(std::memory_order_relaxed);
    if (collator)
        return collator;
    UErrorCode status = U_ZERO_ERROR;
    collator = ucol_open(nullptr, &status);
    if (U_SUCCESS(status) && collator)
        ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status) || !collator)
    {
        if (collator)
            ucol_close(collator);
        return nullptr;
    }
    g_collator.store(collator, std::memory_order_release);
    return collator;
}

// Copies the text, replacing full-width and half-width forms by their
// ordinary counterparts so that width never affects the order. Returns false
// when ICU fails.
bool FoldWidth(const unsigned short* text, unsigned int len, std::u16string& out)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkd = nullptr;
    out.clear();
    out.reserve(len);
    for (unsigned int i = 0; i < len; ++i)
    {
        const UChar32 c = text[i];
        // Every wide or narrow compatibility form lies at U+2000 and above.
        if (c >= 0x2000)
        {
            const int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
            if (type == U_DT_WIDE || type == U_DT_NARROW)
            {
                if (!nfkd)
                {
                    nfkd = unorm2_getNFKDInstance(&status);
                    if (U_FAILURE(status))
                        return false;
                }
                UChar mapped[8];
                const int32_t n = unorm2_getRawDecomposition(nfkd, c, mapped, 8, &status);
                if (U_FAILURE(status))
                    return false;
                if (n > 0)
                {
                    out.append(mapped, static_cast<size_t>(n));
                    continue;
                }
            }
        }
        out.push_back(static_cast<char16_t>(c));
    }
    return true;
}
} // namespace

namespace FCollator
{
int Compare(const unsigned short* a, unsigned int lenA,
            const unsigned short* b, unsigned int lenB)
{
    const UCollator* collator = Collator();
    if (!collator)
        return 0;
    std::u16string foldedA;
    std::u16string foldedB;
    if (!FoldWidth(a, a ? lenA : 0, foldedA) || !FoldWidth(b, b ? lenB : 0, foldedB))
        return 0;
    if (foldedA.size() > INT32_MAX || foldedB.size() > INT32_MAX)
        return 0;
    const UCollationResult order =
        ucol_strcoll(collator, foldedA.data(), static_cast<int32_t>(foldedA.size()),
                     foldedB.data(), static_cast<int32_t>(foldedB.size()));
    return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}
} // namespace FCollator
