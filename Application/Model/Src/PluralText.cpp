/*
 * Picks the singular key for a count of exactly 1 and the plural key otherwise, zero included.
 */
#include "PluralText.h"

#include "FLocalizedString.h"

namespace PluralText
{
std::u16string Word(std::uint64_t count, const char* singularKey, const char* pluralKey)
{
    return FLocalizedString::Get(count == 1 ? singularKey : pluralKey);
}

std::u16string Images(std::uint64_t count)
{
    return Word(count, "ImageStringSingle", "ImageStringMulti");
}
} // namespace PluralText
