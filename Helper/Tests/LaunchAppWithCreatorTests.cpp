// Starting LumiVane or bringing it forward, in a private install tree whose
// bin/LumiVane is the stand-in that records what happens to it.
#include <cerrno>

#include "LumiVaneHelper.h"
#include "Support/HelperTestSupport.h"

namespace launch_app_tests
{
// The third case runs out of folders: /lumivane, then /, which has no last component, so the third
// step gives ENOENT. The fourth has a good path but is refused for its creator before the path is
// looked at.
TEST(HelperLaunch, TheProgramIsThreeFoldersAboveTheHelper)
{
    struct Case
    {
        const char* helper;
        std::uint32_t creator;
        int status;
        const char* program;
    };
    const Case cases[] = {
        {"/opt/lv/libexec/lumivane/LumiVaneHelper", kLumiVaneCreator, 0, "/opt/lv/bin/LumiVane"},
        {"/libexec/lumivane/LumiVaneHelper", kLumiVaneCreator, 0, "/bin/LumiVane"},
        {"/lumivane/LumiVaneHelper", kLumiVaneCreator, ENOENT, ""},
        {"/opt/lv/libexec/lumivane/LumiVaneHelper", FourCharCode("XXXX"), EINVAL, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.helper);
        std::string program;
        EXPECT_EQ(GetApplicationOfCreator(c.creator, c.helper, program), c.status);
        // On an error the function leaves `program` untouched, so there is no path to compare.
        if (c.status == 0)
        {
            EXPECT_EQ(program, c.program);
        }
    }
}

// Goes through the three outcomes in order: nothing to start, a fresh start, and a running program
// that is activated over its socket.
TEST(HelperLaunch, StartsTheProgramThenBringsTheRunningOneForward)
{
    lvtest::InstallTree tree;
    std::string bundle;
    ASSERT_EQ(GetApplicationBundleFSSpec(bundle), 0);
    EXPECT_EQ(bundle, tree.Helper());
    // The path itself is found here; the error comes from starting a file that does not exist.
    EXPECT_EQ(LaunchAppWithCreator(kLumiVaneCreator), ENOENT) << "no bin/LumiVane in the tree";

    tree.InstallProgram();
    EXPECT_EQ(LaunchAppWithCreator(kLumiVaneCreator), 0);
    ASSERT_TRUE(tree.WaitForRecord({"started"}));
    // Its socket answers once it recorded its start.
    EXPECT_EQ(LaunchAppWithCreator(kLumiVaneCreator), 0);
    EXPECT_TRUE(tree.WaitForRecord({"started", "activated"}));
    EXPECT_EQ(FPlatformProcess::FindProcesses(tree.Program()).size(), 1u) << "no second LumiVane";
}
}
