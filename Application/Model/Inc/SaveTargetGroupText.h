// The texts of the target groups of the save and export options: a group
// cell's title with the number of pictures and their size in megabytes, and
// the picture size of a group, read from each file's properties. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FIPManager;
class NSThumbnailItem;

class SaveTargetGroupText
{
public:
    using ItemArray = std::vector<std::shared_ptr<NSThumbnailItem>>;

    // Group tags: the radio cells' tags.
    enum : int
    {
        kAllImages = 0,
        kMarkedImages = 1,
        kSelectedImages = 2,
    };

    // The localized label of group `tag` and its CountAndSize.
    static std::u16string GroupTitle(int tag, std::size_t count, std::uint64_t bytes);
    // " (", the count, " ", the single or plural word, then ", " and the size
    // with "MB_Unit" when there is a picture, and ")": " (0 images)",
    // " (1 image, 2.38 MB)".
    static std::u16string CountAndSize(std::size_t count, std::uint64_t bytes);
    // The summed file sizes of `items`.
    static std::uint64_t TotalBytes(const ItemArray& items);
    // Bytes as megabytes with two, one or no decimals (below 10, below 100,
    // from 100 on), in the locale's decimal separator.
    static std::u16string Megabytes(std::uint64_t bytes);

    // The size of a picture of `width` x `height` pixels as every window
    // shows it: "4.6 MP (2640 x 1760)", "0.31 MP (640 x 480)" below one
    // megapixel, in the locale's decimals. A raw file counts its pixels as
    // any other picture.
    static std::u16string PictureSize(std::int64_t width, std::int64_t height);

    // The picture-size text of `items`, each file's properties read through
    // `manager` on the calling thread: "SaveImagesAsResolution" and the
    // PictureSize, or "SourceSize_mixed" when the sizes differ or raw files
    // and others meet. A file whose properties cannot be read counts as 0 x 0.
    // False, with `text` untouched, for an empty group.
    static bool SourceSizeText(const ItemArray& items, FIPManager* manager, std::u16string& text);
    // The same for files named by their paths (the print dialog's records).
    static bool SourceSizeTextOfPaths(const std::vector<std::string>& paths, FIPManager* manager,
                                      std::u16string& text);
};
