// FReplacementFile: the one way this program puts a file in place, its own
// files (user defaults, settings.xml, the automatic-launch files) and the
// user's (saved, exported, imported, turned, copied and dropped pictures).
//
// The new contents are written to a temporary file beside the target, in its
// folder, under a name nothing can guess ahead (TemporaryNameBeside: one
// rule for every temporary item of the program). Commit() then gives the
// file its permission bits, flushes it to the disk (fsync), checks that its
// name still leads to the file written here, renames it over the target (or,
// for a new file, to a name that must not exist yet) and flushes the folder
// (or leaves that flush to the caller's SyncFolder()), so that after a power
// loss the folder holds the old file or the whole new one. Until that rename the target is never touched; on any failure before
// it the temporary file is removed, and a replacement destroyed without a
// successful Commit() removes it too. So a failed write never loses or
// damages the file it was meant to replace, and leaves nothing behind.
//
// A target that is a symbolic link is resolved when the replacement is made:
// the file it leads to is replaced and the link stays a link. Only a
// regular file is ever replaced: a target (or what its link leads to) that
// is a folder (EISDIR), a named pipe, a socket or a device (ENOTSUP) is
// refused when the replacement is made, and again by Commit() should such
// an item have taken the target's name meanwhile.
//
// Writes go through Write(), or, for a writer that opens files by name (the
// file formats' own writers), to Path(). Failures that a test machine cannot
// provoke (it runs as root) are injected through FPlatformFileOps's hook
// (FPlatformFileFaults.h) at kWrite (each Write), kSync (the fsync of the file) and kReplace (the
// rename), each called with the target's path.
//
// One thread uses a replacement at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

class FReplacementFile
{
public:
    // Whether Commit() may put the file over an existing item.
    enum class Placement
    {
        kReplace,   // over the target: a regular file or a link
        kNoReplace, // only under a name nothing holds (EEXIST otherwise)
    };
    // When the folder is flushed after the rename.
    enum class FolderSync
    {
        kNow,   // by Commit(), before it returns
        kLater, // by the caller's SyncFolder(), for a caller that puts one
                // file after another in place and need not wait for each
                // folder flush before the next file
    };

    // Makes the new, empty file for `target` (a path of a file, existing or
    // not, in an existing folder), with the permission bits `newFileMode`
    // less the process's umask, which a file that does not exist yet keeps.
    // IsOpen() tells whether that worked, Error() why not.
    explicit FReplacementFile(const std::string& target, mode_t newFileMode = 0666);
    // The same for the file `name` of the folder open as `folderFd` (which
    // may be an O_PATH descriptor; it is not kept), so that a folder renamed
    // meanwhile is still the one written into. A link of that name is not
    // resolved: it is replaced itself.
    FReplacementFile(int folderFd, const std::string& name, mode_t newFileMode = 0666);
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
    // The file that is replaced (a link resolved).
    const std::string& Target() const { return m_strTarget; }

    // Appends `size` bytes; false (Error() set) when not all were written.
    bool Write(const void* data, std::size_t size);

    // Puts the file in place. Its permission bits: those of the open file
    // `modelFd` (with its type and creator codes; Descriptor() keeps the
    // bits the file has) when it is not -1, else
    // those of the file it replaces, else the ones it was made with. False,
    // with the target as it was and the new file removed, when any step
    // before or at the rename fails. A failed flush of the folder after the
    // rename is only logged: the new file is in place by then.
    bool Commit(int modelFd = -1, Placement placement = Placement::kReplace, FolderSync folderSync = FolderSync::kNow);
    // Flushes the folder of a file that Commit() put in place, which makes
    // the rename durable (and every rename in that folder before it); 0, or
    // the errno value of the failure, which is logged (EBADF when nothing
    // was put in place).
    int SyncFolder();

    // Removes the new file now (as the destructor would).
    void Discard();

    // Writes `size` bytes as the whole new contents of `target` and commits
    // them; 0, or the errno value of the failure (the target as it was).
    static int ReplaceContents(const std::string& target, const void* data, std::size_t size,
                               mode_t newFileMode = 0666);

    // The hidden name of a temporary item beside `name`: "." + the name (cut
    // to keep the whole within one component's limit) + ".lvtmp-" + 16
    // random hexadecimal digits from the kernel's generator.
    static std::string TemporaryNameBeside(std::string_view name);
    // True for a name TemporaryNameBeside(name) could have made: the files
    // that a process which died while writing left behind.
    static bool IsTemporaryNameOf(std::string_view entry, std::string_view name);

private:
    // Makes the temporary file in m_iFolderFd.
    void MakeTemporary(mode_t newFileMode);
    // Records the failure of a step, removes the new file; false.
    bool Fail(const char* step, int error);

    std::string m_strTarget;
    std::string m_strFolder;
    std::string m_strName;
    std::string m_strPath;
    int m_iFolderFd = -1;
    int m_iFd = -1;
    int m_iError = 0;
    bool m_bCommitted = false;
};
