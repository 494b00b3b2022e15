/*
 * Maps a white balance label to its preset's index or key by exact comparison with each preset's
 * label and synonym; the custom label has a key but no index.
 */
#include "WhiteBalanceNames.h"

namespace
{
bool Same(std::u16string_view label, const char* text)
{
    if (text == nullptr)
        return false;
    std::size_t i = 0;
    // Each byte stands for one UTF-16 unit; the unsigned cast keeps bytes above 127 from turning
    // negative.
    for (; text[i] != '\0'; ++i)
        if (i >= label.size() || label[i] != static_cast<unsigned char>(text[i]))
            return false;
    return i == label.size();
}
} // namespace

int WhiteBalanceNames::PresetIndex(std::u16string_view label)
{
    for (std::size_t i = 0; i < kPresets.size(); ++i)
        if (Same(label, kPresets[i].label) || Same(label, kPresets[i].synonym))
            return static_cast<int>(i);
    return -1;
}

const char* WhiteBalanceNames::KeyOf(std::u16string_view label)
{
    if (Same(label, kCustomLabel))
        return kCustomKey;
    const int index = PresetIndex(label);
    return index >= 0 ? kPresets[static_cast<std::size_t>(index)].key : nullptr;
}
