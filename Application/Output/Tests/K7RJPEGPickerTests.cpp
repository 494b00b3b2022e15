// Taking the JPEG image a raw file carries out of it: raw files made by the
// fixture builder with image sections in a chosen order and JPEG streams
// written by the program's own writer, hostile offsets and lengths, and the
// picker's alert when nothing can be taken out.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FLocalizedString.h"
#include "FModalRun.h"
#include "K7RJPEGPicker.h"
#include "Support/EmbeddedJpegFixtures.h"
#include "AlertResponder.h"
#include "PipeWatchdog.h"
#include "TestFolders.h"

namespace k7r_jpeg_picker_tests
{
using Bytes = std::vector<uint8_t>;
using Builder = lvtest::K7RFixtureBuilder;

Bytes JpegStream(int width, int height, unsigned char shade)
{
    return lvtest::EmbeddedJpegStream(width, height, shade);
}
Builder::ImageSection Jpeg(const Bytes& stream)
{
    return lvtest::EmbeddedJpegSection(stream);
}
Builder::ImageSection Sensor()
{
    return lvtest::EmbeddedSensorSection();
}

// stat follows links, so this asks about a link's target. A path that cannot be examined counts as
// absent.
bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    lvtest::WriteFixtureBytes(path, bytes);
}

// The stream is encoded on first use and then shared, so a case's file and its expected output
// hold the same bytes. Shade 40 here against 220 in StreamB tells the two apart, which shows which
// section was copied out.
const Bytes& StreamA()
{
    static const Bytes stream = JpegStream(8, 8, 40);
    return stream;
}
const Bytes& StreamB()
{
    static const Bytes stream = JpegStream(8, 8, 220);
    return stream;
}

TEST(K7RJPEGPicker, FindsTheFirstJPEGSectionThatLiesInsideTheFile)
{
    struct Case
    {
        const char* name;
        std::function<Bytes()> file;
        // kK7RJpegNotFound means the directory was read but listed no usable JPEG;
        // kK7RJpegFileError means the file or its directory could not be used at all.
        int result;
        Bytes written;  // the output's bytes afterwards
    };
    const Case cases[] = {
        {"sensor data, then a JPEG: the JPEG",
         [] {
             Builder b;
             b.AddImage(Sensor());
             b.AddImage(Jpeg(StreamA()));
             return b.Build();
         },
         kK7RJpegWritten, StreamA()},
        {"two JPEGs: the first listed",
         [] {
             Builder b;
             b.AddImage(Jpeg(StreamB()));
             b.AddImage(Jpeg(StreamA()));
             return b.Build();
         },
         kK7RJpegWritten, StreamB()},
        {"no JPEG among the IMA2 entries; one listed under another type",
         [] {
             Builder b;
             b.AddImage(Sensor());
             b.AddImage(Builder::JpegImage(8, 8, StreamA()));
             return b.Build();
         },
         kK7RJpegNotFound, {}},
        {"a section length shorter than the image header",
         [] {
             Builder b;
             // AddImage returns the handle that OverrideEntry takes. Just the length in the
             // directory entry is replaced; the stream itself stays whole in the file, so the
             // refusal must come from the listed length.
             b.OverrideEntry(b.AddImage(Jpeg(StreamA())), {.offset = {}, .length = 20, .type = {}, .entryLength = {}});
             return b.Build();
         },
         kK7RJpegNotFound, {}},
        {"a section reaching past the end",
         [] {
             Builder b;
             // 0x100000 is 1 MiB, far more than a file holding one 8 x 8 JPEG, so the section's
             // end lies beyond the file although its start is sound.
             b.OverrideEntry(b.AddImage(Jpeg(StreamA())), {.offset = {}, .length = 0x100000, .type = {}, .entryLength = {}});
             return b.Build();
         },
         kK7RJpegNotFound, {}},
        {"an offset and length that wrap around 32 bits",
         [] {
             Builder b;
             // 0xFFFFFFF0 + 0x40 is 0x100000030, which cut to 32 bits becomes 0x30, a place well
             // inside the file. A bounds check on the 32-bit sum would let this entry through, so
             // the sum has to be wider or the check done by subtraction.
             b.OverrideEntry(b.AddImage(Jpeg(StreamA())), {.offset = 0xFFFFFFF0u, .length = 0x40, .type = {}, .entryLength = {}});
             return b.Build();
         },
         kK7RJpegNotFound, {}},
        {"a hostile entry passed over for a sound one behind it",
         [] {
             Builder b;
             // The bad entry holds StreamB and the sound one StreamA, so the expected bytes prove
             // that the search went on past the first JPEG entry instead of giving up.
             b.OverrideEntry(b.AddImage(Jpeg(StreamB())), {.offset = {}, .length = 0x7FFFFFF0u, .type = {}, .entryLength = {}});
             b.AddImage(Jpeg(StreamA()));
             return b.Build();
         },
         kK7RJpegWritten, StreamA()},
        {"a directory offset past the end",
         [] {
             Builder b;
             b.AddImage(Jpeg(StreamA()));
             // 0x40000000 is 1 GiB, far past the end of this small file. Without a directory there
             // are no sections to search, so the result is a file error and not "not found".
             b.DirectoryOffset(0x40000000u);
             return b.Build();
         },
         kK7RJpegFileError, {}},
        {"a directory offset inside the trailer",
         [] {
             Builder b;
             b.AddImage(Jpeg(StreamA()));
             // The first Build just measures the file. The second writes a directory offset two
             // bytes before the end, which lies inside the file but leaves no room for a
             // directory.
             const std::size_t size = b.Build().size();
             b.DirectoryOffset(size - 2);
             return b.Build();
         },
         kK7RJpegFileError, {}},
        {"no directory signature at the offset",
         [] {
             Builder b;
             b.AddImage(Jpeg(StreamA()));
             // Offset 0 is readable, being the start of the file, so a range check alone would
             // accept it; the signature has to be compared as well.
             b.DirectoryOffset(0);
             return b.Build();
         },
         kK7RJpegFileError, {}},
        {"a file cut inside its JPEG, its directory lost", [] {
             Builder b;
             b.AddImage(Jpeg(StreamA()));
             // The first Build reports where each block lies. The second cuts the file 40 bytes
             // after the start of the JPEG's block, and the directory behind it is lost with the
             // rest.
             Builder::FileMap map;
             b.Build(&map);
             b.TruncateAt(map.blockOffsets[0] + 40);
             return b.Build();
         },
         kK7RJpegFileError, {}},
        {"three bytes", [] { return Bytes{'S', 'E', 'C'}; }, kK7RJpegFileError, {}},
    };
    lvtest::TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string raw = folder / "in.K7R";
        const std::string out = folder / "out.jpg";
        WriteAll(raw, c.file());
        // An old output is emptied whatever the result.
        WriteAll(out, Bytes(100, 'x'));
        // The result record is global and outlives a call. Clearing it keeps one case's length
        // from satisfying the check in the next.
        k7rjpeg_gloval = {};
        EXPECT_EQ(K7R_Load_jpeg(raw.c_str(), out.c_str()), c.result);
        const std::string written = lvtest::ReadFile(out);
        // For the failing cases the expected content is empty, so this also shows that the hundred
        // old bytes are gone and that no partial picture was left behind.
        EXPECT_EQ(written, std::string(c.written.begin(), c.written.end()));
        if (c.result == kK7RJpegWritten)
        {
            EXPECT_EQ(k7rjpeg_gloval.length, c.written.size());
            // Byte for byte as another tool sees it, and a picture a JPEG
            // reader takes.
            const std::string expected = folder / "expected.jpg";
            WriteAll(expected, c.written);
            // std::system gives 0 when the command succeeds, so cmp and djpeg must both be
            // installed. The single quotes keep the folder's path in one piece for the shell.
            EXPECT_EQ(std::system(("cmp -s '" + expected + "' '" + out + "'").c_str()), 0);
            EXPECT_EQ(std::system(("djpeg '" + out + "' > /dev/null 2>&1").c_str()), 0);
        }
    }
}

TEST(K7RJPEGPicker, FilesThatCannotBeOpenedGiveTwoAndCreateNothingMore)
{
    lvtest::TempFolder folder;
    EXPECT_EQ(K7R_Load_jpeg((folder / "missing.K7R").c_str(), (folder / "a.jpg").c_str()), kK7RJpegFileError);
    EXPECT_FALSE(Exists(folder / "a.jpg")) << "the source opens first";
    Builder b;
    b.AddImage(Jpeg(StreamA()));
    WriteAll(folder / "in.K7R", b.Build());
    // The source is sound here, so the failure comes from the output, whose parent folders do not
    // exist. In the next check /dev/full opens normally but refuses the data with "no space left",
    // an error that buffered output may report as late as the flush or close.
    EXPECT_EQ(K7R_Load_jpeg((folder / "in.K7R").c_str(), (folder / "no/such/folder.jpg").c_str()), kK7RJpegFileError);
    // A write that fails while copying is no JPEG written.
    EXPECT_EQ(K7R_Load_jpeg((folder / "in.K7R").c_str(), "/dev/full"), kK7RJpegFileError);
    // A folder is no raw file.
    EXPECT_EQ(K7R_Load_jpeg(folder.Path().c_str(), (folder / "b.jpg").c_str()), kK7RJpegFileError);
    // For a folder as source the output's content is checked, not its absence as for the missing
    // file above.
    EXPECT_EQ(lvtest::ReadFile(folder / "b.jpg"), "");
    // Nor is a named pipe, picked itself or through a link: refused at once,
    // without waiting for a writer.
    ASSERT_EQ(mkfifo((folder / "pipe.K7R").c_str(), 0600), 0);
    // The link's relative target is resolved from the link's own folder, so it leads to the pipe
    // made just before.
    ASSERT_EQ(symlink("pipe.K7R", (folder / "link.K7R").c_str()), 0);
    for (const char* name : {"pipe.K7R", "link.K7R"})
    {
        SCOPED_TRACE(name);
        // Opening a pipe for reading normally blocks until a writer opens it, which would hang the
        // whole test run. The watchdog is set on the pipe itself in both rounds, since the link
        // ends there too.
        lvtest::PipeWatchdog watchdog({folder / "pipe.K7R"});
        EXPECT_EQ(K7R_Load_jpeg((folder / name).c_str(), (folder / "c.jpg").c_str()), kK7RJpegFileError);
        EXPECT_TRUE(watchdog.Done()) << "the picker waited on the pipe";
        EXPECT_FALSE(Exists(folder / "c.jpg")) << "the source opens first";
    }
}

TEST(K7RJPEGPicker, SaveJpegToFileWritesOrAlertsWithTheFilesName)
{
    lvtest::TempFolder folder;
    Builder good;
    // The sensor section comes first, so a successful save also shows that the picker passes over
    // it to the JPEG.
    good.AddImage(Sensor());
    good.AddImage(Jpeg(StreamA()));
    Builder none;
    none.AddImage(Sensor());
    struct Case
    {
        const char* name;
        std::string source;
        Bytes file;  // written at `source` unless empty
        bool saved;
        // The alert names the file by its last path component. The name with %d%s must appear
        // unchanged, which fails if it is ever used as a format string.
        std::u16string informative;
    };
    const Case cases[] = {
        {"a raw file with its JPEG", folder / "IMG_1.K7R", good.Build(), true, u""},
        {"no JPEG, a name holding %", folder / "IMG_%d%s.K7R", none.Build(), false, u"IMG_%d%s.K7R"},
        {"three bytes", folder / "short.K7R", Bytes{1, 2, 3}, false, u"short.K7R"},
        {"a camera path", "camera://0/DCIM/IMG_2.K7R", {}, false, u"IMG_2.K7R"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The camera path has no bytes to write and is not a place on disk, so the picker meets a
        // source it cannot open.
        if (!c.file.empty())
            WriteAll(c.source, c.file);
        // A fresh responder for each case starts the count at zero, and it has to be in place
        // before the save that may raise an alert.
        lvtest::AlertResponder alerts;
        const std::string out = folder / "out.jpg";
        std::unique_ptr<K7RJPEGPicker> picker = K7RJPEGPicker::jpegPickerWithFilePath(c.source);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->filePath(), c.source);
        EXPECT_EQ(picker->saveJpegToFile(out), c.saved);
        if (c.saved)
        {
            EXPECT_EQ(alerts.Count(), 0u);
            EXPECT_EQ(lvtest::ReadFile(out), std::string(StreamA().begin(), StreamA().end()));
            // The remaining checks are about the alert, and a successful save raises none.
            continue;
        }
        ASSERT_EQ(alerts.Count(), 1u);
        const FAlert::Request alert = alerts.Alerts()[0].request;
        EXPECT_EQ(alert.message, FLocalizedString::Get("FailToJPEGExporting"));
        EXPECT_EQ(alert.informative, c.informative);
        EXPECT_EQ(alert.buttons, std::vector<std::u16string>{FLocalizedString::Get("OK")});
        EXPECT_FALSE(alerts.Alerts()[0].sheet);
    }

    // The path can change; an empty one names no file.
    K7RJPEGPicker picker(folder / "IMG_%d%s.K7R");
    // IMG_1.K7R is still in the folder from the first case above. The picker was made with the
    // path of the file that has no JPEG, so success shows that the new path is the one read.
    picker.setFilePath(folder / "IMG_1.K7R");
    EXPECT_TRUE(picker.saveJpegToFile(folder / "again.jpg"));
    picker.setFilePath("");
    lvtest::AlertResponder alerts;
    // The empty path fails like a missing file: false is returned and one alert is raised, with no
    // crash or silent success.
    EXPECT_FALSE(picker.saveJpegToFile(folder / "none.jpg"));
    EXPECT_EQ(alerts.Count(), 1u);
}

TEST(K7RJPEGPicker, AFailureEndsTheModalRunInProgress)
{
    lvtest::TempFolder folder;
    lvtest::AlertResponder alerts;
    QDialog dialog;
    // It starts as true so that the later check for false also proves that the save ran inside the
    // dialog's loop.
    bool saved = true;
    // A zero timer fires once an event loop runs, which here is the one started by FModalRun::Run
    // below. The save therefore fails while the run is in progress.
    QTimer::singleShot(0, &dialog, [&] {
        saved = K7RJPEGPicker(folder / "missing.K7R").saveJpegToFile(folder / "out.jpg");
    });
    // Should the run not end, this ends it with an answer the test rejects.
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(7); });
    // 0 is the answer of a run stopped by the failed save. The fallback timer would end it with 7
    // after ten seconds, so a picker that leaves the run open fails the test rather than hanging
    // it.
    EXPECT_EQ(FModalRun::Run(dialog), 0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(alerts.Count(), 1u);
    // Without a run in progress it does nothing.
    FModalRun::StopModal();
}

TEST(K7RJPEGPicker, TheFactoryMakesThePickersAndCanBeRestored)
{
    // The subclass takes over the base constructors, so the factory can build it from a path, and
    // its type is what dynamic_cast looks for below.
    struct Marked : K7RJPEGPicker
    {
        using K7RJPEGPicker::K7RJPEGPicker;
        bool saveJpegToFile(const std::string&) override { return true; }
    };
    // The added "!" shows that the path passes through the installed factory and that the picker
    // keeps what the factory gave it.
    K7RJPEGPicker::Factory previous =
        K7RJPEGPicker::SetFactory([](const std::string& path) { return std::make_unique<Marked>(path + "!"); });
    std::unique_ptr<K7RJPEGPicker> made = K7RJPEGPicker::jpegPickerWithFilePath("/a.K7R");
    EXPECT_NE(dynamic_cast<Marked*>(made.get()), nullptr);
    EXPECT_EQ(made->filePath(), "/a.K7R!");
    // The factory is shared by later callers, so it is put back before the last checks, which then
    // expect the plain picker and the path without the mark.
    K7RJPEGPicker::SetFactory(std::move(previous));
    made = K7RJPEGPicker::jpegPickerWithFilePath("/a.K7R");
    EXPECT_EQ(dynamic_cast<Marked*>(made.get()), nullptr);
    EXPECT_EQ(made->filePath(), "/a.K7R");
}
}
