// The folder reader: which files of a folder are pictures, what a read hands
// the main thread and in which order, what it leaves alone, and a read that
// a newer one replaces. (Named Concurrency: the reader's thread reads while
// the test's thread, the main thread here, takes what it posts.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FMainQueue.h"
#include "FolderReader.h"
#include "TestFolders.h"
#include "Support/FileTestSupport.h"
#include "Support/JPEGTestSupport.h"

namespace
{
void WriteJpeg(const std::string& path)
{
    // The 32 x 24 size is what the facts of a readable file are checked against below.
    lvtest::WriteFileBytes(path, lvtest::EncodeDirect(lvtest::GradientRGB(32, 24), 32, 24, 3, 2 /* JCS_RGB */, 85));
}

// What a read handed over, in order.
struct Received
{
    // One entry for each handler call, with the tag of its read in front, so that two reads
    // sharing one record can be told apart.
    std::vector<std::string> events;
    std::vector<FolderReader::Listing> listings;
    std::vector<FolderReader::Facts> facts;
    bool done = false;

    // The handlers hold a pointer to this object, so it has to stay in place for as long as the
    // main queue may still run them.
    FolderReader::Handlers Handlers(const std::string& tag = "")
    {
        return {[this, tag](FolderReader::Listing& listing) {
                    events.push_back(tag + "listed");
                    listings.push_back(listing);
                },
                [this, tag](std::vector<FolderReader::Facts>& batch) {
                    // One event stands for a whole batch, while the facts of all batches are
                    // joined in one list. Tests can therefore count files but not rely on the
                    // number of "facts" events.
                    events.push_back(tag + "facts");
                    for (FolderReader::Facts& f : batch)
                        facts.push_back(f);
                },
                [this, tag] {
                    events.push_back(tag + "done");
                    done = true;
                }};
    }
    // Null when the read handed over nothing for the path. The pointer leads into the vector and
    // is good only until more facts are added.
    const FolderReader::Facts* FactsOf(const std::string& path) const
    {
        for (const FolderReader::Facts& f : facts)
            if (f.path == path)
                return &f;
        return nullptr;
    }
};

// Turns the main queue until `reader` has ended its read (at most 20 s).
bool RunUntilRead(const FolderReader& reader)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Handlers run only inside RunFor, on this thread, so waiting without turning the queue would
    // never see the read end. A false result means the time ran out.
    while (reader.IsReading() && std::chrono::steady_clock::now() < deadline)
        FMainQueue::RunFor(0.005);
    return !reader.IsReading();
}

TEST(FolderReaderConcurrency, AListingHoldsThePictureFilesByNameWithTheirStatus)
{
    lvtest::TempFolder folder;
    WriteJpeg(folder / "b.jpg");
    WriteJpeg(folder / "a.JPG");
    WriteJpeg(folder / "c.Jpg");
    // A hidden file and, below, a folder with a picture's extension must both stay out of the
    // listing.
    WriteJpeg(folder / ".d.jpg");
    ASSERT_EQ(mkdir((folder / "e.jpg").c_str(), 0755), 0);
    std::ofstream(folder / "notes.txt") << "no picture";
    // A listing goes by name and status and does not look inside: these nine bytes are no raw file
    // and the TIFF is empty, yet both are listed.
    std::ofstream(folder / "raw.K7R") << "any bytes";
    std::ofstream(folder / "tiff.tif").flush();
    WriteJpeg(folder / "locked.jpeg");
    ASSERT_EQ(chmod((folder / "locked.jpeg").c_str(), 0444), 0);
    lvtest::TempFolder elsewhere;
    WriteJpeg(elsewhere / "target.jpg");
    // A link to an existing picture is listed under its own name; the one whose target does not
    // exist is left out.
    ASSERT_EQ(symlink((elsewhere / "target.jpg").c_str(), (folder / "link.jpg").c_str()), 0);
    ASSERT_EQ(symlink((elsewhere / "gone.jpg").c_str(), (folder / "dangling.jpg").c_str()), 0);

    const FolderReader::Listing listing = FolderReader::List(folder.Path());
    EXPECT_TRUE(listing.opened);
    std::vector<std::string> names;
    for (const FolderReader::File& file : listing.files)
    {
        names.push_back(file.name);
        EXPECT_EQ(file.path, folder / file.name);
        struct stat info{};
        // stat follows links, so the stamp expected for link.jpg is that of its target.
        ASSERT_EQ(stat(file.path.c_str(), &info), 0);
        EXPECT_EQ(file.stamp, FolderReader::StampOf(info)) << file.name;
        EXPECT_EQ(file.locked, file.name == "locked.jpeg") << file.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.JPG", "b.jpg", "link.jpg", "locked.jpeg", "raw.K7R", "tiff.tif"}));
    // Index 4 is raw.K7R in the sorted names, with the nine bytes of "any bytes".
    EXPECT_EQ(listing.files[4].stamp.size, 9u);

    // A folder that cannot be opened is told from one without pictures by this flag.
    EXPECT_FALSE(FolderReader::List(folder / "missing").opened);
    EXPECT_FALSE(FolderReader::List("").opened);
}

TEST(FolderReaderConcurrency, AReadHandsTheListingThenTheFactsThenItsEnd)
{
    lvtest::TempFolder folder;
    for (int i = 0; i < 12; ++i)
        WriteJpeg(folder / ("IMG_" + std::to_string(10 + i) + ".jpg"));
    std::ofstream(folder / "broken.k7r") << "not a raw file at all";
    std::ofstream(folder / "empty.jpg").flush();

    FolderReader reader;
    Received got;
    // With no stamps given, no file counts as known and the read has to look at them all.
    reader.Read(folder.Path(), {}, got.Handlers());
    EXPECT_TRUE(reader.IsReading());
    EXPECT_TRUE(got.events.empty()) << "handlers run only on the main thread's turn";
    ASSERT_TRUE(RunUntilRead(reader));

    // The listing, at least one batch and the end; how many batches there are is left open.
    ASSERT_GE(got.events.size(), 3u);
    EXPECT_EQ(got.events.front(), "listed");
    EXPECT_EQ(got.events.back(), "done");
    ASSERT_EQ(got.listings.size(), 1u);
    EXPECT_EQ(got.listings[0].files.size(), 14u);
    // Every file but the empty one has its facts, once.
    EXPECT_EQ(got.facts.size(), 13u);
    EXPECT_EQ(got.FactsOf(folder / "empty.jpg"), nullptr);
    const FolderReader::Facts* good = got.FactsOf(folder / "IMG_10.jpg");
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->readable);
    EXPECT_EQ(good->columns, 32u);
    EXPECT_EQ(good->rows, 24u);
    // A file that has content but cannot be understood does get facts, marked unreadable and with
    // an error code, whereas the empty file gets none.
    const FolderReader::Facts* broken = got.FactsOf(folder / "broken.k7r");
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->readable);
    EXPECT_NE(broken->error, 0);

    // Files known with their stamp are not read again; a changed one is.
    FolderReader::FileStamps known;
    for (const FolderReader::Facts& f : got.facts)
        known[f.path] = f.stamp;
    // The rewritten picture has the same bytes and so the same size as before; the pause lets its
    // file time differ, so that its stamp does too.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    WriteJpeg(folder / "IMG_11.jpg");
    WriteJpeg(folder / "new.jpg");
    Received again;
    reader.Read(folder.Path(), known, again.Handlers());
    ASSERT_TRUE(RunUntilRead(reader));
    std::vector<std::string> read;
    for (const FolderReader::Facts& f : again.facts)
        read.push_back(f.path);
    // The unchanged pictures and the broken file, all known by their stamps, are skipped, and the
    // empty one again yields nothing. What is read comes in name order.
    EXPECT_EQ(read, (std::vector<std::string>{folder / "IMG_11.jpg", folder / "new.jpg"}));
}

TEST(FolderReaderConcurrency, ANewerReadOrCancelSilencesTheOlderOne)
{
    lvtest::TempFolder first;
    lvtest::TempFolder second;
    // Enough files that the first read is likely to be still at work when the second one replaces
    // it.
    for (int i = 0; i < 60; ++i)
        WriteJpeg(first / ("A_" + std::to_string(i) + ".jpg"));
    WriteJpeg(second / "B.jpg");

    FolderReader reader;
    Received got;
    reader.Read(first.Path(), {}, got.Handlers("first "));
    // Let the first read get going, then replace it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The main queue has not been turned since the first read began, so whatever that read has
    // posted is still waiting. It must be dropped there too, not just no longer produced.
    reader.Read(second.Path(), {}, got.Handlers("second "));
    ASSERT_TRUE(RunUntilRead(reader));
    for (const std::string& event : got.events)
        EXPECT_EQ(event.rfind("second ", 0), 0u) << event;
    EXPECT_EQ(got.events.back(), "second done");
    ASSERT_EQ(got.facts.size(), 1u);
    EXPECT_EQ(got.facts[0].path, second / "B.jpg");

    // A cancelled read tells nothing more and ends at once.
    Received cancelled;
    reader.Read(first.Path(), {}, cancelled.Handlers());
    reader.Cancel();
    EXPECT_FALSE(reader.IsReading());
    // Turns the queue after the cancel, so that anything still waiting in it would show up in the
    // record.
    FMainQueue::RunFor(0.2);
    EXPECT_TRUE(cancelled.events.empty());

    // A reader destroyed while it reads ends its thread.
    {
        FolderReader leaving;
        Received dropped;
        leaving.Read(first.Path(), {}, dropped.Handlers());
        // Long enough for the thread to start, so that leaving the block destroys a reader at
        // work.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FMainQueue::RunFor(0.05);
}
}
