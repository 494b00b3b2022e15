// The folder the grid shows, live: read off the main thread, and kept in
// step with what another program does in it (pictures added, removed,
// renamed, written slowly), and left for its nearest parent when it goes.
#include <QLabel>

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DefaultsKeys.h"
#include "FMainQueue.h"
#include "FPlatformPath.h"
#include "FQtText.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "Preferences.h"
#include "ThumbnailItemTexts.h"
#include "ThumbnailView.h"
#include "Support/FileTestSupport.h"
#include "Support/JPEGTestSupport.h"
#include "Support/MainWindowTestSupport.h"
#include "TestFolders.h"

namespace
{
// Turns the main queue until `done` answers true; false after `seconds`.
bool TurnUntil(const std::function<bool()>& done, double seconds = 5)
{
    // The steady clock is used so that a change of the system time can neither shorten nor stretch
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        // The time is looked at only after `done` has answered false, so the condition is tried at
        // least once even when `seconds` is 0.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The queue has to be turned here because the test itself occupies the main thread; the
        // short sleep after it leaves the processor to the threads that read the folder.
        FMainQueue::RunFor(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A real picture of 32 x 24 pixels, small enough to write often. The tests look for the width 32
// again in the grid's items, so a change of size here must be carried over to them.
std::string JpegBytes()
{
    const lvtest::Bytes bytes = lvtest::EncodeDirect(lvtest::GradientRGB(32, 24), 32, 24, 3, 2 /* JCS_RGB */, 85);
    return std::string(bytes.begin(), bytes.end());
}

// The folder is declared before the controller, so the controller is destroyed first and its
// folder still exists while it shuts down.
class LiveFolderTest : public lvtest::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        m_controller.window();
    }
    void TearDown() override
    {
        // The preference names a temporary folder that goes with the fixture; left in place, it
        // would be the start folder of the next test.
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        MainWindowTest::TearDown();
    }
    // Chooses the folder through the preference that MakeSelectFolderImageArray reads, then waits
    // for the read to end. The ASSERT leaves only this helper, so a test that calls it goes on
    // even when the read did not finish.
    void Show(const std::string& folder)
    {
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));
        m_controller.MakeSelectFolderImageArray();
        ASSERT_TRUE(lvtest::FinishFolderRead(m_controller));
    }
    // The names are sorted, so a comparison does not depend on the grid's own sort order, and the
    // lists given to Shows must be sorted too. A grid without an array gives an empty list, just
    // like a grid without pictures.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (const auto items = m_controller.mThumbnailView->mThumbnailArray())
            for (const auto& item : *items)
                names.push_back(FPlatformPath::LastComponent(item->mFilePath()));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Returns the shared item itself, not a copy, so that two answers can be compared for
    // identity. Whoever holds the answer also keeps the item alive, and a new item cannot turn up
    // at the old one's address.
    std::shared_ptr<NSThumbnailItem> Find(const std::string& name) const
    {
        if (const auto items = m_controller.mThumbnailView->mThumbnailArray())
            for (const auto& item : *items)
                if (FPlatformPath::LastComponent(item->mFilePath()) == name)
                    return item;
        return nullptr;
    }
    bool Shows(const std::vector<std::string>& names) { return Names() == names; }
    std::u16string Summary() const { return m_controller.mFolderText->text().toStdU16String(); }

    lvtest::TempFolder m_folder;
    MainWindowController m_controller;
};

TEST_F(LiveFolderTest, WhatAnotherProgramDoesInTheShownFolderReachesTheGrid)
{
    const std::string jpeg = JpegBytes();
    ASSERT_TRUE(lvtest::WriteFile(m_folder / "a.jpg", jpeg));
    ASSERT_TRUE(lvtest::WriteFile(m_folder / "b.jpg", jpeg));
    // Show is not used here because it waits for the read, and the state between its start and its
    // end is what the next checks look at.
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(m_folder.Path())));
    m_controller.MakeSelectFolderImageArray();
    // The folder is read off the main thread: nothing of it is in yet.
    EXPECT_TRUE(m_controller.isReadingFolder());
    EXPECT_TRUE(Names().empty());
    ASSERT_TRUE(lvtest::FinishFolderRead(m_controller));
    ASSERT_EQ(Names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(m_controller.watchedFolders(), std::vector<std::string>{m_folder.Path()});
    ASSERT_TRUE(m_controller.rebuildSelIndexesFromPaths({m_folder / "a.jpg"}));
    const auto a = Find("a.jpg");

    // A picture copied in.
    ASSERT_TRUE(lvtest::WriteFile(m_folder / "c.jpg", jpeg));
    ASSERT_TRUE(TurnUntil([&] { return Shows({"a.jpg", "b.jpg", "c.jpg"}); })) << testing::PrintToString(Names());
    // The wait above ends as soon as the name is in the grid; the read is finished before the
    // item's width and file size are checked.
    ASSERT_TRUE(lvtest::FinishFolderRead(m_controller));
    EXPECT_EQ(Find("c.jpg")->getOrgImgWidth(), 32u) << "its facts are read";
    EXPECT_EQ(Find("c.jpg")->mFileSize(), jpeg.size());
    EXPECT_EQ(Find("a.jpg"), a) << "an unchanged file keeps its item";
    EXPECT_EQ(m_controller.selectedFiles(), std::vector<std::string>{m_folder / "a.jpg"}) << "and its selection";
    EXPECT_EQ(Summary(), FolderSummaryText(3, 3 * jpeg.size()));

    // A picture removed, and one renamed.
    ASSERT_EQ(unlink((m_folder / "b.jpg").c_str()), 0);
    ASSERT_TRUE(TurnUntil([&] { return Shows({"a.jpg", "c.jpg"}); })) << testing::PrintToString(Names());
    // The file is renamed in one step, so the wait ends only when the old name has left the grid
    // and the new one has come in.
    ASSERT_EQ(rename((m_folder / "c.jpg").c_str(), (m_folder / "d.jpg").c_str()), 0);
    ASSERT_TRUE(TurnUntil([&] { return Shows({"a.jpg", "d.jpg"}); })) << testing::PrintToString(Names());

    // Other names of the folder are not the grid's business.
    ASSERT_EQ(mkdir((m_folder / "sub.jpg").c_str(), 0755), 0);
    ASSERT_TRUE(lvtest::WriteFile(m_folder / "notes.txt", "text"));
    // Nothing is expected to change, so there is no condition to wait for. A fixed time passes
    // instead, to let the change be noticed before the names are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(lvtest::FinishFolderRead(m_controller));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.jpg", "d.jpg"}));
}

// A picture still being written shows once it is complete: an empty file
// and one that cannot be read yet stay out, and a file read before its end
// was written is read again when it changes.
TEST_F(LiveFolderTest, APictureBeingWrittenShowsOnceComplete)
{
    const std::string jpeg = JpegBytes();
    Show(m_folder.Path());
    struct Case
    {
        const char* name;
        std::size_t written;
        bool shownBefore;
    };
    // The three stages are no bytes at all, 40 bytes from the start, and everything but the last
    // 16 bytes. Only the last has enough of the picture to be shown before it is complete.
    const Case cases[] = {{"empty.jpg", 0, false}, {"start.jpg", 40, false}, {"cut.jpg", jpeg.size() - 16, true}};
    std::vector<std::string> complete;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(lvtest::WriteFile(m_folder / c.name, jpeg.substr(0, c.written)));
        std::shared_ptr<NSThumbnailItem> before;
        if (c.shownBefore)
        {
            ASSERT_TRUE(TurnUntil([&] { return Find(c.name) != nullptr; }));
            before = Find(c.name);
        }
        else
        {
            // Waiting for the name to be absent would succeed at once, before the file was even
            // noticed. The tool tip naming it proves that it was looked at and left out.
            ASSERT_TRUE(TurnUntil([&] {
                return m_controller.mFolderText->toolTip().toStdU16String().find(FPlatformPath::DecodeName(c.name)) !=
                       std::u16string::npos;
            })) << "left out and named";
            EXPECT_EQ(Find(c.name), nullptr);
        }
        ASSERT_TRUE(lvtest::FinishFolderRead(m_controller));

        ASSERT_TRUE(lvtest::WriteFile(m_folder / c.name, jpeg));
        // For the first two cases `before` is null and any item will do. For cut.jpg the old item
        // is already in the grid, so only a different item shows that the file was read again.
        ASSERT_TRUE(TurnUntil([&] { return Find(c.name) != nullptr && Find(c.name) != before; }));
        ASSERT_TRUE(lvtest::FinishFolderRead(m_controller));
        EXPECT_EQ(Find(c.name)->mFileSize(), jpeg.size());
        EXPECT_EQ(Find(c.name)->getOrgImgWidth(), 32u) << "the complete file's facts";
        // The cases share one folder, so the complete files add up: after the last one the sorted
        // list is cut.jpg, empty.jpg, start.jpg.
        complete.push_back(c.name);
        std::sort(complete.begin(), complete.end());
        EXPECT_EQ(Names(), complete);
    }
    EXPECT_TRUE(m_controller.mFolderText->toolTip().isEmpty());
}

TEST_F(LiveFolderTest, AShownFolderThatGoesTakesTheGridToItsNearestParentWithAWord)
{
    const std::string jpeg = JpegBytes();
    const std::string trip = m_folder / "Trip";
    const std::string day = trip + "/Day 1";
    ASSERT_EQ(mkdir(trip.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(day.c_str(), 0755), 0);
    ASSERT_TRUE(lvtest::WriteFile(day + "/a.jpg", jpeg));
    // This picture lies only in the top folder, so seeing it in the grid tells that the grid has
    // arrived there.
    ASSERT_TRUE(lvtest::WriteFile(m_folder / "top.jpg", jpeg));
    Show(day);
    ASSERT_EQ(Names(), std::vector<std::string>{"a.jpg"});

    // Trip goes with Day 1 in it: the grid shows the folder above both.
    ASSERT_EQ(unlink((day + "/a.jpg").c_str()), 0);
    ASSERT_EQ(rmdir(day.c_str()), 0);
    ASSERT_EQ(rmdir(trip.c_str()), 0);
    ASSERT_TRUE(TurnUntil([&] { return Shows({"top.jpg"}); })) << testing::PrintToString(Names());
    ASSERT_TRUE(lvtest::FinishFolderRead(m_controller));
    // The stored choice must move along with the grid, or the next read would start from the
    // folder that is gone.
    const auto current = Preferences::getPreferenceByKey(kPref_CurrentDir);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(std::get<std::u16string>(*current), FPlatformPath::DecodeName(m_folder.Path()));
    EXPECT_EQ(m_controller.thumbnailParentPath(), m_folder.Path());
    EXPECT_EQ(m_controller.watchedFolders(), std::vector<std::string>{m_folder.Path()});
    // The word names the folder that was shown, Day 1, and the one the grid ended in. Trip, which
    // was skipped on the way up, is not mentioned.
    const QString word = FQtText::Localized("FolderWentAway")
                             .arg("Day 1")
                             .arg(QString::fromStdString(FPlatformPath::LastComponent(m_folder.Path())));
    EXPECT_EQ(m_controller.mSelectedThumbInfo->text(), word);

    // A folder chosen afterwards has no word; a chosen folder that is gone
    // leads to its parent the same way.
    m_controller.UpdateFolderContents();
    ASSERT_TRUE(lvtest::FinishFolderRead(m_controller));
    EXPECT_TRUE(m_controller.mSelectedThumbInfo->text().isEmpty());
    // Day 1 and Trip are both still missing, so this choice climbs two levels again and must end
    // with the same word as before.
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(day)));
    m_controller.MakeSelectFolderImageArray();
    ASSERT_TRUE(lvtest::FinishFolderRead(m_controller));
    EXPECT_EQ(m_controller.thumbnailParentPath(), m_folder.Path());
    EXPECT_EQ(m_controller.mSelectedThumbInfo->text(), word);
}
}
