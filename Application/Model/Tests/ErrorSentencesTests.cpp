// What went wrong, in words: every error code the engine gives a window and
// every errno of a failed write has a sentence, and no sentence shows an
// internal name.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "ErrorSentences.h"
#include "FAsync.h"
#include "FLocalizedString.h"

namespace
{
using ErrorSentences::Reason;

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A sentence a user can read: found in the string table, whole, and free of
// the engine's names.
void ExpectWords(const std::u16string& sentence, const std::string& what)
{
    const std::string text = Narrow(sentence);
    EXPECT_GT(text.size(), 20u) << what << ": " << text;
    EXPECT_EQ(text.rfind("Error", 0), std::string::npos) << what << ": the key, not its text: " << text;
    EXPECT_EQ(text.find("kErr"), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find("kNoError"), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.back(), '.') << what << ": " << text;
}

TEST(ErrorSentences, EveryErrorCodeAWindowMapsHasItsSentence)
{
    const struct
    {
        int code;
        bool camera;
        Reason reason;
        const char* key;
    } cases[] = {
        {FAsync::kNoError, false, Reason::kUnknown, "ErrorUnknown"},
        {FAsync::kErrBusy, false, Reason::kBusy, "ErrorBusy"},
        {FAsync::kErrInvalidParameters, false, Reason::kBadRequest, "ErrorBadRequest"},
        {FAsync::kErrDataNotAvailable, false, Reason::kRawNotDevelopable, "ErrorRawNotDevelopable"},
        {FAsync::kErrRequestNotSupported, false, Reason::kNotSupported, "ErrorNotSupported"},
        {FAsync::kErrFile, false, Reason::kFileUnreadable, "ErrorFileUnreadable"},
        {FAsync::kErrFileNotFound, false, Reason::kFileGone, "ErrorFileGone"},
        {FAsync::kErrFileLocked, false, Reason::kFileLocked, "ErrorFileLocked"},
        {FAsync::kErrFileReadError, false, Reason::kFileUnreadable, "ErrorFileUnreadable"},
        {FAsync::kErrFileWriteError, false, Reason::kFileUnwritable, "ErrorFileUnwritable"},
        {FAsync::kErrDiskFull, false, Reason::kDiskFull, "ErrorDiskFull"},
        {FAsync::kErrMissingICCProfile, false, Reason::kNoProfile, "ErrorNoProfile"},
        {FAsync::kErrMissingPreview, false, Reason::kNoPreview, "ErrorNoPreview"},
        {FAsync::kErrOutOfMemory, false, Reason::kOutOfMemory, "ErrorOutOfMemory"},
        {FAsync::kErrInternalError, false, Reason::kInternal, "ErrorInternal"},
        {FAsync::kErrOSError, false, Reason::kSystem, "ErrorSystem"},
        {16, false, Reason::kUnknown, "ErrorUnknown"},
        {-1, false, Reason::kUnknown, "ErrorUnknown"},
        // A camera's file that is gone or cannot be read: the camera went.
        {FAsync::kErrFileNotFound, true, Reason::kCameraGone, "ErrorCameraGone"},
        {FAsync::kErrFile, true, Reason::kCameraGone, "ErrorCameraGone"},
        {FAsync::kErrFileReadError, true, Reason::kCameraGone, "ErrorCameraGone"},
        {FAsync::kErrDataNotAvailable, true, Reason::kRawNotDevelopable, "ErrorRawNotDevelopable"},
    };
    for (const auto& c : cases)
    {
        const std::string what = std::to_string(c.code) + (c.camera ? " (camera)" : "");
        EXPECT_EQ(ErrorSentences::OfCode(c.code, c.camera), c.reason) << what;
        const std::u16string sentence = ErrorSentences::OfCodeSentence(c.code, c.camera);
        EXPECT_EQ(sentence, FLocalizedString::Get(c.key)) << what;
        ExpectWords(sentence, what);
    }
}

TEST(ErrorSentences, AFailedWriteSaysWhyInWords)
{
    const struct
    {
        int error;
        Reason reason;
    } cases[] = {
        {ENOSPC, Reason::kDiskFull},       {EDQUOT, Reason::kDiskFull},     {EROFS, Reason::kFolderReadOnly},
        {EACCES, Reason::kFolderReadOnly}, {EPERM, Reason::kFolderReadOnly}, {ENOENT, Reason::kFolderGone},
        {ENOTDIR, Reason::kFolderGone},    {ENOMEM, Reason::kOutOfMemory},   {EIO, Reason::kFileUnwritable},
        {0, Reason::kFileUnwritable},      {EEXIST, Reason::kTargetInTheWay}, {EISDIR, Reason::kTargetInTheWay},
        {ENAMETOOLONG, Reason::kNameUnusable},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ErrorSentences::OfWriteErrno(c.error), c.reason) << c.error;
        ExpectWords(ErrorSentences::Sentence(c.reason), std::to_string(c.error));
        // A folder that takes no file: gone, or refusing; only a full disk
        // and those stop a run.
        const Reason folder = ErrorSentences::OfFolderRefusal(c.error);
        EXPECT_EQ(folder, c.reason == Reason::kFolderGone ? Reason::kFolderGone : Reason::kFolderReadOnly) << c.error;
        EXPECT_EQ(ErrorSentences::StopsEveryLaterWrite(c.reason),
                  c.reason == Reason::kDiskFull || c.reason == Reason::kFolderReadOnly || c.reason == Reason::kFolderGone)
            << c.error;
    }
    // Every reason has a sentence of its own.
    for (Reason reason : {Reason::kTargetInTheWay, Reason::kFolderGone, Reason::kFolderReadOnly, Reason::kCameraGone,
                          Reason::kNameUnusable})
        ExpectWords(ErrorSentences::Sentence(reason), "reason " + std::to_string(static_cast<int>(reason)));
}

TEST(ErrorSentences, CountsOfSavedPicturesAndFilledTexts)
{
    EXPECT_EQ(ErrorSentences::SavedCount(16, 30), u"16 of 30 pictures were saved");
    EXPECT_EQ(ErrorSentences::SavedCount(0, 30), u"0 of 30 pictures were saved");
    EXPECT_EQ(ErrorSentences::SavedCount(1, 30), u"1 of 30 pictures was saved");
    EXPECT_EQ(ErrorSentences::SavedCount(0, 1), u"the picture was not saved");
    EXPECT_EQ(ErrorSentences::Filled(u"The disk is full: %1.", {u"16 of 30 pictures were saved"}),
              u"The disk is full: 16 of 30 pictures were saved.");
    // Arguments go in once, in order; a placeholder without its argument
    // and a lone "%" stay as they are.
    EXPECT_EQ(ErrorSentences::Filled(u"%2 %1 %3 100% %", {u"%2", u"b"}), u"b %2 %3 100% %");
}
} // namespace
