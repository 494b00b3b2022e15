// Shared by the helper's tests: a private install tree (the helper's own
// place and bin/LumiVane), the record the stand-in for LumiVane writes, the
// preference file (the automatic-launch tests' folders), and waiting for
// things that other processes do.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FPlatformFileOps.h"
#include "FPlatformFolders.h"
#include "FPlatformProcess.h"
#include "LoginWindowItem.h"
#include "TestFolders.h"
#include "AutoLaunchTestSupport.h"

namespace lvtest
{
// Whether `holds()` becomes true within `seconds`.
template <class Predicate>
bool WaitFor(Predicate holds, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!holds())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A private install tree: <tree>/libexec/lumivane/LumiVaneHelper is the
// helper's own place (this process seems to run from there), and
// <tree>/bin/LumiVane, when installed, a copy of the stand-in for LumiVane,
// which records into <tree>/record ($LVTEST_RECORD). Whatever the tree
// started is stopped at the end.
class InstallTree
{
public:
    InstallTree() : m_record("LVTEST_RECORD", (m_tree / "record").c_str())
    {
        EXPECT_TRUE(FPlatformFolders::MakeFolders(m_tree / "bin", 0755));
        EXPECT_TRUE(FPlatformFolders::MakeFolders(m_tree / "libexec/lumivane", 0755));
        SetLVOwnExecutableForTesting(Helper());
    }
    ~InstallTree()
    {
        SetLVOwnExecutableForTesting("");
        FPlatformProcess::StopProcesses(Helper(), 2000);
        FPlatformProcess::StopProcesses(Program(), 2000);
    }
    InstallTree(const InstallTree&) = delete;
    InstallTree& operator=(const InstallTree&) = delete;

    std::string Path() const { return m_tree.Path(); }
    std::string Helper() const { return m_tree / "libexec/lumivane/LumiVaneHelper"; }
    std::string Program() const { return m_tree / "bin/LumiVane"; }

    // Copies `exe` to the helper's or the program's place (a copy: a
    // process is known by the file it runs, links resolved).
    void InstallHelper(const std::string& exe) const
    {
        ASSERT_EQ(FPlatformFileOps::CopyFile(exe, m_tree / "libexec/lumivane", "LumiVaneHelper"), 0);
    }
    void InstallProgram() const
    {
        ASSERT_EQ(FPlatformFileOps::CopyFile(LVTEST_DUMMY_MAIN, m_tree / "bin", "LumiVane"), 0);
    }

    // The lines the stand-in recorded so far.
    std::vector<std::string> Record() const
    {
        std::istringstream in(ReadFile(m_tree / "record"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Waits until the record holds `lines`; false when it does not within
    // the time-out (the record as it was is in the failure message).
    ::testing::AssertionResult WaitForRecord(const std::vector<std::string>& lines) const
    {
        if (WaitFor([&] { return Record() == lines; }))
            return ::testing::AssertionSuccess();
        std::string seen;
        for (const std::string& line : Record())
            seen += line + " ";
        return ::testing::AssertionFailure() << "the record holds: " << seen;
    }

private:
    TempFolder m_tree;
    ScopedEnv m_record;
};
}
