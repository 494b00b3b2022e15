/*
 * Orders two UTF-16 names by FCollator's file browser rules, so that runs of digits compare by
 * value ("a2" before "a10") and letter case makes no difference; the result is -1, 0 or 1.
 */
#include "CompareLikeTheFinder.h"

#include <climits>

#include "FCollator.h"

int compareLikeTheFinder(std::u16string_view self, std::u16string_view other)
{
    // The collator takes 32-bit lengths; names never come near them.
    if (self.size() > INT_MAX || other.size() > INT_MAX)
        return 0;
    return FCollator::CompareFileBrowserOrder(reinterpret_cast<const unsigned short*>(self.data()),
                                              static_cast<unsigned int>(self.size()),
                                              reinterpret_cast<const unsigned short*>(other.data()),
                                              static_cast<unsigned int>(other.size()));
}
