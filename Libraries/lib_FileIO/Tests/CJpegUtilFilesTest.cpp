// What a turn does to the file system: a failed turn leaves the file byte
// for byte and no other file behind; a turn keeps the file's permission
// bits and codes, goes through a symbolic link to its target, and is not
// stopped by a leftover of an earlier crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "CJpegUtil.h"
#include "FPlatformXattr.h"
#include "FPlatformFileOps.h"
#include "FTiffLineWriter.h"
#include "Support/JPEGTestSupport.h"
#include "Support/TiffTestSupport.h"
#include "Support/TurnTestSupport.h"

using namespace turntest;

namespace
{
// An uncompressed 300 x 200 RGB TIFF of the program's writer.
Bytes MakeTiffBytes(const std::string& scratch, int pages = 1)
{
    {
        // The inner block ends the writer's life before the file is read back below.
        FTiffLineWriter writer(lvtest::DiskURL(scratch).GetUnicodeString(), false);
        for (int page = 0; page < pages; ++page)
        {
            // The step to a new directory comes between pages, not after the last one, so one page
            // makes one directory.
            if (page > 0)
                writer.NextDirectory();
            writer.SetDimensions(300, 200, FPixelClass24RGB::Type());
            // 300 pixels of 3 bytes. The values i + y wrap at 256 and differ along both axes, so a
            // turned picture differs from its source.
            std::vector<unsigned char> row(900);
            for (int y = 0; y < 200; ++y)
            {
                for (std::size_t i = 0; i < row.size(); ++i)
                    row[i] = static_cast<unsigned char>(i + y);
                writer.WriteLine(row.data(), FPixelClass24RGB::Type());
            }
        }
        writer.Finish();
    }
    Bytes bytes = lvtest::ReadFileBytes(scratch);
    // Callers use the same scratch name again and again, so it must be free once the bytes are in
    // memory.
    unlink(scratch.c_str());
    return bytes;
}

// A 48-bit TIFF that claims 100000 x 100000 pixels (60 GB) and holds a
// few bytes of them.
Bytes HugeTiffBytes(const std::string& scratch)
{
    TIFF* tif = TIFFOpen(scratch.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 100000);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 100000);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // With as many rows per strip as the picture has, the whole picture is one strip, and a single
    // write gives the file all the strips it declares.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 100000);
    unsigned char few[16] = {};
    // A raw write stores the 16 bytes as they are, without asking for the full strip the tags
    // promise.
    TIFFWriteRawStrip(tif, 0, few, sizeof few);
    TIFFClose(tif);
    Bytes bytes = lvtest::ReadFileBytes(scratch);
    unlink(scratch.c_str());
    return bytes;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits along with set-user-ID, set-group-ID and sticky, and drops the
    // file type. stat follows links, so for a link this is the mode of its target.
    return st.st_mode & 07777;
}

} // namespace

class CJpegUtilFilesTest : public lvtest::DiskFolderTest
{
protected:
    // A new empty folder in the test's folder.
    std::string Folder(const std::string& name)
    {
        const std::string path = Native(name);
        // mkdir fails on a name that exists, so a name can be used once per test. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }
};

TEST_F(CJpegUtilFilesTest, AFailedTurnLeavesTheFileAsItWasAndNothingBeside)
{
    const Bytes jpeg = MakeJpeg({});
    // Cut in the middle of the coded picture, its markers whole.
    std::size_t scan = 2;
    // Adds up the segments to find the start of scan. The 2 skips the start marker; every further
    // segment takes 2 bytes of marker, 2 of length and its payload, so one with 65 payload bytes
    // moves the offset by 69.
    for (const lvtest::JpegMarker& marker : lvtest::ReadMarkers(jpeg))
        if (marker.code != 0xD8 && marker.code != 0xDA)
            scan += 4 + marker.payload.size();
    // Proves that the sum landed on the start-of-scan marker; otherwise the cut could fall into
    // the headers and test another failure.
    ASSERT_EQ(jpeg[scan + 1], 0xDA);
    // Halfway between the scan marker and the end of the file: with a scan at 600 in 1000 bytes,
    // the cut is at 800.
    const std::size_t scanHalf = scan + (jpeg.size() - scan) / 2;
    const Bytes tiff = MakeTiffBytes(Native("scratch.tif"));
    tifftest::ForeignTiff alpha;
    alpha.width = 8;
    alpha.height = 4;
    alpha.samples = 4;
    alpha.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    // Turns a fixture description into bytes by way of the scratch file, which it removes again so
    // that the next call can use the name.
    const auto foreign = [&](const tifftest::ForeignTiff& fixture) {
        EXPECT_TRUE(tifftest::WriteForeignTiff(Native("scratch.tif"), fixture));
        // libtiff reads the layout back as written.
        EXPECT_EQ(tifftest::DirectTiff(Native("scratch.tif")).Short(TIFFTAG_PHOTOMETRIC), fixture.photometric);
        const Bytes bytes = lvtest::ReadFileBytes(Native("scratch.tif"));
        unlink(Native("scratch.tif").c_str());
        return bytes;
    };
    const Bytes alphaTiff = foreign(alpha);
    // Layouts a turn into grey or RGB samples would change: ink separations,
    // palette indices (with their colour map) and RGB stored plane by plane.
    tifftest::ForeignTiff cmyk = alpha;
    // The fixtures are copied from one another, so the extra sample must go here: the four samples
    // are now four inks, and the two layouts below inherit the empty list.
    cmyk.extraSamples.clear();
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    tifftest::ForeignTiff palette = cmyk;
    palette.samples = 1;
    palette.photometric = PHOTOMETRIC_PALETTE;
    tifftest::ForeignTiff planes = cmyk;
    planes.samples = 3;
    planes.photometric = PHOTOMETRIC_RGB;
    planes.planar = PLANARCONFIG_SEPARATE;

    enum class Fault
    {
        // Nothing is injected: the content of the file alone must make the turn fail.
        None,
        NoSpace,   // the replacement's write
        NoSync,    // the replacement's fsync
        NoRename,  // the rename over the old file
        // A real limit on file size set in a child process, in place of an injected error.
        SizeLimit,
    };
    // The name also forms the folder name, so each must be unique. The entries are built from top
    // to bottom, which lets them share one scratch file.
    const struct
    {
        const char* name;
        Bytes bytes;
        Fault fault;
    } cases[] = {
        {"half.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scanHalf)), Fault::None},
        {"full.jpg", jpeg, Fault::NoSpace},
        {"synced.jpg", jpeg, Fault::NoSync},
        {"renamed.jpg", jpeg, Fault::NoRename},
        {"synced.tif", tiff, Fault::NoSync},
        {"renamed.tif", tiff, Fault::NoRename},
        {"x.jpg", Bytes{'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'}, Fault::None},
        {"half.tif", Bytes(tiff.begin(), tiff.begin() + tiff.size() / 2), Fault::None},
        {"full.tif", tiff, Fault::SizeLimit},
        {"x.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0}, Fault::None},
        // An alpha channel the reader would drop, and a second page that a
        // file of one picture would lose.
        {"alpha.tif", alphaTiff, Fault::None},
        {"pages.tif", MakeTiffBytes(Native("scratch.tif"), 2), Fault::None},
        {"cmyk.tif", foreign(cmyk), Fault::None},
        {"palette.tif", foreign(palette), Fault::None},
        {"planes.tif", foreign(planes), Fault::None},
        // Sizes read from the file are not trusted with memory.
        {"huge.tif", HugeTiffBytes(Native("scratch.tif")), Fault::None},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder(std::string("f-") + c.name);
        const std::string path = folder + "/" + c.name;
        lvtest::WriteFileBytes(path, c.bytes);
        bool turned = true;
        switch (c.fault)
        {
        case Fault::None:
            turned = CJpegUtil::rotateImage(1, path);
            break;
        case Fault::NoSpace:
        case Fault::NoSync:
        case Fault::NoRename:
        {
            using Op = FPlatformFileOps::Operation;
            // Picks the one file operation that is to fail; the others go through to the real file
            // system.
            const Op step = c.fault == Fault::NoSpace ? Op::kWrite : c.fault == Fault::NoSync ? Op::kSync : Op::kReplace;
            // The hook returns an errno value, with 0 for no fault. It holds until the end of this
            // block, so the checks after the switch run without it.
            FPlatformFileOps::ScopedFaultForTesting fault(
                [step](Op op, const std::string&) { return op == step ? ENOSPC : 0; });
            turned = CJpegUtil::rotateImage(1, path);
            break;
        }
        case Fault::SizeLimit:
            // The child's files may not grow past 20 KB: the writer meets EFBIG.
            turned = tifftest::RunWithFileSizeLimit(20000, [&] { return CJpegUtil::rotateImage(1, path) ? 1 : 0; }) != 0;
            break;
        }
        EXPECT_FALSE(turned);
        EXPECT_EQ(lvtest::ReadFileBytes(path), c.bytes);
        // Each case has its own folder, so a temporary file left behind by the failed turn would
        // appear in this list.
        EXPECT_EQ(Names(folder), std::set<std::string>{c.name});
    }
    // The same files turn when nothing stops them.
    const std::string folder = Folder("fine");
    lvtest::WriteFileBytes(folder + "/full.jpg", jpeg);
    lvtest::WriteFileBytes(folder + "/full.tif", tiff);
    EXPECT_TRUE(CJpegUtil::rotateImage(1, folder + "/full.jpg"));
    EXPECT_TRUE(CJpegUtil::rotateImage(1, folder + "/full.tif"));
    EXPECT_EQ(Names(folder), (std::set<std::string>{"full.jpg", "full.tif"}));
}

TEST_F(CJpegUtilFilesTest, AMissingPathGivesFalseAndMakesNothing)
{
    const std::string folder = Folder("empty");
    for (const char* name : {"none.jpg", "none.tif"})
        EXPECT_FALSE(CJpegUtil::rotateImage(1, folder + "/" + name)) << name;
    // The link exists but its target does not. The turn must neither create the target nor replace
    // the link, and the list below checks both.
    ASSERT_EQ(symlink("gone.jpg", (folder + "/dangling.jpg").c_str()), 0);
    EXPECT_FALSE(CJpegUtil::rotateImage(1, folder + "/dangling.jpg"));
    EXPECT_EQ(Names(folder), std::set<std::string>{"dangling.jpg"});
}

TEST_F(CJpegUtilFilesTest, ALeftoverReadOnlyHiddenFileDoesNotStopTheNextTurn)
{
    const std::string folder = Folder("crashed");
    const std::string path = folder + "/a.jpg";
    lvtest::WriteFileBytes(path, MakeJpeg({}));
    const std::string leftover = folder + "/.a.jpg.Xq3k9Z";
    lvtest::WriteFileBytes(leftover, Bytes{'o', 'l', 'd'});
    // Without write permission, an ordinary user's attempt to open this name for writing would
    // fail, so a turn that insisted on reusing it could not succeed.
    ASSERT_EQ(chmod(leftover.c_str(), 0444), 0);
    EXPECT_TRUE(CJpegUtil::rotateImage(1, path));
    EXPECT_EQ(DecodeJpeg(lvtest::ReadFileBytes(path)).width, 48);
    // The leftover is still there: a turn does not clean up files it did not make.
    EXPECT_EQ(Names(folder), (std::set<std::string>{"a.jpg", ".a.jpg.Xq3k9Z"}));
}

TEST_F(CJpegUtilFilesTest, PermissionBitsAndCodesSurviveATurn)
{
    const std::string folder = Folder("locked");
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {{"a.jpg", MakeJpeg({})}, {"a.tif", MakeTiffBytes(Native("scratch.tif"))}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        lvtest::WriteFileBytes(path, c.bytes);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        FPlatformXattr::SetTypeCreator(fd, "JPEG", "LMVN");
        // Finds out whether the file system takes user attributes at all. If it does not, the
        // codes could not be stored either, and reading them back below has to fail as well.
        const bool codes = fsetxattr(fd, "user.lumivane.probe", "x", 1, 0) == 0;
        close(fd);
        // Must follow the attribute calls, because setting a user attribute needs write permission
        // on the file, which 0444 takes away.
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);

        ASSERT_TRUE(CJpegUtil::rotateImage(1, path));
        // Without this, a turn that did nothing would pass the checks on mode and codes.
        EXPECT_NE(lvtest::ReadFileBytes(path), c.bytes);
        EXPECT_EQ(ModeOf(path), 0444u);
        // Opened anew by path, since a turn may put another file in place of the old one and an
        // earlier descriptor would still show the old file.
        const int turned = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(turned, 0);
        char type[4] = {}, creator[4] = {};
        EXPECT_EQ(FPlatformXattr::GetTypeCreator(turned, type, creator), codes);
        if (codes)
        {
            // The codes are four characters without a terminator, so the length has to be given.
            EXPECT_EQ(std::string(type, 4), "JPEG");
            EXPECT_EQ(std::string(creator, 4), "LMVN");
        }
        close(turned);
    }
    EXPECT_EQ(Names(folder), (std::set<std::string>{"a.jpg", "a.tif"}));
}

TEST_F(CJpegUtilFilesTest, ATurnThroughALinkTurnsItsTargetAndTheLinkStays)
{
    // Link and target lie in separate folders, so the lists at the end show in which of them a
    // file was made or left.
    const std::string links = Folder("links");
    const std::string targets = Folder("targets");
    lvtest::WriteFileBytes(targets + "/t.jpg", MakeJpeg({}));
    // A relative target is resolved from the folder of the link and not from the working
    // directory.
    ASSERT_EQ(symlink("../targets/t.jpg", (links + "/l.jpg").c_str()), 0);

    ASSERT_TRUE(CJpegUtil::rotateImage(1, links + "/l.jpg"));
    struct stat st{};
    // lstat looks at the link itself; stat would follow it and report a regular file even with the
    // link intact.
    ASSERT_EQ(lstat((links + "/l.jpg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    char target[64] = {};
    // readlink adds no terminator. The zeroed buffer and the size less one keep the text
    // terminated for the comparison.
    ASSERT_GT(readlink((links + "/l.jpg").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "../targets/t.jpg");
    EXPECT_EQ(DecodeJpeg(lvtest::ReadFileBytes(targets + "/t.jpg")).width, 48);
    EXPECT_EQ(Names(links), std::set<std::string>{"l.jpg"});
    EXPECT_EQ(Names(targets), std::set<std::string>{"t.jpg"});
}

TEST_F(CJpegUtilFilesTest, ATurnIntoAnotherFileLeavesTheSource)
{
    const std::string folder = Folder("two");
    const Bytes jpeg = MakeJpeg({});
    lvtest::WriteFileBytes(folder + "/src.jpg", jpeg);
    // The destination comes before the source in both this call and RotateTiffFile; swapping them
    // would write over the source.
    ASSERT_TRUE(CJpegUtil::DoLossLessRotate(1, folder + "/out.jpg", folder + "/src.jpg"));
    EXPECT_EQ(lvtest::ReadFileBytes(folder + "/src.jpg"), jpeg);
    // A quarter turn swaps the sides: the turned picture is 64 high here and 48 wide in the tests
    // above.
    EXPECT_EQ(DecodeJpeg(lvtest::ReadFileBytes(folder + "/out.jpg")).height, 64);

    const Bytes tiff = MakeTiffBytes(Native("scratch.tif"));
    lvtest::WriteFileBytes(folder + "/src.tif", tiff);
    ASSERT_TRUE(CJpegUtil::RotateTiffFile(0, folder + "/out.tif", folder + "/src.tif"));
    EXPECT_EQ(lvtest::ReadFileBytes(folder + "/src.tif"), tiff);
    // The source is 300 wide and 200 high, so a length of 300 shows that the sides were swapped.
    EXPECT_EQ(tifftest::DirectTiff(folder + "/out.tif").Long(TIFFTAG_IMAGELENGTH), 300);
    EXPECT_EQ(Names(folder), (std::set<std::string>{"src.jpg", "out.jpg", "src.tif", "out.tif"}));
}
