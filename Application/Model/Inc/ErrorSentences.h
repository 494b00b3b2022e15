// ErrorSentences: what went wrong, said in words. Every alert that reports
// a failure of the engine (its FAsync error codes) or of a file operation
// (an errno value) takes its sentence from here, so that each reason reads
// the same in every window and no alert shows an internal name.
//
// The sentences are the string table's ("Error..." keys); the texts that
// count saved pictures are built here too, since the saving window and its
// tests share them.
#pragma once

#include <string>
#include <string_view>

namespace ErrorSentences
{
// The reasons a user can meet.
enum class Reason
{
    kUnknown,
    kBusy,
    kBadRequest,
    kRawNotDevelopable,
    kNotSupported,
    kFileGone,
    kFileLocked,
    kFileUnreadable,
    kFileUnwritable,
    kDiskFull,
    kFolderReadOnly,
    kFolderGone,
    kTargetInTheWay,
    kCameraGone,
    kNoProfile,
    kNoPreview,
    kOutOfMemory,
    kInternal,
    kSystem,
    kNameUnusable,
};

// The reason of an engine error code (FAsync::ErrorCode, 0 to 15); any
// other code, and 0 (a failure that gave none), is kUnknown. For a file read
// from the camera, a file that is gone or cannot be read means the camera
// went (it was unplugged, or its card taken out).
Reason OfCode(int code, bool cameraSource = false);
// The reason of a failed write into a folder (an errno value): a full disk
// or quota, a folder that refuses writing, a folder that is gone; anything
// else is a file that could not be written.
Reason OfWriteErrno(int error);
// The reason of a folder that takes no new file (FolderWritable's errno):
// it is gone, or it refuses writing.
Reason OfFolderRefusal(int error);
// Whether the reason dooms every later write into the same folder too (a
// full disk, a folder that refuses writing or is gone): a run stops there.
bool StopsEveryLaterWrite(Reason reason);
// The sentence of a reason: one or two whole sentences, ending with ".".
std::u16string Sentence(Reason reason);
// Sentence(OfCode(code, cameraSource)).
std::u16string OfCodeSentence(int code, bool cameraSource = false);

// `text` with "%1", "%2", ... replaced by the arguments in order.
std::u16string Filled(std::u16string_view text, std::initializer_list<std::u16string_view> arguments);

// How many of the pictures of a run were saved, as the end of a sentence:
// "16 of 30 pictures were saved", "1 of 30 pictures was saved", or, for a
// run of one picture that was not saved, "the picture was not saved".
std::u16string SavedCount(int saved, int total);
}
