// The main window's part in the automatic launch of the helper program: the
// stored state applied at start-up, the sheet that changes it, and the
// new-version check made at start-up and started once launching finished.
#include <QAbstractButton>
#include <QDialog>
#include <QHostAddress>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AutoLaunchPreferences.h"
#include "CheckNewVersionURL.h"
#include "FAlert.h"
#include "FFileSpace.h"
#include "FLocalizedString.h"
#include "FPlatformAutostart.h"
#include "FPlatformFileOps.h"
#include "FPlatformFolders.h"
#include "FPlatformProcess.h"
#include "FUserDefaults.h"
#include "HelperControl.h"
#include "LoginWindowItem.h"
#include "SCDiskPosix.h"
#include "Support/MainWindowTestSupport.h"
#include "AutoLaunchTestSupport.h"
#include "Support/WidgetTestSupport.h"
#include "AlertResponder.h"
#include "ManualClock.h"
#include "TestFolders.h"

namespace main_window_auto_launch_tests
{
using lvtest::RecordingController;

// The program seems to run from a private install tree whose helper is the
// dummy (or missing); the preference folder and the login items start empty.
class MainWindowAutoLaunch : public lvtest::MainWindowTest
{
protected:
    // The base set-up comes first, then the disk storage class, the emptied folders and the
    // install tree. No helper is placed here, so a test that needs one calls InstallHelper()
    // before it makes the window.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The preference file is reached through the file space.
        FUnicodeStr path;
        if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), path) == nullptr)
            RegisterStorageClassDisk();
        lvtest::RemovePrivateFolders();
        ASSERT_TRUE(FPlatformFolders::MakeFolders(m_tree / "bin", 0755));
        ASSERT_TRUE(FPlatformFolders::MakeFolders(m_tree / "libexec/lumivane", 0755));
        // Only the path is set; no program is put there. The login item is later expected to name
        // m_helper, which lies at ../libexec/lumivane seen from this bin folder.
        SetLVOwnExecutableForTesting(m_tree / "bin/LumiVane");
        m_helper = m_tree / "libexec/lumivane/LumiVaneHelper";
    }
    void TearDown() override
    {
        // Real processes can outlive the controller that started them, so whatever still runs from
        // the tree is stopped before the tree goes with the fixture.
        FPlatformProcess::StopProcesses(m_helper, 0);
        // The path is program-wide, so it is moved to a folder that is not made here, and code
        // that runs later does not reach the copied helper through it.
        SetLVOwnExecutableForTesting(m_tree.Path() + "/none/bin/LumiVane");
        FUserDefaults::Standard().Remove("NewVersionCheckURL");
        lvtest::RemovePrivateFolders();
        MainWindowTest::TearDown();
    }

    // The copy gets the file name that m_helper ends in, since processes are looked for by that
    // path. A failed ASSERT leaves only this function, and the test that called it goes on.
    void InstallHelper()
    {
        ASSERT_EQ(FPlatformFileOps::CopyFile(LVTEST_DUMMY_HELPER, m_tree / "libexec/lumivane", "LumiVaneHelper"), 0);
    }
    void StoreState(bool enabled)
    {
        ASSERT_TRUE(FPlatformFolders::MakeFolders(lvtest::TorvaFolder(), 0700));
        ASSERT_TRUE(SetEnableStatePref(enabled));
    }
    // The helpers running from the tree, waiting up to 10 s for one.
    std::vector<pid_t> WaitForHelpers()
    {
        // 2000 rounds of 5 ms make the 10 s. This is real time, not the manual clock's, because
        // the helper is a real process. The first non-empty answer ends the wait.
        for (int i = 0; i < 2000; ++i)
        {
            const std::vector<pid_t> found = FPlatformProcess::FindProcesses(m_helper);
            if (!found.empty())
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }
    // A missing entry gives an empty string, so one comparison checks both whether the entry
    // exists and what it starts.
    std::string EntryProgram()
    {
        FPlatformAutostart::Entry entry;
        return FPlatformAutostart::Find("LumiVaneHelper", entry) ? entry.program : std::string();
    }

    lvtest::TempFolder m_tree;
    std::string m_helper;
};

TEST_F(MainWindowAutoLaunch, StartUpAppliesTheStoredState)
{
    InstallHelper();
    // The README's way to start with it off: its line written by hand,
    // as plain UTF-8 text, before the first start.
    const std::string readme = "<AUTO_LAUNCH_PREFS State=\"False\" />";
    struct Case
    {
        const char* name;
        int stored;  // -1: no file, -2: `typed` written as it is
        bool enabled;
        std::string typed;
    };
    // Each round is a whole start with its own controller. With no file the state counts as on.
    // The lines typed by hand differ in their bytes, yet each must end as the same
    // StateFile(false), because the start writes the state back in the program's own form.
    for (const Case& c : {Case{"no file", -1, true, {}}, Case{"on", 1, true, {}}, Case{"off", 0, false, {}},
                          Case{"the README's line", -2, false, readme},
                          Case{"the README's line and a line feed", -2, false, readme + "\n"},
                          Case{"the README's line in UTF-8 with its mark", -2, false, "\xEF\xBB\xBF" + readme + "\r\n"}})
    {
        SCOPED_TRACE(c.name);
        lvtest::TempFolder::Remove(lvtest::TorvaFolder());
        if (c.stored >= 0)
            StoreState(c.stored == 1);
        if (c.stored == -2)
        {
            ASSERT_TRUE(FPlatformFolders::MakeFolders(lvtest::TorvaFolder(), 0700));
            ASSERT_TRUE(lvtest::WriteFile(lvtest::PrefFilePath(), c.typed));
        }
        // The clock, responder and managers are made before the controller, so they are there when
        // it starts its timers and are destroyed after it.
        lvtest::ManualClock clock;
        lvtest::AlertResponder responder;
        lvtest::FakeManagers managers;
        RecordingController controller;
        controller.window();

        EXPECT_EQ(lvtest::ReadFile(lvtest::PrefFilePath()), lvtest::StateFile(c.enabled)) << "the folder is made first, then written";
        EXPECT_EQ(EntryProgram(), c.enabled ? m_helper : std::string());
        EXPECT_FALSE(controller.isExistsHelperProcess()) << "started only after a second";
        // The start waits for the manual clock, so nothing runs until it has moved a full second.
        // When the state is off, the same second must pass without a helper.
        clock.Advance(1.0);
        if (c.enabled)
            EXPECT_EQ(WaitForHelpers().size(), 1u);
        else
            EXPECT_FALSE(controller.isExistsHelperProcess());
        EXPECT_EQ(responder.Count(), 0u);
        // Without this the helper of the "on" round would still run when the "off" round checks
        // that there is none.
        controller.killAllHelper();
        EXPECT_FALSE(controller.isExistsHelperProcess());
    }
}

// InstallHelper() is not called, so m_helper names nothing. The 3 s go well past the one second
// after which a helper would be started. The default state is still written as on, but no login
// item is made.
TEST_F(MainWindowAutoLaunch, AStartWithoutAnInstalledHelperKeepsTheStateAndShowsNothing)
{
    lvtest::ManualClock clock;
    lvtest::AlertResponder responder;
    lvtest::FakeManagers managers;
    RecordingController controller;
    controller.window();
    clock.Advance(3.0);
    EXPECT_EQ(lvtest::ReadFile(lvtest::PrefFilePath()), lvtest::StateFile(true));
    EXPECT_FALSE(lvtest::Exists(lvtest::HelperEntryPath()));
    EXPECT_EQ(responder.Count(), 0u) << "no error for a helper that is not there";
}

// The sheet opens with the stored state; confirming applies the box's state
// to the file, the login item and the helper; Cancel changes nothing.
TEST_F(MainWindowAutoLaunch, TheSheetShowsAndChangesTheState)
{
    InstallHelper();
    StoreState(false);
    lvtest::ManualClock clock;
    lvtest::AlertResponder responder;
    lvtest::FakeManagers managers;
    RecordingController controller;
    controller.window();

    struct Step
    {
        const char* name;
        bool check;    // the box as the user leaves it
        bool confirm;  // OK, else Cancel
        bool stored;   // the state afterwards
    };
    bool shown = true;      // what the box showed when the sheet opened
    bool storedBefore = false;
    // Every step leaves the box opposite to the stored state, so a Cancel that wrote anyway would
    // show: "cancelled off" unchecks the box while True is stored, and True has to remain.
    const Step steps[] = {
        {"on", true, true, true},
        {"cancelled off", false, false, true},
        {"off", false, true, false},
        {"cancelled on", true, false, false},
        {"on again", true, true, true},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        const std::vector<pid_t> before = FPlatformProcess::FindProcesses(m_helper);
        QDialog* seen = nullptr;
        // The responder must be in place before setAutoLaunch(), which is expected to return only
        // once the sheet has been answered.
        lvtest::ModalResponder answer([&](QDialog& sheet) {
            seen = &sheet;
            EXPECT_EQ(sheet.parentWidget(), controller.mWindow);
            EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
            shown = controller._activeAutoLaunchCheckBox->isChecked();
            controller._activeAutoLaunchCheckBox->setChecked(step.check);
            if (step.confirm)
                controller._activeAutoLaunchBt->click();
            else
                sheet.reject();
            return sheet.result();
        });
        controller.setAutoLaunch(nullptr);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(shown, storedBefore) << "the box showed the state stored before";
        storedBefore = step.stored;
        EXPECT_EQ(controller._setAutoLaunchSheet, nullptr) << "the sheet went";
        EXPECT_EQ(lvtest::ReadFile(lvtest::PrefFilePath()), lvtest::StateFile(step.stored));
        EXPECT_EQ(EntryProgram(), step.stored ? m_helper : std::string());
        clock.Advance(1.0);
        const std::vector<pid_t> after = FPlatformProcess::FindProcesses(m_helper);
        if (!step.confirm)
            EXPECT_EQ(after, before) << "Cancel leaves the helper alone";
        else if (step.stored)
        {
            const std::vector<pid_t> running = WaitForHelpers();
            ASSERT_EQ(running.size(), 1u);
            EXPECT_TRUE(before.empty() || running != before) << "the helper is started afresh";
        }
        else
            EXPECT_TRUE(after.empty());
    }
    EXPECT_EQ(responder.Count(), 0u);
}

// The state is written after the window was made, so the box can be right only if the sheet takes
// the state afresh each time it opens. Starting shown at the opposite value makes the check fail
// if the sheet never opens.
TEST_F(MainWindowAutoLaunch, TheSheetBoxFollowsTheStoredState)
{
    lvtest::ManualClock clock;
    lvtest::FakeManagers managers;
    RecordingController controller;
    controller.window();
    for (const bool stored : {false, true})
    {
        StoreState(stored);
        bool shown = !stored;
        lvtest::ModalResponder answer([&](QDialog& sheet) {
            shown = controller._activeAutoLaunchCheckBox->isChecked();
            sheet.reject();
            return sheet.result();
        });
        controller.setAutoLaunch(nullptr);
        EXPECT_EQ(shown, stored);
        EXPECT_EQ(lvtest::ReadFile(lvtest::PrefFilePath()), lvtest::StateFile(stored)) << "closing the sheet writes nothing";
    }
}

TEST_F(MainWindowAutoLaunch, TheNewVersionCheckIsMadeAtStartAndAsksOnceLaunched)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the loop empties the queue.
        // Each is closed unanswered; the test counts only the attempts.
        while (QTcpSocket* socket = server.nextPendingConnection())
        {
            ++connections;
            socket->close();
        }
    });
    FUserDefaults::Standard().SetText("NewVersionCheckURL",
                                      u"http://127.0.0.1:" + std::u16string(QString::number(server.serverPort()).toStdU16String()) + u"/");

    lvtest::FakeManagers managers;
    RecordingController controller;
    EXPECT_EQ(controller.newVersionCheck(), nullptr);
    controller.window();
    ASSERT_NE(controller.newVersionCheck(), nullptr) << "made in awakeFromNib";
    // qWait runs the event loop, so a request sent too early would be accepted and counted here.
    QTest::qWait(50);
    EXPECT_EQ(connections, 0) << "nothing is asked before launching finished";
    // The qualified call bypasses the recording override and runs the window's own check.
    controller.MainWindowController::checkNewVersion();
    EXPECT_TRUE(QTest::qWaitFor([&] { return connections > 0; }, 10000));
}
}
