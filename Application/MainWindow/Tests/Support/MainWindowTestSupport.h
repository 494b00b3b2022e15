// Helpers of the main window's tests: clean user defaults, the stored
// defaults read back from disk, a fake main manager, and a controller whose
// hooks record that they were called.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FakeManager.h"
#include "FApplication.h"
#include "FMainQueue.h"
#include "FNotification.h"
#include "FPlatformFolders.h"
#include "FUserDefaults.h"
#include "ManagerFactory.h"
#include "MainWindowController.h"

namespace lvtest
{
// Runs the work handed to the main queue (a manual clock is not moved) until
// the controller's folder read has ended, the listing and every file's
// facts in; false when it did not end within `seconds`.
inline bool FinishFolderRead(const MainWindowController& controller, double seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        FMainQueue::RunFor(0);
        if (!controller.isReadingFolder())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Empties the user defaults, in memory and on disk.
inline void ClearDefaults()
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    for (const std::string& key : defaults.Keys())
        defaults.Remove(key);
    defaults.Synchronize();
}

// The defaults as another process would read them from disk.
inline std::u16string StoredText(const std::string& key)
{
    FUserDefaults disk(FPlatformFolders::Config() + "/LumiVane");
    return disk.GetText(key);
}
inline std::optional<FDefaultsValue> Stored(const std::string& key)
{
    FUserDefaults disk(FPlatformFolders::Config() + "/LumiVane");
    return disk.Get(key);
}

// The controller makes FakeManagers while it lives.
class FakeManagers
{
public:
    FakeManagers()
    {
        m_previous = MainManagerFactory::SetFactory(
            {[this] {
                 ++m_made;
                 return new FakeManager;
             },
             [this](FIPManager*& manager) {
                 ++m_destroyed;
                 delete manager;
                 manager = nullptr;
             },
             {}});
    }
    ~FakeManagers() { MainManagerFactory::SetFactory(std::move(m_previous)); }
    FakeManagers(const FakeManagers&) = delete;
    FakeManagers& operator=(const FakeManagers&) = delete;

    int made() const { return m_made; }
    int destroyed() const { return m_destroyed; }

private:
    MainManagerFactory::Factory m_previous;
    int m_made = 0;
    int m_destroyed = 0;
};

// Records the hooks it was called through, by name.
class RecordingController : public MainWindowController
{
public:
    std::vector<std::string> hooks;
    int cameraChecks = 0;

    void checkCamera() override { ++cameraChecks; }
    void handleSelectThumbnail(const FNotification&) override { hooks.push_back("handleSelectThumbnail"); }
    void handleUpdateThumbnailView(const FNotification&) override { hooks.push_back("handleUpdateThumbnailView"); }
    void handleImageButtonDown(const FNotification&) override { hooks.push_back("handleImageButtonDown"); }
    void handleFileRename(const FNotification&) override { hooks.push_back("handleFileRename"); }
    void handleFolderDelete(const FNotification&) override { hooks.push_back("handleFolderDelete"); }
    void setMark_fromSlideShow(const FNotification&) override { hooks.push_back("setMark_fromSlideShow"); }
    void handleCameraListUpdated(const FNotification&) override { hooks.push_back("handleCameraListUpdated"); }
    void handleImageSavingWillStart(const FNotification&) override { hooks.push_back("handleImageSavingWillStart"); }
    void imageSaveingComplete(const FNotification&) override { hooks.push_back("imageSaveingComplete"); }
    void handleFileCopiedFromDrive(const FNotification&) override { hooks.push_back("handleFileCopiedFromDrive"); }
    void handleDeleteInReviewSyncSameDir(const FNotification&) override
    {
        hooks.push_back("handleDeleteInReviewSyncSameDir");
    }
    void handleCloseReviewWindow(const FNotification&) override { hooks.push_back("handleCloseReviewWindow"); }
    void handleWorkspaceNotification(const FNotification&) override { hooks.push_back("handleWorkspaceNotification"); }
    void handleUpdatingControlsAfterMakingThumbnail(const FNotification&) override
    {
        hooks.push_back("handleUpdatingControlsAfterMakingThumbnail");
    }
    void openFileInNewWindow() override { hooks.push_back("openFileInNewWindow"); }
    void openFile(void*) override { hooks.push_back("openFile"); }
    void initSelect() override { hooks.push_back("initSelect"); }
    void UpdateFolderContents() override { hooks.push_back("UpdateFolderContents"); }
    // Records the call; the window is told of the selection as the real
    // one tells it.
    bool rebuildSelIndexesFromPaths(const std::vector<std::string>& paths) override
    {
        hooks.push_back("rebuildSelIndexesFromPaths " + (paths.empty() ? std::string() : paths.front()));
        announceSelection();
        return true;
    }
    void refreshImageInfoPanel() override { hooks.push_back("refreshImageInfoPanel"); }
    void ChangeThumbnailSize(void* sender) override
    {
        hooks.push_back(sender == static_cast<void*>(mDetailedTnButton) ? "ChangeThumbnailSize detailed"
                                                                         : "ChangeThumbnailSize slider");
    }
    void showImageInfoPanel() override { hooks.push_back("showImageInfoPanel"); }
    void checkNewVersion() override { hooks.push_back("checkNewVersion"); }
    void refreshThumbnailView(void*) override { hooks.push_back("refreshThumbnailView"); }
    void stopThumbnailThreads() override { hooks.push_back("stopThumbnailThreads"); }

    bool called(const std::string& hook) const
    {
        for (const std::string& h : hooks)
            if (h == hook)
                return true;
        return false;
    }
};

// Clean defaults before and a reset application after each test.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ClearDefaults(); }
    void TearDown() override
    {
        FApplication::Shared().reset();
        ClearDefaults();
    }
};
}
