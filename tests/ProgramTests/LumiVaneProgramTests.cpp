// The program as a user starts it, under Xvfb: the terms on the first start,
// the main window on later ones, a second launch that hands its files over,
// and a signal that ends it at once.
#include <QImage>
#include <QString>

#include <signal.h>

#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "FPlatformPath.h"
#include "FPlatformProcess.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "ProgramDriver.h"
#include "ScreenshotChecks.h"

using lvtest::IsGrey;
using lvtest::MostlyLight;

namespace
{
TEST(LumiVaneProgram, TheFirstStartShowsTheTerms)
{
    lvtest::ProgramDriver program;
    const std::string png = program.Home() / "terms.png";
    ASSERT_EQ(program.Run({"--screenshot=" + png}), 0);
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(600, 500));
    EXPECT_TRUE(IsGrey(shot, 4, 4, 237)) << "the agreement's background";
    EXPECT_TRUE(IsGrey(shot, 300, 200, 255)) << "the terms' page";
    EXPECT_FALSE(program.Defaults()->Has("LicenseAgreeChecked"));
}

TEST(LumiVaneProgram, LaterStartsShowTheMainWindowAndOpenTheFileNamed)
{
    lvtest::ProgramDriver program;
    Agree(program);
    const std::string photos = program.Home() / "photos";
    mkdir(photos.c_str(), 0700);
    std::ofstream(photos + "/a.jpg") << "x";
    const std::string png = program.Home() / "main.png";
    ASSERT_EQ(program.Run({"--screenshot=" + png, photos + "/a.jpg"}), 0);
    EXPECT_EQ(program.Defaults()->GetText("CurrentDir"), FPlatformPath::DecodeName(photos));
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(800, 622));
    // The tree pane is a white list; how many folder names cross it depends
    // on what the temporary folder holds, so the whole pane is weighed.
    EXPECT_TRUE(MostlyLight(shot, 10, 60, 190, 500, 250)) << "the tree pane";
    EXPECT_TRUE(IsGrey(shot, 500, 100, 140)) << "the grid's background";
    // The file named cannot be read: an alert that names it stands over the
    // middle of the window, and no picture opens.
    EXPECT_FALSE(IsGrey(shot, 500, 311, 140, 10)) << "the alert over the grid";
    // The button row under the grid: the window's own colour between buttons.
    EXPECT_TRUE(IsGrey(shot, 500, 582, 140, 200));
    EXPECT_FALSE(IsGrey(shot, 500, 582, 140, 10)) << "the button row is below the grid";
    struct stat info{};
    EXPECT_EQ(stat((program.Config() + "/TORVA").c_str(), &info), 0);
}

TEST(LumiVaneProgram, ASecondLaunchHandsItsFileOverAndASignalEndsItAtOnce)
{
    lvtest::ProgramDriver program;
    Agree(program);
    {
        auto defaults = program.Defaults();
        defaults->SetText("IsOpenImageInfoPanel", u"kept");
        ASSERT_TRUE(defaults->Synchronize());
    }
    const std::string photos = program.Home() / "photos";
    mkdir(photos.c_str(), 0700);
    std::ofstream(photos + "/a.jpg") << "x";
    const std::string trash = program.Home() / "data/Trash/files";
    mkdir((program.Home() / "data/Trash").c_str(), 0700);
    mkdir(trash.c_str(), 0700);
    std::ofstream(trash + "/t.jpg") << "x";

    const pid_t xvfb = program.Start({});
    ASSERT_GT(xvfb, 0);
    const pid_t running = program.ProgramId();
    ASSERT_GT(running, 0);
    ASSERT_TRUE(WaitUntilLaunched(program));
    // A write beyond a file-size limit fails and is reported; it never ends
    // the program.
    EXPECT_TRUE(lvtest::IgnoresSignal(running, SIGXFSZ));

    EXPECT_EQ(program.RunWithoutDisplay({photos + "/a.jpg"}), 0);
    EXPECT_EQ(program.Defaults()->GetText("CurrentDir"), FPlatformPath::DecodeName(photos));
    EXPECT_EQ(program.RunWithoutDisplay({trash + "/t.jpg"}), 0);
    EXPECT_EQ(program.Defaults()->GetText("CurrentDir"), FPlatformPath::DecodeName(photos)) << "the trash is ignored";
    // Several files go over together and count as at a first launch: the
    // first one's folder is shown, not the last one's.
    const std::string first = program.Home() / "first";
    const std::string last = program.Home() / "last";
    for (const std::string& folder : {first, last})
    {
        mkdir(folder.c_str(), 0700);
        std::ofstream(folder + "/b.jpg") << "x";
    }
    EXPECT_EQ(program.RunWithoutDisplay({first + "/b.jpg", last + "/b.jpg"}), 0);
    EXPECT_EQ(program.Defaults()->GetText("CurrentDir"), FPlatformPath::DecodeName(first));

    ASSERT_EQ(kill(running, SIGTERM), 0);
    EXPECT_EQ(lvtest::ProgramDriver::Wait(xvfb, 30), 0);
    EXPECT_EQ(program.Defaults()->GetText("IsOpenImageInfoPanel"), u"kept") << "nothing stored";
}

// The helper beside the program in the build tree, as a login item starts
// it: an enabled start puts the login item in place and starts the helper,
// which answers over its socket; a start with launching off stops it.
TEST(LumiVaneProgram, AStartPutsTheHelperInLineWithTheStoredState)
{
    lvtest::ProgramDriver program;
    Agree(program);
    const std::string entry = program.Config() + "/autostart/LumiVaneHelper.desktop";

    const pid_t xvfb = program.Start({});
    ASSERT_GT(xvfb, 0);
    const pid_t running = program.ProgramId();
    ASSERT_GT(running, 0);
    ASSERT_TRUE(WaitUntilLaunched(program));
    EXPECT_EQ(WaitForHelperState(program), "1") << "the helper started a second after the program answers";
    std::ifstream item(entry);
    std::stringstream text;
    text << item.rdbuf();
    EXPECT_NE(text.str().find(lvtest::ProgramDriver::Helper()), std::string::npos) << text.str();
    ASSERT_EQ(kill(running, SIGTERM), 0);
    EXPECT_EQ(lvtest::ProgramDriver::Wait(xvfb, 30), 0);
    EXPECT_EQ(FPlatformProcess::FindProcesses(lvtest::ProgramDriver::Helper()).size(), 1u)
        << "the helper stays when the program ends";

    // Off: the next start stops the helper and removes the login item.
    std::string off = "\xFF\xFE";
    for (char c : std::string("<AUTO_LAUNCH_PREFS State=\"False\" />\n"))
        off += std::string(1, c) + '\0';
    std::ofstream(program.Config() + "/TORVA/AutoLaunchPreferences.xml", std::ios::binary) << off;
    ASSERT_EQ(program.Run({"--screenshot=" + (program.Home() / "off.png")}), 0);
    EXPECT_TRUE(FPlatformProcess::FindProcesses(lvtest::ProgramDriver::Helper()).empty());
    struct stat info{};
    EXPECT_NE(stat(entry.c_str(), &info), 0);
}

TEST(LumiVaneProgram, TheGridShowsTheCurrentFolder)
{
    lvtest::ProgramDriver program;
    Agree(program);
    const std::string photos = program.Home() / "photos";
    ASSERT_EQ(mkdir(photos.c_str(), 0700), 0);
    const lvtest::K7RRecipe recipe = lvtest::K7RRecipe::SmallBasic();
    lvtest::K7RFixtureGenerator::Write(recipe, photos + "/DSC_0001.K7R");
    lvtest::K7RFixtureGenerator::Write(recipe, photos + "/DSC_0002.K7R");
    {
        auto defaults = program.Defaults();
        defaults->SetText("CurrentDir", FPlatformPath::DecodeName(photos));
        // The tree at the width of the window's layout (a first start would
        // widen it for the names the tree shows, which vary by machine).
        defaults->SetDouble("splitLeftWidthInMainWindow", 210);
        ASSERT_TRUE(defaults->Synchronize());
    }
    const std::string png = program.Home() / "grid.png";
    ASSERT_EQ(program.Run({"--screenshot=" + png}), 0);
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    // Two white cells in the grid's first row (below their pictures), then
    // the grid's grey; the window's menu bar is above them.
    EXPECT_TRUE(IsGrey(shot, 280, 165, 255)) << "the first cell";
    EXPECT_TRUE(IsGrey(shot, 405, 165, 255)) << "the second cell";
    EXPECT_TRUE(IsGrey(shot, 530, 165, 140)) << "no third cell";
    EXPECT_TRUE(IsGrey(shot, 500, 320, 140)) << "no second row";
}
}
