// The texts under the grid that describe its selection: how many items are
// selected with their total size, and the facts of a single selected item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class NSThumbnailItem;

namespace SelectionSummary
{
// "<count> <Image_Selected|Images_Selected> (<size>)": the count grouped by
// three ("1,234"); the size in KB below 1024 KiB (whole numbers), else in MB,
// or in GB above 1024 MiB (at most two decimals). Every "." of the text is
// the locale's decimal separator; the unit texts are not localized. Empty
// for no item.
std::u16string CountText(std::size_t count, std::uint64_t totalBytes);

// The item's name, then each of its capture date, aperture, shutter speed,
// sensitivity, exposure, focal length and resolution texts that it has,
// each followed by a blank, and its size text last when it has one.
std::u16string InfoText(const NSThumbnailItem& item);
}
