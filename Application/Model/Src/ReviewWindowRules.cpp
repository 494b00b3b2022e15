/*
 * Gathers stateless rules for a window that shows pictures at different zooms. Titles such as
 * "12.5%" are built with the locale's decimal separator; ZoomFactorOfTitle reads them back as
 * factors, and FitRatioIndex uses that to find where a fitted zoom belongs among them. Other
 * functions do scroll and margin arithmetic, tell paths apart by extension or scheme, and turn a
 * path into a request's URL. RequestURL answers with an empty string when no URL can be made,
 * which FailWithoutURL turns into a failed request.
 */
#include "ReviewWindowRules.h"
#include "FPlatformPath.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include "FAsync.h"
#include "FIPManagerRequest.h"
#include "FNumberFormat.h"
#include "RequestSlot.h"
#include "VbnPathAddition.h"

namespace ReviewWindowRules
{
namespace
{
// Widens byte by byte, so it is right for ASCII only; UTF-8 sequences would come out as separate
// wrong units.
std::u16string Ascii(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

bool ExtensionIs(std::string_view path, std::string_view extension)
{
    const std::string found = FPlatformPath::Extension(path);
    // The sizes are compared first because std::equal takes its length from the first range alone
    // and would read past a shorter extension.
    return found.size() == extension.size() &&
           std::equal(found.begin(), found.end(), extension.begin(), [](char a, char b) {
               // std::tolower is undefined for negative values other than EOF, hence the casts
               // from char.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool IsOwn(const FIPManagerRequest* slot, std::initializer_list<const FIPManagerRequest*> own)
{
    return std::find(own.begin(), own.end(), slot) != own.end();
}
} // namespace

std::vector<std::u16string> LoupeRatioTitles()
{
    std::vector<std::u16string> titles;
    for (int percent = 100; percent <= 800; percent += 100)
        titles.push_back(Ascii(std::to_string(percent) + "%"));
    return titles;
}

std::vector<std::u16string> ZoomRatioTitles(std::u16string_view decimalSeparator)
{
    // These are 100/12, 100/11 and so on up to 100/2, rounded to one decimal. A factor read back
    // from a title is therefore the rounded one: "33.3%" gives 0.333, not a third.
    static const char* const kBelow100[] = {"8.3", "9.1", "10.0", "11.1", "12.5", "14.3",
                                            "16.7", "20.0", "25.0", "33.3", "50.0"};
    std::vector<std::u16string> titles;
    for (const char* value : kBelow100)
    {
        std::u16string title = Ascii(value);
        const std::size_t dot = title.find(u'.');
        // A new entry in the table needs a "." too: without one, dot would be npos and replace
        // would throw.
        title.replace(dot, 1, decimalSeparator);
        titles.push_back(title + u"%");
    }
    for (int percent = 100; percent <= 1600; percent += 100)
        titles.push_back(Ascii(std::to_string(percent) + "%"));
    return titles;
}

std::vector<std::u16string> ZoomRatioTitles()
{
    // Any separator other than "." is taken as it is, as the platform's
    // number formatter would write it.
    const std::u16string separator = FNumberFormat::DecimalSeparator();
    return ZoomRatioTitles(separator.empty() ? u"." : separator);
}

double ZoomFactorOfTitle(std::u16string_view title)
{
    if (title.empty())
        return 0.0;
    std::string number;
    // The last unit is dropped as the percent sign without being looked at. "12,5%" becomes "12.5"
    // and gives 0.125; a unit that is neither a digit nor one of the three separators gives 0.0.
    for (char16_t c : title.substr(0, title.size() - 1))
    {
        if (c >= u'0' && c <= u'9')
            number += static_cast<char>(c);
        else if (c == u'.' || c == u',' || c == 0x066B)
            number += '.';
        else
            return 0.0;
    }
    double value = 0.0;
    // from_chars ignores the locale, which is why separators were turned into "." above. Comparing
    // end with the end of the text refuses leftovers such as the second point in "1.2.3".
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        return 0.0;
    return value / 100.0;
}

std::u16string FitRatioTitle(double factor, std::u16string_view decimalSeparator)
{
    char text[64];
    // to_chars writes "." in any locale, so the loop below can swap it for the separator: 0.125
    // becomes "12.5" and then "12,5%" with a comma. A number too long for the buffer gives an
    // empty title.
    const auto [end, error] = std::to_chars(text, text + sizeof text, factor * 100.0, std::chars_format::fixed, 1);
    if (error != std::errc())
        return u"";
    std::u16string title;
    for (const char* c = text; c != end; ++c)
    {
        if (*c == '.')
            title += decimalSeparator;
        else
            title += static_cast<char16_t>(*c);
    }
    return title + u"%";
}

std::u16string FitRatioTitle(double factor)
{
    const std::u16string separator = FNumberFormat::DecimalSeparator();
    return FitRatioTitle(factor, separator.empty() ? u"." : separator);
}

// With titles in ascending order, the count of smaller ones is the place to insert the factor. For
// 0.3 in the ZoomRatioTitles list it is 9, between "25.0%" and "33.3%". A factor equal to a
// title's goes before that title.
std::size_t FitRatioIndex(const std::vector<std::u16string>& fixedTitles, double factor)
{
    std::size_t below = 0;
    for (const std::u16string& title : fixedTitles)
        if (ZoomFactorOfTitle(title) < factor)
            ++below;
    return below;
}

// The limits are exclusive: an s of exactly 1.0 gives 100 and 0.4 gives 200. Zero and negative
// values end at 1000.
double RulerStepUp(double s)
{
    if (s > 1.0)
        return 10.0;
    if (s > 0.4)
        return 100.0;
    if (s > 0.23)
        return 200.0;
    if (s > 0.1)
        return 500.0;
    return 1000.0;
}

double CentringMargin(double visible, double frame)
{
    // Half of the spare room goes on each side: 1000 visible for a frame of 600 gives 200. A frame
    // that fills the view gets 0, never a negative margin.
    return visible > frame ? (visible - frame) / 2.0 : 0.0;
}

double ScrollForCentre(double centre, double frame, double clip, bool centred)
{
    // The centre is a fraction of the frame: 0.5 of 2000 with a clip of 800 scrolls to 600. When
    // centred, the result may be negative: 0.5 of 600 with a clip of 1000 gives -200, the size of
    // CentringMargin's margin for those lengths.
    double position = centre * frame - clip / 2.0;
    // std::clamp needs its upper bound not to be below the lower one, so a frame smaller than the
    // clip gets 0 as the bound.
    if (!centred)
        position = std::clamp(position, 0.0, std::max(0.0, frame - clip));
    return position;
}

bool IsK7RPath(std::string_view path)
{
    return ExtensionIs(path, "k7r");
}

bool IsJPEGPath(std::string_view path)
{
    return ExtensionIs(path, "jpg");
}

bool IsCameraPath(std::string_view path)
{
    return path.substr(0, 9) == "camera://";
}

bool IsCameraPath(std::u16string_view url)
{
    return url.substr(0, 9) == u"camera://";
}

FUnicodeStr RequestURL(const std::string& path, bool isCameraImage)
{
    // A camera path is already a URL and is only widened. Other paths go through the conversion,
    // which gives an empty text when neither the path nor its parent folder exists.
    const std::u16string url = isCameraImage ? std::u16string(path.begin(), path.end())
                                             : convertPathToBrenikURLString(std::string_view(path));
    // This has to come before the range is formed, since size() - 1 would wrap around for an empty
    // text.
    if (url.empty())
        return FUnicodeStr();
    const auto* first = reinterpret_cast<const unsigned short*>(url.data());
    // The range names its last unit.
    return FUnicodeStr(first, first + url.size() - 1);
}

// Returns true when it has failed the request, false when the request has a URL and was left
// untouched.
bool FailWithoutURL(FIPManagerRequest& request)
{
    if (request.m_usURL.GetLength() != 0)
        return false;
    request.m_Async.Fail(FAsync::kErrFileNotFound, FUnicodeStr("The file's folder is gone: no URL names it."));
    return true;
}

const char* ErrorName(int code)
{
    // The code is the index, so the order of the names has to follow the numeric values of the
    // codes. Codes outside 0 to 15 read as "UnknownError".
    static const char* const kNames[] = {"kNoError",
                                         "kErrBusy",
                                         "kErrInvalidParameters",
                                         "kErrDataNotAvailable",
                                         "kErrRequestNotSupported",
                                         "kErrFile",
                                         "kErrFileNotFound",
                                         "kErrFileLocked",
                                         "kErrFileReadError",
                                         "kErrFileWriteError",
                                         "kErrDiskFull",
                                         "kErrMissingICCProfile",
                                         "kErrMissingPreview",
                                         "kErrOutOfMemory",
                                         "kErrInternalError",
                                         "kErrOSError"};
    if (code < 0 || code >= static_cast<int>(std::size(kNames)))
        return "UnknownError";
    return kNames[code];
}

bool MustWaitForSlot(const FIPManagerRequest* slot, std::initializer_list<const FIPManagerRequest*> own)
{
    return RequestSlot::IsTakenFrom(slot, own);
}

bool HoldsSlot(const FIPManagerRequest* slot, std::initializer_list<const FIPManagerRequest*> own)
{
    // The null test matters because the own list may hold null pointers, and an empty slot would
    // then count as held.
    return slot != nullptr && IsOwn(slot, own);
}
} // namespace ReviewWindowRules
