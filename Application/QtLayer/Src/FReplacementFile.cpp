/*
 * Replaces a file by writing a hidden new one beside it and renaming that over the target. The
 * constructor makes the file, Write appends to it and Commit puts it in place; until that rename
 * the target is untouched. An object destroyed without a commit removes its file. Failures leave
 * an errno value in m_iError. Apart from this, CopyBeside prepares a hidden copy of an existing
 * file, and a process-wide byte allowance can make writes fail for tests.
 */
#include "FReplacementFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "FDebug.h"
#include "FPlatformFileOps.h"
#include "FPlatformXattr.h"

namespace
{
// Bytes of the target's name kept in the hidden name, so that ".", the
// name, "." and the six random characters stay within a file name's limit.
constexpr std::size_t kMaxNameBytes = 200;

// The injected write failure: the bytes still allowed, or -1 for none.
std::atomic<long long> gBytesBeforeFailure{-1};
// The errno value that Write reports once the allowance is used up.
std::atomic<int> gInjectedError{0};

std::string FolderOf(const std::string& path)
{
    // "a.txt" gives ".", "/a" gives "/" and "/x/a" gives "/x".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > kMaxNameBytes)
    {
        // Cut at the start of a UTF-8 sequence, never inside one.
        std::size_t cut = kMaxNameBytes;
        // The byte at the cut is the first one dropped; if it continues a character, that
        // character began earlier. One of three bytes starting at 199 moves the cut from 200 to
        // 199 and is dropped whole.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

// How many of `size` bytes a write may pass before the injected failure.
std::size_t AllowedBytes(std::size_t size)
{
    long long left = gBytesBeforeFailure.load();
    while (left >= 0)
    {
        const long long take = static_cast<long long>(size) < left ? static_cast<long long>(size) : left;
        // If another thread changed the count, the exchange reloads left and the share is worked
        // out again. With 10 bytes left, a write of 4 passes whole, the next of 8 passes 6, and
        // later ones pass none.
        if (gBytesBeforeFailure.compare_exchange_weak(left, left - take))
            return static_cast<std::size_t>(take);
    }
    return size;
}
} // namespace

FReplacementFile::FReplacementFile(const std::string& target) : m_strTarget(target)
{
    // The same folder means the same file system, without which rename could not move the file
    // over the target.
    std::string pattern = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
    // mkostemp opens with O_CREAT | O_EXCL and mode 0600.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
    {
        m_iError = errno;
        FDebugPrintf("FReplacementFile: cannot make a new file beside %s: %s\n", target.c_str(), strerror(m_iError));
        return;
    }
    m_iFd = fd;
    // mkostemp has put the real name in place of the X's. The path is set only on success, so
    // Discard never unlinks a file that was not made.
    m_strPath = pattern;
}

FReplacementFile::~FReplacementFile()
{
    if (!m_bCommitted)
        Discard();
}

void FReplacementFile::Discard()
{
    // Both members are reset once released, so a second call, as from the destructor after a
    // failed Commit, does nothing.
    if (m_iFd >= 0)
    {
        close(m_iFd);
        m_iFd = -1;
    }
    if (!m_strPath.empty())
    {
        unlink(m_strPath.c_str());
        m_strPath.clear();
    }
}

bool FReplacementFile::Write(const void* data, std::size_t size)
{
    if (m_iFd < 0)
    {
        m_iError = EBADF;
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t allowed = AllowedBytes(size);
    std::size_t done = 0;
    while (done < allowed)
    {
        // A write may take fewer bytes than asked; the loop goes on from where it stopped.
        const ssize_t n = write(m_iFd, bytes + done, allowed - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            m_iError = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The allowed part has been written by now, as on a disk that fills up midway.
    if (allowed < size)
    {
        m_iError = gInjectedError.load();
        return false;
    }
    return true;
}

bool FReplacementFile::Commit(int modelFd)
{
    if (m_iFd < 0 || m_bCommitted)
    {
        m_iError = EBADF;
        return false;
    }
    auto fail = [this](const char* step) {
        // Saved first, because the message and Discard can change errno.
        m_iError = errno;
        FDebugPrintf("FReplacementFile: %s of %s failed: %s\n", step, m_strPath.c_str(), strerror(m_iError));
        Discard();
        return false;
    };
    // Without a model the file keeps the mode 0600 it was made with.
    if (modelFd >= 0)
    {
        struct stat model;
        if (fstat(modelFd, &model) != 0)
            return fail("reading the model's mode");
        if (fchmod(m_iFd, model.st_mode & 07777) != 0)
            return fail("setting the mode");
        FPlatformXattr::CopyTypeCreator(modelFd, m_iFd);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (fsync(m_iFd) != 0)
        return fail("syncing");
    // The name must still lead to the file written here: anything put in
    // its place meanwhile is not what goes over the target.
    struct stat written, named;
    // lstat does not follow a symbolic link, so a link put under this name shows its own inode and
    // fails the comparison.
    if (fstat(m_iFd, &written) != 0 || lstat(m_strPath.c_str(), &named) != 0)
        return fail("checking the name");
    if (written.st_dev != named.st_dev || written.st_ino != named.st_ino)
    {
        errno = EEXIST;
        m_iError = EEXIST;
        FDebugPrintf("FReplacementFile: %s was replaced while it was written\n", m_strPath.c_str());
        // The name is someone else's now: close without removing it.
        close(m_iFd);
        m_iFd = -1;
        m_strPath.clear();
        return false;
    }
    // The rename is atomic: whoever opens the target gets either the old file or the whole new
    // one.
    if (rename(m_strPath.c_str(), m_strTarget.c_str()) != 0)
        return fail("renaming over the target");
    // The hidden name no longer exists, so the destructor has nothing to discard, and a second
    // Commit is refused.
    m_bCommitted = true;
    close(m_iFd);
    m_iFd = -1;
    // The rename is made durable by syncing the folder; the file is in place
    // whatever this answers.
    const int folder = open(FolderOf(m_strTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        if (fsync(folder) != 0)
            FDebugPrintf("FReplacementFile: syncing the folder of %s failed: %s\n", m_strTarget.c_str(),
                         strerror(errno));
        close(folder);
    }
    m_iError = 0;
    return true;
}

std::string FReplacementFile::HiddenNameBeside(const std::string& name, const char* tag)
{
    // One generator per thread, so that no lock is needed.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char suffix[24];
    // Sixteen hex digits. With the tag "replace" the longest name is 1 + 200 + 1 + 7 + 1 + 16 =
    // 226 bytes, below the usual limit of 255.
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
    std::string hidden(".");
    hidden += NameOf(name);
    hidden += '.';
    hidden += tag;
    hidden += '-';
    hidden += suffix;
    return hidden;
}

// On success the caller owns the file at temporaryPath and has to rename or remove it. On failure
// the errno value is returned and no path is handed over.
int FReplacementFile::CopyBeside(const std::string& source, const std::string& target, const struct stat& model,
                                 bool withTimes, std::string& temporaryPath)
{
    const std::string folder = FolderOf(target);
    const std::string name = NameOf(target);
    std::string temporary;
    int error = EEXIST;
    // Another random name is tried only when the last one was taken, up to eight times in all.
    for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt)
    {
        temporary = HiddenNameBeside(name, "replace");
        error = FPlatformFileOps::CopyFile(source, folder, temporary);
    }
    if (error != 0)
        return error;
    temporaryPath = folder == "/" ? "/" + temporary : folder + "/" + temporary;
    // utimensat expects the access time first, then the modification time.
    const struct timespec times[2] = {model.st_atim, model.st_mtim};
    if (chmod(temporaryPath.c_str(), model.st_mode & 07777) != 0 ||
        (withTimes && utimensat(AT_FDCWD, temporaryPath.c_str(), times, 0) != 0))
    {
        // Taken before unlink, which may set errno anew.
        error = errno;
        unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
    return error;
}

void FReplacementFile::FailWritesAfterForTesting(std::size_t bytes, int error)
{
    // The error goes in before the count, so a writer that meets the new limit also finds its
    // error.
    gInjectedError.store(error);
    gBytesBeforeFailure.store(static_cast<long long>(bytes));
}

void FReplacementFile::NoWriteFailure()
{
    gBytesBeforeFailure.store(-1);
}
