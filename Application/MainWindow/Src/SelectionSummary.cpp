/*
 * Builds two texts about selected pictures: the count with the total size, and the facts of one
 * picture in a row.
 */
#include "SelectionSummary.h"

#include "FLocalizedString.h"
#include "FNumberFormat.h"
#include "NSThumbnailItem.h"
#include "PluralText.h"
#include "VisibleText.h"

namespace SelectionSummary
{
std::u16string CountText(std::size_t count, std::uint64_t totalBytes)
{
    // Without a selection the text is empty, not a zero count.
    if (count == 0)
        return {};
    std::u16string text = FNumberFormat::Pattern(static_cast<double>(count), "#,##.##");
    text += u" ";
    text += PluralText::Word(count, "Image_Selected", "Images_Selected");

    // The total is added up exactly; only the shown value is rounded.
    const double kilobytes = static_cast<double>(totalBytes) / 1024.0;
    std::u16string value;
    const char16_t* unit = u"KB)";
    // 1,572,864 bytes are 1536 KB and so become 1.5 MB.
    if (kilobytes >= 1024.0)
    {
        double shown = kilobytes / 1024.0;
        unit = u"MB)";
        // Exactly 1024 MB stays in MB; anything above is worked out again from the kilobytes,
        // divided by 1024 * 1024.
        if (shown > 1024.0)
        {
            shown = kilobytes / 1048576.0;
            unit = u"GB)";
        }
        value = FNumberFormat::Pattern(shown, "#,##.##");
    }
    else
    {
        value = FNumberFormat::Pattern(kilobytes, "#,##");
    }
    text += u" (";
    text += value;
    text += unit;
    // This runs over the finished text, so it covers the count as well as the size.
    FNumberFormat::ReplaceDecimalPoints(text);
    return text;
}

std::u16string InfoText(const NSThumbnailItem& item)
{
    std::u16string text = VisibleText::Name(item.mFilename()) + u" ";
    // Empty facts are skipped together with their space, which avoids double gaps.
    for (const std::u16string* fact : {&item.mCaptureDateStr(), &item.mFValue(), &item.mShutterSpeed(),
                                       &item.mISOSpeed(), &item.mExpousreTime(), &item.mFocalLength(),
                                       &item.mResolution()})
        if (!fact->empty())
            text += *fact + u" ";
    if (!item.mFileSizeStr().empty())
        text += item.mFileSizeStr();
    return text;
}
}
