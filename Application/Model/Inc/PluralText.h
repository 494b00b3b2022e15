// PluralText: the one rule by which a count chooses between the singular and
// the plural word of a text the windows show ("1 image", "0 images",
// "2 images"). Every window's count of pictures or files takes its word
// from here, so that no text reads "0 image". No Qt.
#pragma once

#include <cstdint>
#include <string>

namespace PluralText
{
// The localized text of `singularKey` for exactly one, of `pluralKey` for
// every other count, none included.
std::u16string Word(std::uint64_t count, const char* singularKey, const char* pluralKey);

// The word for a count of pictures: "ImageStringSingle" or "ImageStringMulti".
std::u16string Images(std::uint64_t count);
} // namespace PluralText
