/*
 * Words the texts that describe a group of images to be saved: how many there are, how large their
 * files are together, and the picture size they share. Items supply file sizes and paths; the
 * paths are made into URLs through ReviewWindowRules and their properties read through the
 * manager. Numbers and labels follow the locale.
 */
#include "SaveTargetGroupText.h"

#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FNumberFormat.h"
#include "NSThumbnailItem.h"
#include "PluralText.h"
#include "ReviewWindowRules.h"

namespace
{
std::u16string GroupAscii(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}
} // namespace

std::u16string SaveTargetGroupText::Megabytes(std::uint64_t bytes)
{
    // The factor is 1/1048576. The formats keep about three significant digits: 5242880 bytes are
    // 5.00, a value of 42.42 is written as 42.4 and 512.3 as 512.
    const double megabytes = static_cast<double>(bytes) * 9.5367431640625e-07;
    const char* format = megabytes < 10.0 ? "%1.2f" : megabytes < 100.0 ? "%2.1f" : "%3.0f";
    return FNumberFormat::FormatLocale(format, megabytes);
}

std::uint64_t SaveTargetGroupText::TotalBytes(const ItemArray& items)
{
    std::uint64_t bytes = 0;
    for (const auto& item : items)
        if (item)
            bytes += item->mFileSize();
    return bytes;
}

std::u16string SaveTargetGroupText::GroupTitle(int tag, std::size_t count, std::uint64_t bytes)
{
    const char* labels[] = {"SaveImagesAsAllImages", "SaveImagesAsMarkedImages", "SaveImagesAsSelectedImages"};
    // The tag itself is the index, so the order of the labels has to follow the tag values. An
    // unknown tag leaves the label out but keeps the count and size.
    const std::u16string label =
        tag >= kAllImages && tag <= kSelectedImages ? FLocalizedString::Get(labels[tag]) : u"";
    return label + CountAndSize(count, bytes);
}

std::u16string SaveTargetGroupText::CountAndSize(std::size_t count, std::uint64_t bytes)
{
    std::u16string text = u" (" + GroupAscii(std::to_string(count)) + u" " + PluralText::Images(count);
    // With no images the size is left out and only the count stands in the brackets.
    if (count >= 1)
        text += u", " + Megabytes(bytes) + u" " + FLocalizedString::Get("MB_Unit");
    return text + u")";
}

bool SaveTargetGroupText::SourceSizeText(const ItemArray& items, FIPManager* manager, std::u16string& text)
{
    std::vector<std::string> paths;
    paths.reserve(items.size());
    // A null item becomes an empty path instead of being dropped, so it still takes part in the
    // comparison.
    for (const auto& item : items)
        paths.push_back(item ? item->mFilePath() : std::string());
    return SourceSizeTextOfPaths(paths, manager, text);
}

bool SaveTargetGroupText::SourceSizeTextOfPaths(const std::vector<std::string>& paths, FIPManager* manager,
                                                std::u16string& text)
{
    if (paths.empty())
        return false;
    bool first = true;
    bool mixed = false;
    bool anyRaw = false;
    bool anyOther = false;
    int32_t width = 0;
    int32_t height = 0;
    for (const std::string& path : paths)
    {
        FImageFileListEntry entry;
        entry.SetImageURL(ReviewWindowRules::RequestURL(path, ReviewWindowRules::IsCameraPath(path)));
        int32_t w = 0;
        int32_t h = 0;
        // Without a manager or readable properties the size stays 0 x 0, which differs from a
        // picture with a real size and makes the group mixed.
        if (manager != nullptr && entry.GetProps(manager))
        {
            w = entry.m_iCols;
            h = entry.m_iRows;
        }
        (entry.m_bRawFile ? anyRaw : anyOther) = true;
        if (first)
        {
            first = false;
            width = w;
            height = h;
        }
        else if (w != width || h != height)
        {
            mixed = true;
        }
    }
    text = FLocalizedString::Get("SaveImagesAsResolution");
    // Raw and other files together count as mixed even when their pixel sizes agree.
    if (mixed || (anyRaw && anyOther))
    {
        text += FLocalizedString::Get("SourceSize_mixed");
        return true;
    }
    text += PictureSize(width, height);
    return true;
}

std::u16string SaveTargetGroupText::PictureSize(std::int64_t width, std::int64_t height)
{
    // Multiplying as doubles avoids integer overflow. 4000 x 3000 gives 12.0 MP; 640 x 480 is
    // below one and gets two decimals, 0.31 MP.
    const double megapixels = static_cast<double>(width) * static_cast<double>(height) / 1000000.0;
    return FNumberFormat::FormatLocale(megapixels < 1.0 ? "%0.2f" : "%.1f", megapixels) + u" MP (" +
           GroupAscii(std::to_string(width)) + u" x " + GroupAscii(std::to_string(height)) + u")";
}
