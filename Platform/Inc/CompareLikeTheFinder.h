// Two file names in the order a file browser lists them (see
// FCollator::CompareFileBrowserOrder): the grid sorts its names and file
// types by it.
#pragma once

#include <string_view>

// -1 when `self` comes before `other`, 0 when they rank the same, 1 after.
int compareLikeTheFinder(std::u16string_view self, std::u16string_view other);
