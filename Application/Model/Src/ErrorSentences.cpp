/*
 * Turns error numbers into sentences for the user in two steps: a manager's code or an errno is
 * first mapped to a Reason, and the Reason then picks the key of a localized text. Callers can
 * therefore act on the Reason, for instance to end a run of writes, before any text is made.
 * Filled puts arguments into a localized pattern, and SavedCount uses it to report how many files
 * were saved.
 */
#include "ErrorSentences.h"

#include <algorithm>
#include <cerrno>

#include "FAsync.h"
#include "FLocalizedString.h"
#include "PluralText.h"

namespace ErrorSentences
{
namespace
{
// Digits and the minus sign are ASCII, so widening each char gives the right UTF-16 unit.
std::u16string Digits(int value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}
} // namespace

// The source matters for read errors and missing files alone: with a camera as source they are
// told as the camera being gone. A code without a case becomes kUnknown.
Reason OfCode(int code, bool cameraSource)
{
    switch (code)
    {
    case FAsync::kErrBusy: return Reason::kBusy;
    case FAsync::kErrInvalidParameters: return Reason::kBadRequest;
    case FAsync::kErrDataNotAvailable: return Reason::kRawNotDevelopable;
    case FAsync::kErrRequestNotSupported: return Reason::kNotSupported;
    case FAsync::kErrFile:
    case FAsync::kErrFileReadError: return cameraSource ? Reason::kCameraGone : Reason::kFileUnreadable;
    case FAsync::kErrFileNotFound: return cameraSource ? Reason::kCameraGone : Reason::kFileGone;
    case FAsync::kErrFileLocked: return Reason::kFileLocked;
    case FAsync::kErrFileWriteError: return Reason::kFileUnwritable;
    case FAsync::kErrDiskFull: return Reason::kDiskFull;
    case FAsync::kErrMissingICCProfile: return Reason::kNoProfile;
    case FAsync::kErrMissingPreview: return Reason::kNoPreview;
    case FAsync::kErrOutOfMemory: return Reason::kOutOfMemory;
    case FAsync::kErrInternalError: return Reason::kInternal;
    case FAsync::kErrOSError: return Reason::kSystem;
    default: return Reason::kUnknown;
    }
}

Reason OfWriteErrno(int error)
{
    switch (error)
    {
    case ENOSPC:
    case EDQUOT: return Reason::kDiskFull;
    case EROFS:
    case EACCES:
    case EPERM: return Reason::kFolderReadOnly;
    case ENOENT:
    case ENOTDIR: return Reason::kFolderGone;
    case ENOMEM: return Reason::kOutOfMemory;
    case EEXIST:
    case EISDIR:
    case ENOTSUP: return Reason::kTargetInTheWay;
    case ENAMETOOLONG: return Reason::kNameUnusable;
    default: return Reason::kFileUnwritable;
    }
}

// Narrows a write error to two answers about the folder: ENOENT and ENOTDIR stay kFolderGone, and
// every other error becomes kFolderReadOnly.
Reason OfFolderRefusal(int error)
{
    const Reason reason = OfWriteErrno(error);
    return reason == Reason::kFolderGone ? reason : Reason::kFolderReadOnly;
}

// These reasons lie with the disk or the folder, so the next file would meet them too; the others
// may concern one file alone.
bool StopsEveryLaterWrite(Reason reason)
{
    return reason == Reason::kDiskFull || reason == Reason::kFolderReadOnly || reason == Reason::kFolderGone;
}

std::u16string Sentence(Reason reason)
{
    // Set beforehand so that a value outside the enumeration still gets a sentence. The switch has
    // no default label, which lets a compiler warn when a new Reason lacks its key.
    const char* key = "ErrorUnknown";
    switch (reason)
    {
    case Reason::kUnknown: key = "ErrorUnknown"; break;
    case Reason::kBusy: key = "ErrorBusy"; break;
    case Reason::kBadRequest: key = "ErrorBadRequest"; break;
    case Reason::kRawNotDevelopable: key = "ErrorRawNotDevelopable"; break;
    case Reason::kNotSupported: key = "ErrorNotSupported"; break;
    case Reason::kFileGone: key = "ErrorFileGone"; break;
    case Reason::kFileLocked: key = "ErrorFileLocked"; break;
    case Reason::kFileUnreadable: key = "ErrorFileUnreadable"; break;
    case Reason::kFileUnwritable: key = "ErrorFileUnwritable"; break;
    case Reason::kDiskFull: key = "ErrorDiskFull"; break;
    case Reason::kFolderReadOnly: key = "ErrorFolderReadOnly"; break;
    case Reason::kFolderGone: key = "ErrorFolderGone"; break;
    case Reason::kTargetInTheWay: key = "ErrorTargetInTheWay"; break;
    case Reason::kCameraGone: key = "ErrorCameraGone"; break;
    case Reason::kNoProfile: key = "ErrorNoProfile"; break;
    case Reason::kNoPreview: key = "ErrorNoPreview"; break;
    case Reason::kOutOfMemory: key = "ErrorOutOfMemory"; break;
    case Reason::kInternal: key = "ErrorInternal"; break;
    case Reason::kSystem: key = "ErrorSystem"; break;
    case Reason::kNameUnusable: key = "ErrorNameUnusable"; break;
    }
    return FLocalizedString::Get(key);
}

std::u16string OfCodeSentence(int code, bool cameraSource)
{
    return Sentence(OfCode(code, cameraSource));
}

// Replaces %1 to %9 in a single pass: "%1 of %2" with "3" and "10" gives "3 of 10". Inserted text
// is not searched again, so a file name holding "%2" stays as it is. A marker without an argument
// is copied unchanged, and of "%12" only "%1" is a marker.
std::u16string Filled(std::u16string_view text, std::initializer_list<std::u16string_view> arguments)
{
    std::u16string out;
    for (std::size_t at = 0; at < text.size(); ++at)
    {
        const char16_t next = at + 1 < text.size() ? text[at + 1] : u'\0';
        // Wraps to a huge number when `next` is below '1', so the index may be used only after the
        // digit tests below.
        const std::size_t index = static_cast<std::size_t>(next - u'1');
        if (text[at] == u'%' && next >= u'1' && next <= u'9' && index < arguments.size())
        {
            out += *(arguments.begin() + index);
            ++at;
        }
        else
            out += text[at];
    }
    return out;
}

std::u16string SavedCount(int saved, int total)
{
    if (total == 1 && saved == 0)
        return FLocalizedString::Get("SavedCountNotSaved");
    // The saved count, not the total, chooses the wording; it is raised to 0 first because a
    // negative number would turn huge as unsigned. The Digits strings live until Filled has
    // returned its own copy.
    return Filled(PluralText::Word(static_cast<std::uint64_t>(std::max(saved, 0)), "SavedCountOne", "SavedCountMany"),
                  {Digits(saved), Digits(total)});
}
}
