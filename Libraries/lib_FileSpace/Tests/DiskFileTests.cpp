/*
 * Checks file handles on the disk: what each open mode does to an existing or missing file, exact
 * and short reads, line reading, write errors, attributes and copying. Tests mostly put known
 * bytes on the disk, open them by URL, and compare what the handle reports with what the disk
 * holds. HandleGuard owns the opened handles, and where the order matters a block ends one before
 * the file is examined. A copy runs as begin, chunks, end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "FExceptionFileWriteErrno.h"
#include "FPlatformXattr.h"
#include "Support/DiskTestSupport.h"
#include "Support/FakeStorage.h"

using namespace lvtest;

namespace
{
using DiskFile = DiskTest;

std::string ReadAllFrom(FIFile& file)
{
    std::string text(static_cast<size_t>(file.GetFileSize()), '\0');
    file.Seek(0);
    file.Read(text.data(), text.size());
    return text;
}

TEST_F(DiskFile, OpenModesCreateEmptyOrKeepTheFile)
{
    // The rows show a mode as bits: 1 reads, 2 writes, and 4 added to 2 keeps the contents and
    // starts at the end. So 2 and 3 cut the eleven bytes to none, while 6 and 7 start at 11 and
    // append XY.
    struct
    {
        FIFile::OpenMode mode;
        uint64_t sizeAfterOpen;
        uint64_t positionAfterOpen;
        const char* afterWrite; // null: writing is refused
    } cases[] = {
        {1, 11, 0, nullptr},
        {2, 0, 0, "XY"},
        {3, 0, 0, "XY"},
        {6, 11, 11, "hello worldXY"},
        {7, 11, 11, "hello worldXY"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(WriteFile(Native("f.txt"), "hello world"));
        HandleGuard<FIFile> file(OpenFile("f.txt", c.mode));
        ASSERT_NE(file.Get(), nullptr);
        EXPECT_EQ(file->GetFileSize(), c.sizeAfterOpen);
        EXPECT_EQ(file->Tell(), c.positionAfterOpen);
        if (c.afterWrite == nullptr)
        {
            EXPECT_THROW(file->Write("XY", 2), FExceptionFileWrite);
            continue;
        }
        file->Write("XY", 2);
        file->Flush();
        EXPECT_EQ(ReadFile(Native("f.txt")), c.afterWrite);
    }
    // Modes with the write bit make a missing file; mode 1 does not.
    for (FIFile::OpenMode mode : {2u, 3u, 6u, 7u})
    {
        const std::string name = "new" + std::to_string(mode);
        HandleGuard<FIFile> file(OpenFile(name, mode));
        ASSERT_NE(file.Get(), nullptr) << mode;
        EXPECT_TRUE(Exists(Native(name)));
    }
    EXPECT_EQ(OpenFile("absent", 1), nullptr);
    EXPECT_FALSE(Exists(Native("absent")));
}

TEST_F(DiskFile, PatchingInPlace)
{
    ASSERT_TRUE(WriteFile(Native("raw.K7R"), "HEADER--data--TAIL"));
    {
        // Mode 6 starts at the end, so each patch needs its own Seek. TAIL begins at 6 + 2 + 4 + 2
        // = 14, and five bytes written there make the file 19 bytes long instead of 18.
        HandleGuard<FIFile> file(OpenFile("raw.K7R", 6));
        file->Seek(0);
        file->Write("header", 6);
        file->Seek(14);
        file->Write("tail!", 5);
        file->Flush();
    }
    EXPECT_EQ(ReadFile(Native("raw.K7R")), "header--data--tail!");

    HandleGuard<FIFile> file(OpenFile("raw.K7R", 7));
    char word[4];
    file->Seek(8);
    file->Read(word, 4);
    EXPECT_EQ(std::string(word, 4), "data");
    EXPECT_EQ(file->Tell(), 12u);
    file->Seek(8);
    file->Write("DATA", 4);
    // The cut at 12 falls right after DATA (8 + 4), and growing to 14 adds two zero bytes, not the
    // old text. The expected strings give their length, as the zeros would otherwise end them.
    file->SetFileSize(12);
    EXPECT_EQ(file->GetFileSize(), 12u);
    file->SetFileSize(14);
    EXPECT_EQ(ReadAllFrom(*file.Get()), std::string("header--DATA\0\0", 14));
    // Writing past the end leaves a hole of zeros.
    file->Seek(16);
    file->Write("!", 1);
    EXPECT_EQ(ReadAllFrom(*file.Get()), std::string("header--DATA\0\0\0\0!", 17));
}

TEST_F(DiskFile, ReadsExactlyOrThrowsEndOfFile)
{
    ASSERT_TRUE(WriteFile(Native("f"), "12345"));
    HandleGuard<FIFile> file(OpenFile("f", 1));
    char buf[8] = {};
    // ReadUpTo may come back short and marks the end with 0: of five bytes it gives 3, then 2,
    // then none. Read takes all or throws, so four bytes from offset 2, where three remain, fail.
    EXPECT_EQ(file->ReadUpTo(buf, 3), 3u);
    EXPECT_EQ(file->ReadUpTo(buf, 8), 2u);
    EXPECT_EQ(file->ReadUpTo(buf, 8), 0u);
    file->Seek(1);
    file->Read(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "2345");
    file->Seek(2);
    try
    {
        file->Read(buf, 4);
        ADD_FAILURE();
    }
    catch (const FExceptionFileRead& e)
    {
        EXPECT_STREQ(e.What(), "End-of-file");
        EXPECT_NE(dynamic_cast<const FExceptionEOF*>(&e), nullptr);
    }
    // File offsets are signed 64-bit numbers, so the first value above LLONG_MAX must be refused
    // and not wrap to a negative position.
    EXPECT_THROW(file->Seek(uint64_t(LLONG_MAX) + 1), FExceptionFileIO);

    // A handle opened for writing only cannot read: that is an error, not
    // an empty file.
    HandleGuard<FIFile> writer(OpenFile("f", 6));
    EXPECT_THROW(writer->ReadUpTo(buf, 1), FExceptionFileRead);
}

TEST_F(DiskFile, ReadLineKeepsTerminatorsAndFollowsTheByteOrderMark)
{
    // A line keeps its terminator, the byte order mark is in no line, and an odd last byte is
    // dropped. In the little-endian row the bytes 0D 20 are the single unit 0x200D; a search by
    // bytes would take the 0D for a CR and break the line there.
    struct
    {
        const char* label;
        std::string bytes;
        std::vector<std::vector<unsigned short>> lines;
    } cases[] = {
        {"8-bit, CR, LF, last line without terminator", "a\rb\nc", {{'a', '\r'}, {'b', '\n'}, {'c'}}},
        {"CR LF is one terminator", "abc\r\n\r\nx", {{'a', 'b', 'c', '\r', '\n'}, {'\r', '\n'}, {'x'}}},
        {"CR at the very end", "a\r", {{'a', '\r'}}},
        {"empty file", "", {}},
        {"bytes above 127 widen", "\xE9\xFF\n", {{0xE9, 0xFF, '\n'}}},
        {"one byte FE is 8-bit text", "\xFE", {{0xFE}}},
        {"UTF-16 little-endian", std::string("\xFF\xFEh\0i\0\n\0\xE9\0\x0D\x20", 12),
         {{'h', 'i', '\n'}, {0xE9, 0x200D}}},
        {"UTF-16 big-endian with CR LF", std::string("\xFE\xFF\0a\0\r\0\n\0b", 10), {{'a', '\r', '\n'}, {'b'}}},
        {"UTF-16 with an odd last byte", std::string("\xFF\xFEz\0\x01", 5), {{'z'}}},
        {"UTF-16 mark alone", "\xFF\xFE", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(WriteFile(Native("lines"), c.bytes));
        HandleGuard<FIFile> file(OpenFile("lines", 1));
        FUnicodeStr line;
        for (const auto& expected : c.lines)
        {
            ASSERT_TRUE(file->ReadLine(line));
            ASSERT_EQ(line.GetLength(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(line.GetUnicodeString()[i], expected[i]) << i;
        }
        EXPECT_FALSE(file->ReadLine(line));
        EXPECT_TRUE(line.IsEmpty());
    }
}

TEST_F(DiskFile, ReadLineLeavesThePositionAfterTheLine)
{
    // After the CR the reader has to check the next byte for an LF. It finds an L, which must stay
    // unread: the position is 6, not 7. The second line adds 1500 + 1, giving 1507, and Read
    // carries on there.
    std::string longLine(1500, 'L');
    ASSERT_TRUE(WriteFile(Native("mixed"), "first\r" + longLine + "\nrest"));
    HandleGuard<FIFile> file(OpenFile("mixed", 1));
    FUnicodeStr line;
    ASSERT_TRUE(file->ReadLine(line));
    EXPECT_EQ(file->Tell(), 6u);
    ASSERT_TRUE(file->ReadLine(line));
    EXPECT_EQ(line.GetLength(), 1501u);
    EXPECT_EQ(file->Tell(), 6u + 1501u);
    char rest[4];
    file->Read(rest, 4);
    EXPECT_EQ(std::string(rest, 4), "rest");
}

TEST_F(DiskFile, WriteFailuresSurfaceWithTheirErrorNumber)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    // /dev/full can be opened but answers writes with ENOSPC, so the error path runs without
    // filling a disk. The exception has to carry that number, and the later calls show that the
    // handle goes on reporting failures.
    FIFile* raw = FFileSpace::CreateFileHandle(U("disk://Computer/dev/full").GetUnicodeString(), 2);
    ASSERT_NE(raw, nullptr);
    HandleGuard<FIFile> file(raw);
    const std::string data(100000, 'd');
    try
    {
        file->Write(data.data(), data.size());
        ADD_FAILURE() << "a write to a full device was reported as done";
    }
    catch (const FExceptionFileWriteErrno& e)
    {
        EXPECT_EQ(e.GetErrno(), ENOSPC);
        EXPECT_TRUE(e.IsDiskFull());
        EXPECT_STREQ(e.What(), "File write failed");
        EXPECT_STREQ(e.Why(), "FSCFilePosix::Write: ENOSPC");
    }
    EXPECT_THROW(file->Write("x", 1), FExceptionFileWrite);
    EXPECT_THROW(file->SetFileSize(10), FExceptionFileWrite);
    file->Flush(); // a device without data to sync
}

TEST_F(DiskFile, OnlyRegularFilesAndDevicesOpen)
{
    ASSERT_EQ(mkfifo(Native("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(Native("dir").c_str(), 0755), 0);
    // A FIFO would block the opener; it is refused instead.
    EXPECT_THROW(OpenFile("pipe", 1), FExceptionFileOpen);
    EXPECT_THROW(OpenFile("pipe", 2), FExceptionFileOpen);
    EXPECT_EQ(OpenFile("dir", 1), nullptr);
    EXPECT_EQ(OpenFile("dir", 2), nullptr);
}

TEST_F(DiskFile, URLsAndAttributes)
{
    ASSERT_TRUE(WriteFile(Native("a b:c.jpg"), "12345"));
    HandleGuard<FIFile> file(OpenFile("a b%003Ac.jpg", 1));
    ASSERT_NE(file.Get(), nullptr);
    EXPECT_EQ(S(file->GetURL()), S(URL("a b%003Ac.jpg")));
    EXPECT_EQ(FFileSpace::GetFileSize(URL("a b%003Ac.jpg").GetUnicodeString()), 5u);
    // Set after every opening, which may itself touch the access time.
    const struct timespec times[2] = {{1200000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Native("a b:c.jpg").c_str(), times, 0), 0);

    FIFile::FileAttribs attribs{};
    file->GetFileAttribs(&attribs);
    EXPECT_EQ(attribs.m_uiModTime, 1000000000u);
    EXPECT_EQ(attribs.m_uiAccessTime, 1200000000u);
    EXPECT_NE(attribs.m_uiCreateTime, 0u);
    EXPECT_EQ(attribs.m_uiFlags, 0u);

    // Times are not applied.
    attribs.m_uiModTime = 5;
    file->SetFileAttribs(&attribs);
    file->GetFileAttribs(&attribs);
    EXPECT_EQ(attribs.m_uiModTime, 1000000000u);
}

TEST_F(DiskFile, CopyTakesDataPermissionsTimesAndCodes)
{
    const std::string data(10000, 'c');
    {
        // The block closes the writer first, so no later write can disturb the mode and times set
        // below.
        HandleGuard<FIFile> source(OpenFile("source.K7R", 2));
        source->Write(data.data(), data.size());
    }
    ASSERT_EQ(chmod(Native("source.K7R").c_str(), 0640), 0);
    const struct timespec times[2] = {{1300000000, 0}, {1100000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Native("source.K7R").c_str(), times, 0), 0);

    HandleGuard<FIFile> source(OpenFile("source.K7R", 1));
    auto* copyable = dynamic_cast<FCopyableFile*>(source.Get());
    ASSERT_NE(copyable, nullptr);
    EXPECT_THROW(copyable->CopyFileCopyChunk(10), FException);
    EXPECT_THROW(copyable->CopyFileEnd(), FException);

    int64_t size = -1;
    ASSERT_TRUE(copyable->CopyFileBegin(URL("new/sub/copy.K7R"), &size, 3000));
    EXPECT_EQ(size, 10000);
    try
    {
        copyable->CopyFileBegin(URL("other.K7R"), &size, 0);
        ADD_FAILURE();
    }
    catch (const FException& e)
    {
        EXPECT_STREQ(e.Why(), "Copy in Progress!");
    }
    // Runs for 0, 3000, 6000 and 9000: four chunks, the last of which finds only 1000 bytes left.
    for (int64_t done = 0; done < 10000; done += 3000)
        copyable->CopyFileCopyChunk(3000);
    copyable->CopyFileEnd();
    try
    {
        copyable->CopyFileEnd();
        ADD_FAILURE();
    }
    catch (const FException& e)
    {
        EXPECT_STREQ(e.Why(), "Destination file not opened!");
    }

    EXPECT_EQ(ReadFile(Native("new/sub/copy.K7R")), data);
    struct stat st{};
    ASSERT_EQ(stat(Native("new/sub/copy.K7R").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    // Some file systems refuse user attributes. The probe on the source tells, and only when it
    // works is the copy expected to carry type and creator codes, whose values are not compared.
    if (setxattr(Native("source.K7R").c_str(), "user.lumivane.probe", "x", 1, 0) == 0)
    {
        const int fd = open(Native("new/sub/copy.K7R").c_str(), O_RDONLY | O_CLOEXEC);
        char type[4], creator[4];
        EXPECT_TRUE(FPlatformXattr::GetTypeCreator(fd, type, creator));
        close(fd);
    }

    // An existing destination is replaced, unless it is locked.
    ASSERT_TRUE(WriteFile(Native("old.K7R"), "old contents that are longer"));
    // The first copy left the source at its end, so it is rewound for the next. The three chunks
    // ask for 300000 bytes in all; asking past the end adds nothing to the copy.
    source->Seek(0);
    ASSERT_TRUE(copyable->CopyFileBegin(URL("old.K7R"), &size, 0));
    copyable->CopyFileCopyChunk(100000);
    copyable->CopyFileCopyChunk(100000);
    copyable->CopyFileCopyChunk(100000);
    copyable->CopyFileEnd();
    EXPECT_EQ(ReadFile(Native("old.K7R")), data);
    ASSERT_TRUE(WriteFile(Native("locked.K7R"), "keep"));
    ASSERT_EQ(chmod(Native("locked.K7R").c_str(), 0444), 0);
    EXPECT_THROW(copyable->CopyFileBegin(URL("locked.K7R"), &size, 0), FExceptionReadOnly);
    EXPECT_EQ(ReadFile(Native("locked.K7R")), "keep");
}

TEST_F(DiskFile, ChunkedCopyNeverReadsMoreThanItsBuffer)
{
    // The plain copy of any file class, here from memory to disk.
    auto* source = new MemFile(std::string(10000, 'm'), "mem://x");
    HandleGuard<FIFile> closer(source);
    int64_t size = 0;
    for (int64_t chunk : {0, -5})
    {
        // A chunk size of 0 or below falls back to 4096 bytes, and even when 1 << 20 = 1048576
        // bytes are requested no single read is larger than that.
        ASSERT_TRUE(source->CopyFileBegin(URL("mem-copy"), &size, chunk));
        EXPECT_EQ(size, 10000);
        source->CopyFileCopyChunk(1 << 20);
        EXPECT_EQ(source->LargestRead(), 4096u);
        source->CopyFileEnd();
        source->Seek(0);
    }
    // The size pointer may be null. Ten chunks of 1000 take all 10000 bytes, and the amounts 0 and
    // -1 then copy nothing.
    ASSERT_TRUE(source->CopyFileBegin(URL("mem-copy"), nullptr, 1000));
    for (int i = 0; i < 10; ++i)
        source->CopyFileCopyChunk(1000);
    source->CopyFileCopyChunk(0);
    source->CopyFileCopyChunk(-1);
    source->CopyFileEnd();
    EXPECT_EQ(ReadFile(Native("mem-copy")), std::string(10000, 'm'));

    // A destination that cannot be made: false.
    ASSERT_TRUE(WriteFile(Native("plain-file"), "f"));
    // plain-file is a regular file, so x cannot be made below it. A failed begin sets the size to
    // 0 and leaves no copy in progress: the next begin returns false and does not throw.
    EXPECT_FALSE(source->CopyFileBegin(URL("plain-file/x"), &size, 0));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(source->CopyFileBegin(U("nope://x/y"), &size, 0));
}
}
