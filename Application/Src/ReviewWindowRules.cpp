/*
 * Supplies the review window's ratio titles, path tests, request URLs and error texts, and decides
 * who may use a request slot. Most of it depends on the arguments alone; the error sheet and the
 * default zoom titles also consult the locale. MustWaitForSlot and HoldsSlot both rest on IsOwn,
 * so for the same slot and the same own requests they are never both true.
 */
#include "ReviewWindowRules.h"

#include <algorithm>
#include <cctype>

#include "FAsync.h"
#include "FIPManagerRequest.h"
#include "FLocalizedString.h"
#include "FNumberFormat.h"
#include "VbnPathAddition.h"

namespace ReviewWindowRules
{
namespace
{
// Widens each byte to one unit, which is right for ASCII only; a multi-byte UTF-8 character would
// fall apart.
std::u16string Ascii(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

// The last dot must come after the last slash, so "/a.k7r/photo" has no extension. Case is
// ignored.
bool ExtensionIs(std::string_view path, std::string_view extension)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return false;
    const std::string_view found = path.substr(dot + 1);
    return found.size() == extension.size() &&
           std::equal(found.begin(), found.end(), extension.begin(), [](char a, char b) {
               // A plain char may be negative, for which tolower is undefined; hence the casts.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Compares addresses, not contents. A null slot would match a null among the own requests, so both
// callers test the slot for null first.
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
    // These are 100/12 up to 100/2, rounded to one decimal. Each entry needs its ".", because the
    // replace below throws when none is found.
    static const char* const kBelow100[] = {"8.3", "9.1", "10.0", "11.1", "12.5", "14.3",
                                            "16.7", "20.0", "25.0", "33.3", "50.0"};
    std::vector<std::u16string> titles;
    for (const char* value : kBelow100)
    {
        std::u16string title = Ascii(value);
        const std::size_t dot = title.find(u'.');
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
    // An empty separator would turn "33.3" into "333%", so "." stands in for it.
    return ZoomRatioTitles(separator.empty() ? u"." : separator);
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
    // substr shortens itself to a path of fewer than nine characters, so a short or empty path is
    // simply no match.
    return path.substr(0, 9) == "camera://";
}

FUnicodeStr RequestURL(const std::string& path, bool isCameraImage)
{
    const std::u16string url = isCameraImage ? std::u16string(path.begin(), path.end())
                                             : convertPathToBrenikURLString(std::string_view(path));
    // An empty URL must leave here: the range below would otherwise end one unit before its start.
    if (url.empty())
        return FUnicodeStr();
    const auto* first = reinterpret_cast<const unsigned short*>(url.data());
    // The range names its last unit.
    return FUnicodeStr(first, first + url.size() - 1);
}

// The code is the index, so the order of the names is fixed: 5 is kErrFile and 6 is
// kErrFileNotFound. Codes outside the table get a name of their own instead of reading past it.
const char* ErrorName(int code)
{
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

std::u16string ErrorSheetText(int code)
{
    return FLocalizedString::Get("GeneralErrorMsg") + u" (" + Ascii(ErrorName(code)) + u")";
}

// Only a request of someone else that is still working makes the caller wait; an empty slot, an
// own request or one in another state does not.
bool MustWaitForSlot(const FIPManagerRequest* slot, std::initializer_list<const FIPManagerRequest*> own)
{
    return slot != nullptr && !IsOwn(slot, own) && slot->m_Async.m_eState.load() == FAsync::kStateWorking;
}

// Tells whether the slot holds one of the caller's own requests, whatever state that request is
// in.
bool HoldsSlot(const FIPManagerRequest* slot, std::initializer_list<const FIPManagerRequest*> own)
{
    return slot != nullptr && IsOwn(slot, own);
}
} // namespace ReviewWindowRules
