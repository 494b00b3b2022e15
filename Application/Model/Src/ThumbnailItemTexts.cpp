/*
 * Words the captions of thumbnails and the summaries of folders and cameras. FromProps reads a
 * file's properties and FromEntry a list entry whose texts are already partly worded; both fill
 * the same set of texts, which ApplyTo hands to an item. Capture details that are absent stay
 * unset, so ApplyTo leaves those fields of the item alone. The summary functions stand apart and
 * word counts, sizes and lists of names.
 */
#include "ThumbnailItemTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FDateTimeStr.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FNumberFormat.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "NSThumbnailItem.h"
#include "PluralText.h"
#include "PropertyTextHelpers.h"

namespace
{
// One blank stands for an absent property: Prop gives it as the default, and the callers compare
// with it.
const std::u16string kBlank = u" ";

// The 8-bit form of a text taken from a file's properties, widened back:
// code units of 127 and above become "?". Texts the program makes itself
// (dates, times, sizes, counts) stay whole.
std::u16string EightBit(const FUnicodeStr& text)
{
    std::u16string out;
    for (const char* c = text.GetASCIIString(); *c != '\0'; ++c)
        out.push_back(static_cast<unsigned char>(*c));
    return out;
}

// The capture date text " " + date + " " + time, each whole as the locale
// writes it. Blanks inside the date become no-break spaces: the detailed
// layout splits the text into date and time at its first blank after the
// date's start, which must be the one between them.
std::u16string CaptureDateText(const FUnicodeStr& date, const FUnicodeStr& time)
{
    std::u16string dateText = lvtext::Whole(date);
    // The first and last units are left alone, so only blanks inside the date change: "3. Mai
    // 2024" gets two no-break spaces.
    for (std::size_t i = 1; i + 1 < dateText.size(); ++i)
        if (dateText[i] == u' ')
            dateText[i] = u'\u00A0';
    return u" " + dateText + u" " + lvtext::Whole(time);
}

// Gives one byte per unit, so the C functions below can scan the text; "?" stands in for what does
// not fit.
std::string Ascii(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 127 ? static_cast<char>(c) : '?');
    return out;
}

// A string property; absent reads as one blank.
std::u16string Prop(const FPropList& props, const char* key, bool* found = nullptr)
{
    return EightBit(props.GetStrPropValue(FUnicodeStr(key), FUnicodeStr(" "), found));
}

std::u16string ShutterText(const std::u16string& value)
{
    // A bulb exposure has no length, so the localized word replaces the whole value and no seconds
    // unit follows.
    if (value.find(u"BULB") != std::u16string::npos)
        return FLocalizedString::Get("BULB_mode_string");
    return value + FLocalizedString::Get("Seconds_unit");
}

std::u16string FocalLengthText(const std::u16string& focal, bool hasRange, const std::u16string& range)
{
    std::u16string text = focal + u" mm";
    // A range equal to the focal length would only repeat it, so the brackets are left out.
    if (!hasRange || range == focal)
        return text;
    int shortest = 0;
    int longest = 0;
    std::u16string rangeText = range;
    // "24 to 70" is shortened to "24-70", so a focal length of 35 reads "35 mm (24-70)". A range
    // in another form is shown as it is.
    if (std::sscanf(Ascii(range).c_str(), "%d to %d", &shortest, &longest) == 2)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d-%d", shortest, longest);
        rangeText = lvtext::Widen(buffer);
    }
    return text + u" (" + rangeText + u")";
}
}

std::u16string CountText(std::uint64_t count)
{
    return FNumberFormat::Pattern(static_cast<double>(count), "#,##");
}

FUnicodeStr squeezeOutSpace(const FUnicodeStr& text, const FUnicodeStr& separator)
{
    // Only a single blank as separator asks for squeezing; with any other one the text is returned
    // unchanged.
    if (separator != " ")
        return text;
    FUnicodeStr out;
    const unsigned short* units = text.GetUnicodeString();
    for (unsigned int i = 0; i < text.GetLength(); ++i)
        if (units[i] != u' ')
            out.Append(units[i]);
    return out;
}

std::u16string NormalizedExposureCompensation(const std::u16string& text)
{
    float v = 0.0f;
    // A text that does not start with a number is returned as it is, including the blank of an
    // absent property.
    if (std::sscanf(Ascii(text).c_str(), "%f", &v) != 1)
        return text;
    if (v == 0.0f)
        return u"0";
    // Rounds to the nearest sixth, which brings thirds and halves written with few decimals back
    // to their step. Adding 10 keeps the value positive for v above -10, so trunc rounds both
    // signs alike: 0.33 gives 62/6 - 10 and reads "+0.3", -0.67 gives 56/6 - 10 and reads "-0.7".
    const float w = std::trunc((v + 10.0f) * 6.0f + 0.5f) / 6.0f - 10.0f;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%+0.1f", static_cast<double>(w));
    return lvtext::Widen(buffer);
}

ThumbnailItemTexts ThumbnailItemTexts::FromProps(const FPropList& props)
{
    ThumbnailItemTexts texts;
    bool hasTime = false;
    const unsigned int time = props.GetIntPropValue(FUnicodeStr("TIME"), 0, &hasTime);
    texts.captureDate =
        hasTime ? CaptureDateText(FDateTimeStr::GetLocalDateStr(time), FDateTimeStr::GetLocalTimeStr(time)) : u"    ";
    texts.captureTime = hasTime ? static_cast<std::int32_t>(time) : 0;

    if (const std::u16string iso = Prop(props, "ISO"); iso != kBlank)
        texts.iso = iso;
    bool found = false;
    // The lookup runs before the condition is tested, so found, which several lookups share,
    // speaks of this property when it is read.
    if (const std::u16string aperture = Prop(props, "AP_DESC", &found); found)
        texts.fValue = aperture;
    if (const std::u16string shutter = Prop(props, "SH_DESC", &found); found)
        texts.shutterSpeed = ShutterText(shutter);

    if (const std::u16string mode = Prop(props, "PMODE"); mode != kBlank)
    {
        std::u16string exposure = mode;
        const std::u16string normalized = NormalizedExposureCompensation(Prop(props, "EXPNET"));
        // Neither an absent nor a zero compensation is mentioned; the mode then stands alone.
        if (normalized != kBlank && normalized != u"0")
        {
            float compensation = 0.0f;
            // The normalized text is read back as a number so that FormatLocale can write it with
            // the locale's separator: mode "P" with "+0.7" becomes "P(+0.7)", or "P(+0,7)" where a
            // comma is used.
            std::sscanf(Ascii(normalized).c_str(), "%f", &compensation);
            exposure += u"(" + FNumberFormat::FormatLocale("%+0.1f", compensation) + u")";
        }
        texts.exposure = exposure;
    }

    if (const std::u16string focal = Prop(props, "FLENGTH", &found); found && focal != kBlank)
    {
        bool hasRange = false;
        const std::u16string range = Prop(props, "LENSFRANGE", &hasRange);
        texts.focalLength = FocalLengthText(focal, hasRange, range);
    }
    if (const std::u16string resolution = Prop(props, "RESOLUTION"); resolution != kBlank)
        texts.resolution = resolution;
    return texts;
}

ThumbnailItemTexts ThumbnailItemTexts::FromEntry(const FImageFileListEntry& entry)
{
    // The entry's texts were made by the list from the same properties: its
    // focal length already carries the unit and the range, and an absent
    // property is one blank. Its date and time are the locale's texts.
    ThumbnailItemTexts texts;
    texts.captureDate = CaptureDateText(entry.m_usDate, entry.m_usTime);
    texts.captureTime = static_cast<std::int32_t>(entry.m_uiCaptureTime);
    // Turns the list's blank for an absent property into an unset value, so that ApplyTo skips it.
    const auto present = [](const FUnicodeStr& text) -> std::optional<std::u16string> {
        std::u16string narrow = EightBit(text);
        if (narrow == kBlank)
            return std::nullopt;
        return narrow;
    };
    texts.iso = present(entry.m_usISO);
    texts.fValue = present(entry.m_usAperture);
    // The shutter text still lacks its unit here, so it goes through the same wording as in
    // FromProps.
    if (const auto shutter = present(entry.m_usShutter))
        texts.shutterSpeed = ShutterText(*shutter);
    texts.exposure = present(entry.m_usProgramMode);
    texts.focalLength = present(entry.m_usFocalLength);
    texts.resolution = present(entry.m_usResolution);
    return texts;
}

void ThumbnailItemTexts::ApplyTo(NSThumbnailItem& item) const
{
    // Date and time are set in every case, unlike the optional texts below: without a capture time
    // FromProps supplies blanks and 0.
    item.SetCaptureDateStr(captureDate);
    item.SetCaptureDateInt(captureTime);
    if (iso)
        item.SetISOSpeed(*iso);
    if (fValue)
        item.SetFValue(*fValue);
    if (shutterSpeed)
        item.SetShutterSpeed(*shutterSpeed);
    if (exposure)
        item.SetExTime(*exposure);
    if (focalLength)
        item.SetFocalLength(*focalLength);
    if (resolution)
        item.SetResolution(*resolution);
}

std::u16string ThumbnailSizeText(std::uint64_t bytes)
{
    // Sizes above INT64_MAX are capped, as the cast would otherwise turn them negative.
    const long long count = bytes > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<long long>(bytes);
    // Appended to a text of its own: gcc 12 warns falsely about the copy in
    // operator+ of a literal and a temporary string.
    std::u16string text(1, u' ');
    // Blanks within the size are squeezed out, so the one in front is the only plain blank in the
    // result.
    text += lvtext::Whole(squeezeOutSpace(FUnicodeStr::BytesToString(count), FUnicodeStr(" ")));
    return text;
}

std::u16string FolderSummaryText(std::uint64_t count, std::uint64_t totalBytes, std::uint64_t unreadable)
{
    // A folder whose files are all unreadable still gets a summary, with a count of 0 and no size.
    if (count == 0 && unreadable == 0)
        return {};
    std::u16string inside;
    if (count != 0)
    {
        const std::uint64_t kilobytes = totalBytes / 1024;
        float value = 0.0f;
        std::u16string unit;
        // The limits are tested on whole kilobytes and megabytes. 1572864 bytes are 1536 KB and
        // read 1.50 in megabytes; exactly 1024 MB is still given in megabytes, and gigabytes begin
        // at 1025 MB.
        if (kilobytes <= 1023)
        {
            value = static_cast<float>(totalBytes) / 1024.0f;
            unit = u"KB";
        }
        else if (kilobytes / 1024 <= 1024)
        {
            value = static_cast<float>(totalBytes) / 1048576.0f;
            unit = FLocalizedString::Get("MB_Unit");
        }
        else
        {
            value = static_cast<float>(totalBytes) / 1073741824.0f;
            unit = u"GB";
        }
        char number[64];
        std::snprintf(number, sizeof number, "%.2f", static_cast<double>(value));
        inside = lvtext::Widen(number);
        // Done before the unit is added, so that only the number's own point is replaced.
        FNumberFormat::ReplaceDecimalPoints(inside);
        inside += unit;
    }
    // Files that are left out of the grid because they could not be read
    // are counted where the grid's own count stands.
    if (unreadable != 0)
    {
        if (!inside.empty())
            inside += u"; ";
        inside += CountText(unreadable) + u" " +
                  PluralText::Word(unreadable, "UnreadableFileSingle", "UnreadableFileMulti");
    }
    return CountText(count) + u" " + PluralText::Images(count) + u" (" + inside + u")";
}

std::u16string UnreadableFilesText(std::vector<std::u16string> names)
{
    if (names.empty())
        return {};
    // The names were passed by value, so sorting leaves the caller's list as it was. The order is
    // by code units: "Z" comes before "a".
    std::sort(names.begin(), names.end());
    return FLocalizedString::Get("UnreadableFilesTitle") + u"\n" + ShortNameList(names, kUnreadableNamesShown);
}

std::u16string ShortNameList(const std::vector<std::u16string>& names, std::size_t shown)
{
    std::u16string text;
    // Capping the number here keeps the loop inside the list; the test for left-over names below
    // relies on it too.
    shown = std::min(names.size(), shown);
    for (std::size_t i = 0; i < shown; ++i)
    {
        if (i != 0)
            text += u'\n';
        text += names[i];
    }
    if (names.size() > shown)
    {
        std::u16string more = FLocalizedString::Get("UnreadableFilesMore");
        const std::size_t at = more.find(u"%1");
        // The marker is replaced by the number of names left out: 12 names with 10 shown give 2. A
        // translation without the marker is used unchanged.
        if (at != std::u16string::npos)
            more.replace(at, 2, CountText(names.size() - shown));
        // When no names are shown the text is still empty, and a line break would leave a blank
        // first line.
        if (!text.empty())
            text += u'\n';
        text += more;
    }
    return text;
}

std::u16string CameraSummaryText(std::uint64_t count, std::uint64_t totalBytes)
{
    if (count == 0)
        return {};
    // Shifting by 20 and 30 bits gives whole units, rounded down: 1536 MB reads 1GB, and less than
    // one megabyte reads 0. Exactly 1024 MB is still given in megabytes.
    const std::uint64_t megabytes = totalBytes >> 20;
    std::u16string text = CountText(count) + u" " + PluralText::Images(count) + u" (";
    if (megabytes > 1024)
        text += CountText(totalBytes >> 30) + u"GB)";
    else
        text += CountText(megabytes) + FLocalizedString::Get("MB_Unit") + u")";
    return text;
}
