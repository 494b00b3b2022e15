#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <future>

#include "FPlatformLaunch.h"
#include "TestFolders.h"

namespace
{
TEST(FPlatformLaunch, PassesThePathAsOneArgumentWithoutAShell)
{
    lvtest::TempFolder root;
    // A stand-in opener that records its arguments, one per line.
    const std::string opener = root / "opener";
    ASSERT_TRUE(lvtest::WriteFile(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"));
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);

    const std::string path = root / "a b; touch pwned $(id) `id`.jpg";
    pid_t child = 0;
    ASSERT_EQ(FPlatformLaunch::Open(path, opener.c_str(), &child), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(lvtest::ReadFile(opener + ".args"), path + "\n");
    EXPECT_FALSE(lvtest::Exists(root / "pwned"));
}

TEST(FPlatformLaunch, ReportsAMissingProgram)
{
    EXPECT_EQ(FPlatformLaunch::Open("/tmp", "lumivane-no-such-opener"), ENOENT);
    EXPECT_EQ(FPlatformLaunch::Open("", "true"), EINVAL);
}

TEST(FPlatformLaunch, StartsWithoutWaiting)
{
    // Reaped in the background; "true" is on every system.
    EXPECT_EQ(FPlatformLaunch::Open("/", "true"), 0);
}

// An opener that starts but then fails (no program for the document, no
// browser) tells it only by its exit status, which the reaper hands on.
TEST(FPlatformLaunch, TellsHowTheOpenerEnded)
{
    for (const auto& [program, expected] : {std::pair<const char*, int>{"true", 0}, {"false", 1}})
    {
        std::promise<int> status;
        std::future<int> ended = status.get_future();
        ASSERT_EQ(FPlatformLaunch::Open("/", program, nullptr, [&status](int code) { status.set_value(code); }), 0);
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready) << program;
        EXPECT_EQ(ended.get(), expected) << program;
    }
}
}
