/*
 * Puts together the line of text that describes one image: file name, capture time, exposure data,
 * lens, size and colour settings, in a fixed order. The Build that takes only a path asks the file
 * system for the size and passes it to the other Build, which does the assembling. Each part
 * brings its own leading blank, so a part that is left out leaves no gap. Property texts go
 * through the 8-bit form before they are joined, and the static helpers format single parts.
 */
#include "ReviewInfoLine.h"

#include <sys/stat.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "FDateTimeStr.h"
#include "FLocalizedString.h"
#include "FNumberFormat.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "PropertyTextHelpers.h"
#include "ReviewWindowController.h"
#include "UnicodeTextConversion.h"
#include "VisibleText.h"

namespace
{
// One object for the whole run, so a reference to it used as a default stays valid after the call,
// as one to a temporary would not.
const FUnicodeStr& InfoLineBlank()
{
    static const FUnicodeStr blank(" ");
    return blank;
}

// The 8-bit form of a property text (the information panel's form).
std::u16string InfoLineAscii(const FUnicodeStr& text)
{
    return lvtext::EightBit(text);
}

// A label of the file translated, or its 8-bit form when it is none the
// program knows (the known labels are ASCII, so the 8-bit form of a label
// is known exactly when the label is).
std::u16string InfoLineLabel(const FUnicodeStr& label, std::u16string (*translate)(const FUnicodeStr&))
{
    return translate(ToFUnicode(InfoLineAscii(label)));
}

// Only a single blank counts, which is the default Build asks with. A missing property and a
// stored blank are therefore treated alike, while an empty text is not blank.
bool InfoLineIsBlank(const FUnicodeStr& text)
{
    return text == " ";
}

// Two whole numbers in the form "%d to %d".
bool InfoLineReadRange(std::string_view text, long& a, long& b)
{
    auto readInt = [](std::string_view& rest, long& out) {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        // Remembers where the sign stands. The sign is stepped over by hand because from_chars
        // does not accept a plus.
        const char* first = rest.data();
        if (!rest.empty() && (rest.front() == '+' || rest.front() == '-'))
            rest.remove_prefix(1);
        std::string_view digits = rest;
        long value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // No digits, or a number too large for long, ends the reading. This comes before first is
        // dereferenced, which in an empty text would point at nothing readable.
        if (error != std::errc() || end == digits.data())
            return false;
        out = *first == '-' ? -value : value;
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        return true;
    };
    std::string_view rest = text;
    if (!readInt(rest, a))
        return false;
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // Blanks before the word are optional. "24 to 70" is read as 24 and 70, "24-70" fails here,
    // and whatever follows the second number is ignored.
    if (rest.substr(0, 2) != "to")
        return false;
    rest.remove_prefix(2);
    return readInt(rest, b);
}
}

std::u16string ReviewInfoLine::ExposureCompensation(const FUnicodeStr& expnet)
{
    // Read and rounded as the information panel reads and rounds it.
    const std::string text = lvtext::Narrow(InfoLineAscii(expnet));
    const std::optional<double> stops = lvtext::LeadingNumber(text);
    // A blank or a zero adds nothing to the line. The test is on the number as read, before
    // rounding. A text without a leading number passes it and is shown as zero with a sign.
    if (text == " " || (stops && *stops == 0))
        return {};
    const double shown = stops ? lvtext::NearestSixthOfAStop(*stops) : 0.0;
    return u"(" + FNumberFormat::FormatLocale("%+0.1f", shown) + u")";
}

// The range is added only when it is given and differs from the length. Length "35" with range "24
// to 70" gives "35 mm (24-70)"; a range that cannot be read as two numbers is shown as it stands.
std::u16string ReviewInfoLine::FocalLength(const FUnicodeStr& length, const FUnicodeStr* lensRange)
{
    std::u16string text = InfoLineAscii(length);
    if (lensRange != nullptr && InfoLineAscii(*lensRange) != text)
    {
        std::u16string range = InfoLineAscii(*lensRange);
        long a = 0, b = 0;
        // An empty range is passed as an empty view without asking for its characters; reading
        // then fails and the text is kept.
        if (InfoLineReadRange(lensRange->GetLength() == 0 ? std::string_view() : std::string_view(lensRange->GetASCIIString()),
                      a, b))
        {
            const std::string joined = std::to_string(a) + "-" + std::to_string(b);
            range.assign(joined.begin(), joined.end());
        }
        return text + u" mm (" + range + u")";
    }
    return text + u" mm";
}

std::u16string ReviewInfoLine::FileSize(long long bytes)
{
    std::u16string size = ToU16(FUnicodeStr::BytesToString(bytes));
    // A size with a decimal point gets the locale's separator and keeps its blanks. One without
    // loses them, so "640 KB" would become "640KB".
    if (size.find(u'.') != std::u16string::npos)
    {
        FNumberFormat::ReplaceDecimalPoints(size);
        return size;
    }
    std::u16string packed;
    for (char16_t c : size)
        if (c != u' ')
            packed += c;
    return packed;
}

bool ReviewInfoLine::IsMarked(const FPropList& props)
{
    // An image without the property counts as not marked.
    return props.GetBoolPropValue(FUnicodeStr("MARKBITS"), false);
}

std::u16string ReviewInfoLine::Build(const FPropList& props, const std::string& path)
{
    std::optional<long long> size;
    struct stat info{};
    // When stat fails the size stays empty, and the line is built without it rather than with a
    // zero.
    if (::stat(path.c_str(), &info) == 0)
        size = static_cast<long long>(info.st_size);
    return Build(props, path, size);
}

std::u16string ReviewInfoLine::Build(const FPropList& props, const std::string& path, std::optional<long long> fileSize)
{
    std::u16string line = VisibleText::FileName(path);
    bool found = false;

    // Capture date and time, or a blank for each.
    const unsigned int time = props.GetIntPropValue(FUnicodeStr("TIME"), 0, &found);
    // Unlike the other parts, these two keep their place when the time is missing: the name is
    // then followed by four blanks, two of them separators.
    std::u16string date = u" ", clock = u" ";
    if (found)
    {
        date = ToU16(FDateTimeStr::GetLocalDateStr(time));
        clock = ToU16(FDateTimeStr::GetLocalTimeStr(time));
    }
    line += u" " + date + u" " + clock;

    // Aperture, with the locale's separator.
    const FUnicodeStr& aperture = props.GetStrPropValue(FUnicodeStr("AP_DESC"), InfoLineBlank(), &found);
    if (found)
    {
        line += u" " + lvtext::Aperture(InfoLineAscii(aperture));
    }

    // Shutter speed, or the bulb text.
    const FUnicodeStr& shutter = props.GetStrPropValue(FUnicodeStr("SH_DESC"), InfoLineBlank(), &found);
    if (found)
    {
        line += u" ";
        // The word may stand anywhere in the text. The translated text replaces the whole value,
        // and no unit of seconds follows it.
        if (shutter.StrStr(FUnicodeStr("BULB")) != nullptr)
            line += FLocalizedString::Get("BULB_mode_string");
        else
            line += InfoLineAscii(shutter) + FLocalizedString::Get("Seconds_unit");
    }

    const FUnicodeStr& iso = props.GetStrPropValue(FUnicodeStr("ISO"), InfoLineBlank());
    if (!InfoLineIsBlank(iso))
        line += u" ISO" + InfoLineAscii(iso);

    // Exposure program, followed without a blank by the compensation.
    const FUnicodeStr& program = props.GetStrPropValue(FUnicodeStr("PMODE"), InfoLineBlank());
    // The compensation depends on the program: without one, it is not shown either.
    if (!InfoLineIsBlank(program))
    {
        line += u" " + InfoLineAscii(program);
        line += ExposureCompensation(props.GetStrPropValue(FUnicodeStr("EXPNET"), InfoLineBlank()));
    }

    const FUnicodeStr& length = props.GetStrPropValue(FUnicodeStr("FLENGTH"), InfoLineBlank(), &found);
    // found still speaks of the focal length here; the next lookup overwrites it, so this test has
    // to come first.
    if (found && !InfoLineIsBlank(length))
    {
        const FUnicodeStr& range = props.GetStrPropValue(FUnicodeStr("LENSFRANGE"), InfoLineBlank(), &found);
        // Now found tells whether there is a lens range. A null pointer says there is none, so the
        // blank default is not put in brackets.
        line += u" " + FocalLength(length, found ? &range : nullptr);
    }

    const FUnicodeStr& resolution = props.GetStrPropValue(FUnicodeStr("RESOLUTION"), InfoLineBlank());
    if (!InfoLineIsBlank(resolution))
        line += u" " + InfoLineAscii(resolution);

    // Tests for the presence of a size, not its value, so an empty file still shows its size.
    if (fileSize)
        line += u" " + FileSize(*fileSize);

    const FUnicodeStr& whiteBalance = props.GetStrPropValue(FUnicodeStr("WB_DESC"), InfoLineBlank());
    // White balance and colour mode are labels, so they are translated where the program knows
    // them; the texts above are shown as stored.
    if (!InfoLineIsBlank(whiteBalance))
        line += u" " + InfoLineLabel(whiteBalance, &ReviewWindowController::translateWhiteBalance);
    const FUnicodeStr& colorMode = props.GetStrPropValue(FUnicodeStr("CM_DESC"), InfoLineBlank());
    if (!InfoLineIsBlank(colorMode))
        line += u" " + InfoLineLabel(colorMode, &ReviewWindowController::translateColorMode);
    return line;
}
