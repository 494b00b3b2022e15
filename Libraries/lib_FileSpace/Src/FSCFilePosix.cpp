/*
 * Wraps one descriptor of a regular file or character device as a file handle. The constructor
 * opens it relative to the parent folder and looks for a UTF-16 byte order mark, which decides how
 * ReadLine decodes. Reading, writing and seeking share the kernel's file position; ReadLine looks
 * ahead without moving it and then sets it just past the line. Copying runs through FCopyableFile,
 * with the old destination removed beforehand and times, mode and type data carried over at the
 * end.
 */
#include "FSCFilePosix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "FDebug.h"
#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FFileSpace.h"
#include "FPlatformXattr.h"
#include "FString.h"
#include "SCDiskPosix.h"

namespace
{
// Largest single read or write request.
constexpr size_t kMaxTransfer = size_t(1) << 30;
// Bytes looked at per step by ReadLine.
constexpr size_t kLineChunk = 512;

// The order matters: ReadLine refuses a mode above kTextUTF16BE.
enum TextMode
{
    kText8 = 0,
    kTextUTF16LE = 1,
    kTextUTF16BE = 2,
};

[[noreturn]] void ThrowWrite(const char* operation, int error)
{
    // The errno travels with the exception so that IsDiskFull can examine it.
    throw FExceptionFileWriteErrno(FString("FSCFilePosix::%s: %s", operation, ErrnoName(error)), error);
}

// pread that retries after signals; throws on an error.
size_t ReadAt(int fd, unsigned char* buffer, size_t size, off_t position)
{
    for (;;)
    {
        // pread leaves the file position alone, so a ReadLine that throws here has not moved it.
        const ssize_t n = pread(fd, buffer, size, position);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            throw FExceptionFileRead(FString("FSCFilePosix::ReadLine: %s", ErrnoName(errno)));
    }
}

// Moves `size` bytes through `step(offset, count)` (read or write), in
// pieces, resuming after signals and short transfers; stops early when a
// step moves nothing. Returns the bytes moved; `error` receives the errno of
// a failed step.
template <class Step>
uint64_t Transfer(uint64_t size, Step step, int& error)
{
    uint64_t done = 0;
    error = 0;
    while (done < size)
    {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, kMaxTransfer));
        const ssize_t n = step(done, want);
        if (n < 0)
        {
            // An interrupted step moved nothing, so the same offset is tried again.
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    return done;
}

uint32_t Seconds(const struct timespec& t)
{
    // Times before 1970 become 0 and times too late for 32 bits become UINT32_MAX, instead of
    // wrapping round.
    if (t.tv_sec < 0)
        return 0;
    return t.tv_sec > static_cast<time_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(t.tv_sec);
}

// A line being collected: the characters as FUnicodeStr appends them (0 is
// dropped, 8 removes the last one), assigned to the string once at the end.
class LineBuilder
{
public:
    void Add(unsigned short c)
    {
        if (c == 0)
            return;
        if (c == 8)
        {
            if (!m_Units.empty())
                m_Units.pop_back();
            return;
        }
        m_Units.push_back(c);
    }
    void AssignTo(FUnicodeStr& line) const
    {
        // Set needs a last unit to point at, which an empty line does not have.
        if (m_Units.empty())
            line.Empty();
        else
            line.Set(m_Units.data(), m_Units.data() + m_Units.size() - 1);
    }

private:
    std::vector<unsigned short> m_Units;
};
}

FSCFilePosix::FSCFilePosix(const unsigned short* scheme, const FDiskRef& ref, FIFile::OpenMode mode)
    : m_strScheme(scheme), m_strPath(ref.NativePath()), m_iFd(-1), m_iTextMode(kText8)
{
    // The open below needs a parent descriptor and a name, and the root of a volume has neither.
    if (!ref.IsValid() || ref.IsRoot() || ref.IsFolder())
        throw FExceptionFileOpen("");
    const bool read = (mode & kOpenRead) != 0;
    const bool write = (mode & kOpenWrite) != 0;
    const bool append = (mode & kOpenAppend) != 0;
    // O_NONBLOCK keeps the open from hanging on a FIFO; it is cleared below.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // kOpenWrite creates a missing file and empties an existing one unless kOpenAppend is given,
    // also when kOpenRead is set. kOpenAppend without kOpenWrite changes nothing.
    if (write)
        flags |= (read ? O_RDWR : O_WRONLY) | O_CREAT | (append ? 0 : O_TRUNC);
    else
        flags |= O_RDONLY;
    m_iFd = openat(ref.ParentFd(), ref.Name().c_str(), flags, 0666);
    if (m_iFd < 0)
        throw FExceptionFileOpen("");
    struct stat st{};
    // The check looks at the opened descriptor and not the name, so it concerns the very file that
    // will be used. Folders, FIFOs, sockets and block devices are refused.
    if (fstat(m_iFd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) ||
        fcntl(m_iFd, F_SETFL, fcntl(m_iFd, F_GETFL) & ~O_NONBLOCK) != 0)
    {
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // by hand.
        close(m_iFd);
        m_iFd = -1;
        throw FExceptionFileOpen("");
    }
    // Appending is a single seek to the end, not O_APPEND: a later Seek moves the place where
    // writes go.
    if (write && append && lseek(m_iFd, 0, SEEK_END) < 0)
    {
        close(m_iFd);
        m_iFd = -1;
        throw FExceptionFileOpen("");
    }
    if (read)
    {
        unsigned char mark[2];
        // The position stays where it was, so Read still delivers the mark. A file shorter than
        // two bytes, or one not opened for reading, stays kText8.
        if (pread(m_iFd, mark, 2, 0) == 2)
        {
            if (mark[0] == 0xFF && mark[1] == 0xFE)
                m_iTextMode = kTextUTF16LE;
            else if (mark[0] == 0xFE && mark[1] == 0xFF)
                m_iTextMode = kTextUTF16BE;
        }
    }
}

FSCFilePosix::~FSCFilePosix()
{
    if (m_iFd >= 0)
        close(m_iFd);
}

void FSCFilePosix::Close()
{
    delete this;
}

void FSCFilePosix::Seek(uint64_t position)
{
    // A larger value would turn negative as off_t. That case sets no errno, so the message uses
    // EINVAL for it.
    if (position > static_cast<uint64_t>(LLONG_MAX) || lseek(m_iFd, static_cast<off_t>(position), SEEK_SET) < 0)
        throw FExceptionFileIO(FString("FSCFilePosix::Seek: %s", ErrnoName(position > LLONG_MAX ? EINVAL : errno)));
}

uint64_t FSCFilePosix::Tell() const
{
    const off_t position = lseek(m_iFd, 0, SEEK_CUR);
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

// Reads one line, including its terminator, from the current position: "ab\r\ncd" gives "ab\r\n",
// then "cd", then false. False means that no complete character was left or that the file has no
// position.
bool FSCFilePosix::ReadLine(FUnicodeStr& line)
{
    line.Empty();
    if (m_iTextMode > kTextUTF16BE)
        return false;
    const off_t start = lseek(m_iFd, 0, SEEK_CUR);
    if (start < 0)
        return false;
    const size_t unit = m_iTextMode == kText8 ? 1 : 2;
    // UTF-16 text starts after its byte order mark.
    off_t position = (unit == 2 && start < 2) ? 2 : start;
    auto decode = [this](const unsigned char* p) -> unsigned short {
        if (m_iTextMode == kText8)
            return p[0];
        if (m_iTextMode == kTextUTF16LE)
            return static_cast<unsigned short>(p[0] | (p[1] << 8));
        return static_cast<unsigned short>((p[0] << 8) | p[1]);
    };

    LineBuilder builder;
    bool any = false;
    bool endedWithCR = false;
    unsigned char buffer[kLineChunk];
    for (bool done = false; !done;)
    {
        const size_t got = ReadAt(m_iFd, buffer, sizeof buffer, position);
        size_t used = 0;
        // The chunk of 512 bytes is a multiple of both unit sizes, so a full chunk never ends
        // inside a UTF-16 unit.
        while (used + unit <= got)
        {
            const unsigned short c = decode(buffer + used);
            used += unit;
            // This is set even for a zero unit, which the builder drops, so a line of nothing but
            // zeros is not taken for the end of the file.
            any = true;
            builder.Add(c);
            if (c == '\n' || c == '\r')
            {
                endedWithCR = c == '\r';
                done = true;
                break;
            }
        }
        // A read shorter than the buffer is taken as the end of the file.
        if (!done && got < sizeof buffer)
        {
            // The end of the file; a last partial unit is consumed.
            used = got;
            done = true;
        }
        position += static_cast<off_t>(used);
    }
    if (endedWithCR)
    {
        // "\r\n" is one terminator.
        unsigned char next[2];
        // The "\n" is fetched separately because it may lie beyond the chunk just read. At the end
        // of the file the read is short and the line ends with the "\r".
        if (ReadAt(m_iFd, next, unit, position) == unit && decode(next) == '\n')
        {
            builder.Add('\n');
            position += static_cast<off_t>(unit);
        }
    }
    // The chunks were read with pread, so the shared position still stands at the start of the
    // line and has to be moved past it.
    if (lseek(m_iFd, position, SEEK_SET) < 0)
        throw FExceptionFileRead(FString("FSCFilePosix::ReadLine: %s", ErrnoName(errno)));
    if (!any)
        return false;
    builder.AssignTo(line);
    return true;
}

void FSCFilePosix::Read(volatile void* buffer, uint64_t size)
{
    // On a short read the bytes that did arrive are in the buffer and the position has moved past
    // them before the exception is thrown.
    if (ReadUpTo(buffer, size) < size)
        throw FExceptionEOF("");
}

uint64_t FSCFilePosix::ReadUpTo(volatile void* buffer, uint64_t size)
{
    int error = 0;
    const uint64_t done =
        Transfer(size, [&](uint64_t at, size_t want) {
            // `at` counts the bytes already stored, so a resumed transfer continues behind them.
            // The end of the file is no error and just makes the result smaller than `size`.
            return read(m_iFd, static_cast<unsigned char*>(const_cast<void*>(buffer)) + at, want);
        }, error);
    if (error != 0)
        throw FExceptionFileRead(FString("FSCFilePosix::Read: %s", ErrnoName(error)));
    return done;
}

void FSCFilePosix::Write(const void* buffer, uint64_t size)
{
    int error = 0;
    const uint64_t done = Transfer(size, [&](uint64_t at, size_t want) {
        return write(m_iFd, static_cast<const unsigned char*>(buffer) + at, want);
    }, error);
    if (error != 0)
        ThrowWrite("Write", error);
    // A device that takes nothing more is full.
    if (done < size)
        ThrowWrite("Write", ENOSPC);
}

void FSCFilePosix::Flush()
{
    // Devices that cannot be synchronised (EINVAL, EROFS) have nothing to
    // flush.
    if (fdatasync(m_iFd) != 0 && errno != EINVAL && errno != EROFS)
        ThrowWrite("Flush", errno);
}

void FSCFilePosix::SetFileSize(uint64_t size)
{
    // Above this limit the cast to off_t would give a negative size.
    if (size > static_cast<uint64_t>(LLONG_MAX))
        ThrowWrite("SetFileSize", EFBIG);
    while (ftruncate(m_iFd, static_cast<off_t>(size)) != 0)
    {
        if (errno != EINTR)
            ThrowWrite("SetFileSize", errno);
    }
}

uint64_t FSCFilePosix::GetFileSize()
{
    struct stat st{};
    // A failed fstat gives 0, the same as an empty file.
    return fstat(m_iFd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

FUnicodeStr FSCFilePosix::GetURL()
{
    return CreateURLFromNativePath(m_strScheme.GetUnicodeString(), m_strPath, false);
}

void FSCFilePosix::GetFileAttribs(FileAttribs* attribs)
{
    struct statx sx{};
    // On failure the caller's structure keeps its old values.
    if (statx(m_iFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return;
    // A file counts as read-only when no write bit is set for anyone, when its file system is
    // mounted read-only, or when this process is denied write access. The cheaper tests come
    // first.
    bool readOnly = (sx.stx_mode & 0222) == 0;
    struct statvfs vfs{};
    if (!readOnly && fstatvfs(m_iFd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0)
        readOnly = true;
    if (!readOnly)
    {
        // Whether this process may write the file at all (ownership, ACLs).
        const std::string self = "/proc/self/fd/" + std::to_string(m_iFd);
        // The /proc entry leads to the open file itself, so a rename in the meantime does no harm.
        // Only EACCES counts as a denial; another failure, such as /proc not being mounted, leaves
        // the file writable in the answer.
        readOnly = faccessat(AT_FDCWD, self.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
    }
    attribs->m_uiFlags = readOnly ? (attribs->m_uiFlags | kAttribReadOnly) : (attribs->m_uiFlags & ~kAttribReadOnly);
    const struct timespec modified{static_cast<time_t>(sx.stx_mtime.tv_sec), sx.stx_mtime.tv_nsec};
    const struct timespec accessed{static_cast<time_t>(sx.stx_atime.tv_sec), sx.stx_atime.tv_nsec};
    const struct timespec born{static_cast<time_t>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec};
    attribs->m_uiModTime = Seconds(modified);
    // Not every file system records a birth time. The mask tells whether it was filled in, and the
    // modification time stands in when it was not.
    attribs->m_uiCreateTime = (sx.stx_mask & STATX_BTIME) != 0 ? Seconds(born) : Seconds(modified);
    attribs->m_uiAccessTime = Seconds(accessed);
}

void FSCFilePosix::SetFileAttribs(FileAttribs* attribs)
{
    struct stat st{};
    if (fstat(m_iFd, &st) != 0)
        return;
    const mode_t mode = st.st_mode & 07777;
    // Setting read-only clears all three write bits, but clearing it restores only the owner's:
    // 0666 becomes 0444 and then 0644.
    const mode_t wanted = (attribs->m_uiFlags & kAttribReadOnly) != 0 ? (mode & ~mode_t(0222)) : (mode | 0200);
    if (wanted != mode && fchmod(m_iFd, wanted) != 0)
        FDebugPrintf("%s failed with %d\n", "FSCFilePosix::SetFileAttribs: fchmod", errno);
}

bool FSCFilePosix::CopyFileBegin(FUnicodeStr destURL, int64_t* size, int64_t chunk)
{
    if (size != nullptr)
        *size = 0;
    // The base class makes the same test, but too late: the deletion below would already have
    // removed the file being written.
    if (DestinationFile() != nullptr)
        throw FException("Copy in Progress!");
    try
    {
        // With the old item gone, the copy goes into a new file instead of overwriting the old
        // contents in place. Only a missing file is ignored; a refusal such as FExceptionReadOnly
        // ends the copy before it starts.
        FFileSpace::DeleteFile(destURL.GetUnicodeString());
    }
    catch (const FExceptionFileNotFound&)
    {
        // Nothing to replace.
    }
    return FCopyableFile::CopyFileBegin(destURL, size, chunk);
}

void FSCFilePosix::CopyFileEnd()
{
    // This has to come before the base class's CopyFileEnd, which closes the destination. When the
    // destination belongs to another storage class the cast gives null and only the data is
    // copied.
    if (const auto* dest = dynamic_cast<const FSCFilePosix*>(DestinationFile()))
        priCopyCatalogInfoTo(*dest);
    FCopyableFile::CopyFileEnd();
}

void FSCFilePosix::priCopyCatalogInfoTo(const FSCFilePosix& dest) const
{
    struct stat st{};
    if (fstat(m_iFd, &st) != 0)
        return;
    FPlatformXattr::CopyTypeCreator(m_iFd, dest.m_iFd);
    // The order is access time, then modification time, as futimens expects. They are set after
    // the last chunk because each write would renew the modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(dest.m_iFd, times) != 0)
        FDebugPrintf("%s failed with %d\n", "FSCFilePosix::CopyFileEnd: futimens", errno);
    // The mask of 0777 leaves out the set-user-ID, set-group-ID and sticky bits. Failures here and
    // above are only logged, so the copied data still counts.
    if (fchmod(dest.m_iFd, st.st_mode & 0777) != 0)
        FDebugPrintf("%s failed with %d\n", "FSCFilePosix::CopyFileEnd: fchmod", errno);
}
