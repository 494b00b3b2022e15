#include "FCollator.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/uloc.h>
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
std::atomic<UCollator*> g_fileBrowserCollator{nullptr};

// The plain order: the default locale's collator with its own strength.
// The file browser's order: secondary strength (letter case makes no
// difference, accents do), runs of digits compared by their value, and
// punctuation and spaces significant ("a-b" is not "ab").
enum class Kind
{
    Plain,
    FileBrowser,
};

// The collator of the default locale, created on first use and kept for the
// life of the process (it is only read afterwards, which ICU allows from
// several threads). Null when it cannot be created; the next call tries again.
const UCollator* Collator(Kind kind = Kind::Plain)
{
    std::atomic<UCollator*>& slot = kind == Kind::Plain ? g_collator : g_fileBrowserCollator;
    UCollator* collator = slot.load(std::memory_order_acquire);
    if (collator)
        return collator;
    std::lock_guard<std::mutex> lock(CreationMutex());
    collator = slot.load(std::memory_order_relaxed);
    if (collator)
        return collator;
    UErrorCode status = U_ZERO_ERROR;
    // Without a language ("C" or "POSIX") the default locale is en_US_POSIX,
    // whose order is the code points': capitals before every small letter.
    // A listing then takes the root order instead.
    const char* locale = nullptr;
    if (kind == Kind::FileBrowser && std::string_view(uloc_getDefault()).find("POSIX") != std::string_view::npos)
        locale = "";
    collator = ucol_open(locale, &status);
    if (U_SUCCESS(status) && collator)
        ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (kind == Kind::FileBrowser && U_SUCCESS(status) && collator)
    {
        ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    }
    if (U_FAILURE(status) || !collator)
    {
        if (collator)
            ucol_close(collator);
        return nullptr;
    }
    slot.store(collator, std::memory_order_release);
    return collator;
}

// True when a unit of the text is a full-width or half-width form.
bool HasWidthForms(const unsigned short* text, unsigned int len)
{
    for (unsigned int i = 0; i < len; ++i)
        if (text[i] >= 0x2000)
        {
            const int type = u_getIntPropertyValue(text[i], UCHAR_DECOMPOSITION_TYPE);
            if (type == U_DT_WIDE || type == U_DT_NARROW)
                return true;
        }
    return false;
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

// Compares two texts by `collator` after folding width (a text without
// width forms is compared where it lies, without a copy).
int CompareWith(const UCollator* collator, const unsigned short* a, unsigned int lenA,
                const unsigned short* b, unsigned int lenB)
{
    if (!collator)
        return 0;
    if (!a)
        lenA = 0;
    if (!b)
        lenB = 0;
    std::u16string foldedA;
    std::u16string foldedB;
    const UChar* textA = reinterpret_cast<const UChar*>(a);
    const UChar* textB = reinterpret_cast<const UChar*>(b);
    size_t sizeA = lenA;
    size_t sizeB = lenB;
    if (HasWidthForms(a, lenA))
    {
        if (!FoldWidth(a, lenA, foldedA))
            return 0;
        textA = foldedA.data();
        sizeA = foldedA.size();
    }
    if (HasWidthForms(b, lenB))
    {
        if (!FoldWidth(b, lenB, foldedB))
            return 0;
        textB = foldedB.data();
        sizeB = foldedB.size();
    }
    if (sizeA > INT32_MAX || sizeB > INT32_MAX)
        return 0;
    static const UChar kEmpty[1] = {0};
    const UCollationResult order = ucol_strcoll(collator, sizeA ? textA : kEmpty, static_cast<int32_t>(sizeA),
                                                sizeB ? textB : kEmpty, static_cast<int32_t>(sizeB));
    return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}
} // namespace

namespace FCollator
{
int Compare(const unsigned short* a, unsigned int lenA,
            const unsigned short* b, unsigned int lenB)
{
    return CompareWith(Collator(Kind::Plain), a, lenA, b, lenB);
}

int CompareFileBrowserOrder(const unsigned short* a, unsigned int lenA,
                            const unsigned short* b, unsigned int lenB)
{
    return CompareWith(Collator(Kind::FileBrowser), a, lenA, b, lenB);
}
} // namespace FCollator
