// FReplacementFile: the new version of a file, written beside it and put in
// its place only once it is complete, so that a failed write never loses or
// damages the file it was meant to replace.
//
// The new file gets a unique hidden name in the target's folder
// (".<name>.XXXXXX", made exclusively, readable and writable by the owner
// only). Commit() gives it the permission bits and the type and creator
// codes of a model file (normally the one being replaced), syncs it, checks
// that its name still leads to it and renames it over the target. Until then
// the target is never touched; a replacement destroyed without a successful
// Commit() removes its file.
//
// The target must be the real file: a caller that was given a symbolic link
// resolves it first, so that the link stays a link and its target changes.
//
// Writes go through Write() (or, for a writer that opens files by name,
// through Path()). Tests can make Write() fail, since permissions refuse
// nothing to a process running as root.
//
// One thread uses a replacement at a time.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

class FReplacementFile
{
public:
    // Makes the new, empty file for `target` (a path of a file, existing or
    // not, in an existing folder). IsOpen() tells whether that worked,
    // Error() why not.
    explicit FReplacementFile(const std::string& target);
    // Removes the new file unless Commit() put it in place.
    ~FReplacementFile();
    FReplacementFile(const FReplacementFile&) = delete;
    FReplacementFile& operator=(const FReplacementFile&) = delete;

    bool IsOpen() const { return m_iFd >= 0; }
    // The errno value of the last failure, 0 when none.
    int Error() const { return m_iError; }
    // The new file's path and open descriptor (-1 when not open).
    const std::string& Path() const { return m_strPath; }
    int Descriptor() const { return m_iFd; }
    const std::string& Target() const { return m_strTarget; }

    // Appends `size` bytes; false (Error() set) when not all were written.
    bool Write(const void* data, std::size_t size);

    // Takes the permission bits and the type and creator codes of the open
    // file `modelFd` (none when it is -1), syncs the new file, renames it
    // over the target and syncs the folder. False, with the target as it was
    // and the new file removed, when any step before the rename fails.
    bool Commit(int modelFd);

    // A hidden name beside `name` that nothing guesses (".<name>.<tag>-" and
    // 16 random hexadecimal digits), for an item made complete before it
    // takes a name.
    static std::string HiddenNameBeside(const std::string& name, const char* tag);
    // Copies the file `source` completely (streamed and synced) beside
    // `target` under such a hidden name, which goes to `temporaryPath`, and
    // gives the copy the permission bits of `model` (and its access and
    // modification times when `withTimes`). 0, or an errno value with no
    // copy left.
    static int CopyBeside(const std::string& source, const std::string& target, const struct stat& model,
                          bool withTimes, std::string& temporaryPath);

    // Makes every Write() of the process fail with `error` once `bytes`
    // bytes in all were written after this call; what fits before the limit
    // is written. NoWriteFailure() ends it.
    static void FailWritesAfterForTesting(std::size_t bytes, int error);
    static void NoWriteFailure();

private:
    // Closes and removes the new file.
    void Discard();

    std::string m_strTarget;
    std::string m_strPath;
    int m_iFd = -1;
    int m_iError = 0;
    bool m_bCommitted = false;
};
