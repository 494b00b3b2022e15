// The texts a grid item shows of its image (capture date, aperture, shutter,
// sensitivity, exposure mode, focal length, resolution) and the summaries
// under the grid and the camera table. One rule set serves both sources of
// the grid: a folder's files, whose texts come from their property lists,
// and the camera's images, whose list entries were filled from the same
// properties by the image-file list.
//
// Every text taken from a property list or a list entry's property texts
// passes through the string's 8-bit form (code units of 127 and above become
// "?"). The texts the program makes itself (capture date and time in the
// user's locale, sizes, counts) stay whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class FImageFileListEntry;
class FPropList;
class FUnicodeStr;
class NSThumbnailItem;

// `text` without any blank when `separator` is one blank; otherwise `text`
// as it is.
FUnicodeStr squeezeOutSpace(const FUnicodeStr& text, const FUnicodeStr& separator);

struct ThumbnailItemTexts
{
    std::u16string captureDate;  // " " + date + " " + time ("    " without a time)
    std::int32_t captureTime = 0;
    // Each is set on the item only when present.
    std::optional<std::u16string> iso;
    std::optional<std::u16string> fValue;
    std::optional<std::u16string> shutterSpeed;
    std::optional<std::u16string> exposure;
    std::optional<std::u16string> focalLength;
    std::optional<std::u16string> resolution;

    // The texts of a file's property list ("ImageProps").
    static ThumbnailItemTexts FromProps(const FPropList& props);
    // The texts of a camera list entry's display texts.
    static ThumbnailItemTexts FromEntry(const FImageFileListEntry& entry);
    // Sets the item's texts.
    void ApplyTo(NSThumbnailItem& item) const;
};

// "EXPNET" normalised: "0" for a value of 0, another value rounded to the
// nearest sixth of a step and written "%+0.1f"; a text that does not read as
// a number stays as it is.
std::u16string NormalizedExposureCompensation(const std::u16string& text);

// The size text of an item: " " + the byte count in its unit with no blank
// inside (" 512B", " 3.00GB"); the item puts in the locale's decimal
// separator.
std::u16string ThumbnailSizeText(std::uint64_t bytes);

// The folder summary: "" for no items and no unreadable files; otherwise the
// count ("#,##"), the single or multiple word and in brackets the total in
// KB, MB or GB with two decimals (its "." the locale's decimal separator)
// and, when some files could not be read, their count: "4 images (1.20MB;
// 4 files could not be read)", "0 images (2 files could not be read)".
std::u16string FolderSummaryText(std::uint64_t count, std::uint64_t totalBytes, std::uint64_t unreadable = 0);
// The tool tip of a folder summary that counts unreadable files: a title
// line, then the names in order, one a line; beyond kUnreadableNamesShown
// names a last line says how many more there are. "" for no names.
inline constexpr std::size_t kUnreadableNamesShown = 20;
std::u16string UnreadableFilesText(std::vector<std::u16string> names);
// A count as the program's texts show it, grouped by thousands ("1,234").
std::u16string CountText(std::uint64_t count);
// Names one a line, in the order given: at most `shown` of them, then a last
// line "and N more" when there are more. "" for no names.
std::u16string ShortNameList(const std::vector<std::u16string>& names, std::size_t shown);
// The camera summary: "" for no items; otherwise the count and the total in
// whole MB (up to 1024 MB) or whole GB.
std::u16string CameraSummaryText(std::uint64_t count, std::uint64_t totalBytes);
