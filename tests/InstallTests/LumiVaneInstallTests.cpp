// The release build installed as a user installs it, `cmake --install <tree>
// --prefix <prefix>`, into a private prefix whose name holds a blank: the
// files it holds, the desktop's validators on its desktop entry and
// metainfo, the MIME type of K7R files as the desktop looks it up there,
// the installed program (its main window under Xvfb, its window class, its
// helper and the helper's login item, all from the prefix), and the
// prefix's uninstall script.
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "FPlatformAutostart.h"
#include "FPlatformProcess.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "ProgramDriver.h"
#include "ScreenshotChecks.h"

namespace
{
namespace fs = std::filesystem;

const std::string kId = LV_APPLICATION_ID;

struct CommandResult
{
    int status = -1;  // the exit status; -1 when it did not start, crashed or timed out
    std::string output;  // standard output and error together
};

// Runs `command` (no shell) with `env` over this process's environment.
CommandResult RunCommand(const QStringList& command, const std::map<QString, QString>& env = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env)
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.front(), command.mid(1));
    CommandResult result;
    if (!process.waitForFinished(120000))
    {
        process.kill();
        process.waitForFinished();
        result.output = process.readAll().toStdString() + "(did not end)";
        return result;
    }
    result.output = process.readAll().toStdString();
    if (process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    return result;
}

bool HasTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// `cmake --install` of this build tree into `prefix`.
CommandResult Install(const std::string& prefix)
{
    return RunCommand({LV_CMAKE_COMMAND, "--install", LV_BUILD_TREE, "--prefix", QString::fromStdString(prefix)});
}

// Every file and link below `root`, by its path relative to it.
std::set<std::string> FilesBelow(const std::string& root)
{
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory() || entry.is_symlink())
            files.insert(fs::relative(entry.path(), root).string());
    return files;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of `key` in the desktop entry's text; "" when missing.
std::string DesktopValue(const std::string& entry, const std::string& key)
{
    const size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos)
        return "";
    const size_t from = at + key.size() + 2;
    return entry.substr(from, entry.find('\n', from) - from);
}

// The files an install puts into a prefix besides share/lumivane, which
// holds the build tree's resources.
std::set<std::string> DesktopFiles()
{
    return {"bin/LumiVane",
            "libexec/lumivane/LumiVaneHelper",
            "libexec/lumivane/uninstall.sh",
            "share/applications/" + kId + ".desktop",
            "share/metainfo/" + kId + ".metainfo.xml",
            "share/mime/packages/" + kId + ".xml",
            "share/icons/hicolor/48x48/apps/" + kId + ".png",
            "share/icons/hicolor/128x128/apps/" + kId + ".png",
            "share/icons/hicolor/256x256/apps/" + kId + ".png"};
}

// Files the desktop's tools make from the installed ones: the MIME database
// beside its packages, the desktop entries' MIME cache.
bool IsDesktopCache(const std::string& file)
{
    return (file.rfind("share/mime/", 0) == 0 && file.rfind("share/mime/packages/", 0) != 0) ||
           file == "share/applications/mimeinfo.cache";
}

// The MIME type the desktop gives `file` (xdg-mime, on no desktop in
// particular, which asks the shared MIME database) with the data folders
// `dataDirs` and an empty data home.
std::string MimeTypeOf(const std::string& file, const std::string& dataDirs, const std::string& emptyHome)
{
    const CommandResult result =
        RunCommand({"xdg-mime", "query", "filetype", QString::fromStdString(file)},
                   {{"XDG_DATA_DIRS", QString::fromStdString(dataDirs)},
                    {"XDG_DATA_HOME", QString::fromStdString(emptyHome)},
                    {"XDG_CURRENT_DESKTOP", "X-Generic"}});
    std::string type = result.output;
    while (!type.empty() && (type.back() == '\n' || type.back() == ' '))
        type.pop_back();
    return result.status == 0 ? type : "(failed: " + result.output + ")";
}

// A raw file as the program's writer makes it, small.
void WriteRawFile(const std::string& path)
{
    const lvtest::K7RRecipe recipe = lvtest::K7RRecipe::SmallBasic();
    lvtest::K7RFixtureGenerator::Write(recipe, path);
}

// One install for the suite.
class InstalledTree : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_root = new lvtest::TempFolder;
        s_prefix = *s_root / "install prefix";
        s_install = Install(s_prefix);
    }
    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_install.status, 0) << s_install.output; }

    static std::string Prefix(const std::string& relative) { return s_prefix + "/" + relative; }

    static lvtest::TempFolder* s_root;
    static std::string s_prefix;
    static CommandResult s_install;
};

lvtest::TempFolder* InstalledTree::s_root = nullptr;
std::string InstalledTree::s_prefix;
CommandResult InstalledTree::s_install;

TEST_F(InstalledTree, HoldsTheProgramsTheirResourcesAndTheDesktopFilesOnly)
{
    std::set<std::string> expected = DesktopFiles();
    // The resources as the build tree's program finds them: string tables,
    // texts and the pictures drawn at build time.
    const std::string resources = std::string(LV_BUILD_TREE) + "/share/lumivane";
    for (const std::string& file : FilesBelow(resources))
        expected.insert("share/lumivane/" + file);
    ASSERT_TRUE(expected.count("share/lumivane/png/LumiVaneIcon.png"));
    ASSERT_TRUE(expected.count("share/lumivane/strings/en.strings"));

    std::set<std::string> installed;
    for (const std::string& file : FilesBelow(s_prefix))
        if (!IsDesktopCache(file))
            installed.insert(file);
    EXPECT_EQ(installed, expected);

    for (const char* program : {"bin/LumiVane", "libexec/lumivane/LumiVaneHelper", "libexec/lumivane/uninstall.sh"})
    {
        struct stat info{};
        ASSERT_EQ(stat(Prefix(program).c_str(), &info), 0) << program;
        EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & 0111) == 0111) << program << " is a program";
    }

    // Each icon is the drawing at its size: a transparent corner, a
    // coloured, opaque middle.
    for (const int side : {48, 128, 256})
    {
        const QImage icon(QString::fromStdString(
            Prefix("share/icons/hicolor/" + std::to_string(side) + "x" + std::to_string(side) + "/apps/" + kId + ".png")));
        ASSERT_EQ(icon.size(), QSize(side, side));
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << side;
        EXPECT_EQ(icon.pixelColor(side / 2, side / 2).alpha(), 255) << side;
        EXPECT_EQ(icon.pixelColor(side / 4, side / 2).alpha(), 255) << side;
        EXPECT_GT(icon.pixelColor(side / 2, side / 2).red(), 200) << side << ": the light centre";
    }
}

TEST_F(InstalledTree, TheDesktopEntryAndTheMetainfoPassTheirValidators)
{
    const std::map<std::string, QStringList> validators = {
        {"desktop-file-validate", {"desktop-file-validate", QString::fromStdString(Prefix("share/applications/" + kId + ".desktop"))}},
        {"appstreamcli", {"appstreamcli", "validate", "--no-net",
                          QString::fromStdString(Prefix("share/metainfo/" + kId + ".metainfo.xml"))}}};
    int ran = 0;
    for (const auto& [tool, command] : validators)
    {
        if (!HasTool(tool.c_str()))
            continue;
        const CommandResult result = RunCommand(command);
        EXPECT_EQ(result.status, 0) << tool << ":\n" << result.output;
        ++ran;
    }
    if (ran == 0)
        GTEST_SKIP() << "neither desktop-file-validate nor appstreamcli is installed (scripts/setup.sh installs them)";
}

TEST_F(InstalledTree, TheDesktopFindsK7RFilesByTheirNameAndSignature)
{
    if (!HasTool("xdg-mime") || !HasTool("mimetype"))
        GTEST_SKIP() << "xdg-mime or mimetype is not installed (scripts/setup.sh installs them)";
    lvtest::TempFolder files;
    const std::string emptyHome = files / "data";
    ASSERT_EQ(mkdir(emptyHome.c_str(), 0700), 0);
    const std::string dataDirs = Prefix("share") + ":/usr/share";

    struct Case
    {
        const char* name;
        bool raw;  // a raw file, else bytes that begin like one but are not
        bool k7r;  // the type expected is image/x-k7r
    };
    const Case cases[] = {
        {"DSC_0001.k7r", true, true},
        {"DSC_0002.K7R", true, true},
        {"raw file without extension", true, true},
        {"other.bin", false, false},
        {"other", false, false},
    };
    for (const Case& c : cases)
    {
        const std::string path = files / c.name;
        if (c.raw)
            WriteRawFile(path);
        else
            std::ofstream(path, std::ios::binary) << std::string("BRKB\x03\x00\x00\x00", 8) << std::string(256, '\0');
        const std::string type = MimeTypeOf(path, dataDirs, emptyHome);
        if (c.k7r)
            EXPECT_EQ(type, "image/x-k7r") << c.name;
        else
            EXPECT_NE(type, "image/x-k7r") << c.name;
    }
    // The type is the prefix's: without it a raw file is unknown.
    EXPECT_NE(MimeTypeOf(files / "DSC_0001.k7r", "/usr/share", emptyHome), "image/x-k7r");
}

TEST_F(InstalledTree, TheInstalledProgramRunsWithItsHelperFromThePrefix)
{
    const std::string helper = Prefix("libexec/lumivane/LumiVaneHelper");
    lvtest::ProgramDriver program(Prefix("bin/LumiVane"));
    ASSERT_EQ(lvtest::ProgramDriver::HelperOf(Prefix("bin/LumiVane")), helper);
    lvtest::Agree(program);

    const pid_t xvfb = program.Start({});
    ASSERT_GT(xvfb, 0);
    const pid_t running = program.ProgramId();
    ASSERT_GT(running, 0);
    ASSERT_TRUE(lvtest::WaitUntilLaunched(program));

    // The main window's class is the one the desktop entry names.
    const std::string windowClass =
        DesktopValue(ReadText(Prefix("share/applications/" + kId + ".desktop")), "StartupWMClass");
    ASSERT_FALSE(windowClass.empty());
    if (HasTool("xwininfo"))
    {
        const auto [display, authority] = program.Display();
        const CommandResult windows = RunCommand({"xwininfo", "-root", "-tree"},
                                                 {{"DISPLAY", QString::fromStdString(display)},
                                                  {"XAUTHORITY", QString::fromStdString(authority)}});
        ASSERT_EQ(windows.status, 0) << windows.output;
        EXPECT_NE(windows.output.find("\"LumiVane\": (\"LumiVane\" \"" + windowClass + "\")"), std::string::npos)
            << windows.output;
    }

    // The helper started a second after the program is the prefix's, and
    // so is the program of its login item.
    EXPECT_EQ(lvtest::WaitForHelperState(program), "1") << "the helper answers";
    EXPECT_EQ(FPlatformProcess::FindProcesses(helper).size(), 1u);
    {
        lvtest::ScopedEnv config("XDG_CONFIG_HOME", program.Config().c_str());
        FPlatformAutostart::Entry item;
        ASSERT_TRUE(FPlatformAutostart::Find("LumiVaneHelper", item));
        EXPECT_EQ(item.program, helper);
    }
    ASSERT_EQ(kill(running, SIGTERM), 0);
    EXPECT_EQ(lvtest::ProgramDriver::Wait(xvfb, 30), 0);

    // The main window as the program tests see it from the build tree.
    const std::string png = program.Home() / "main.png";
    ASSERT_EQ(program.Run({"--screenshot=" + png}), 0);
    const QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(800, 622));
    EXPECT_TRUE(lvtest::MostlyLight(shot, 10, 60, 190, 500, 250)) << "the tree pane";
    EXPECT_TRUE(lvtest::IsGrey(shot, 500, 300, 140)) << "the grid's background";
    EXPECT_FALSE(lvtest::IsGrey(shot, 500, 582, 140, 10)) << "the button row is below the grid";
}

// The uninstall script takes away what the install put there, and only
// that: the user's other files in the prefix and other login items stay;
// the prefix's running helper is stopped. A copy of it in a prefix without
// LumiVane refuses to act there.
TEST(UninstalledTree, HoldsNothingOfLumiVaneAndEverythingElse)
{
    lvtest::TempFolder root;
    const std::string prefix = root / "other prefix";
    const std::string config = root / "config";
    fs::create_directories(prefix + "/bin");
    fs::create_directories(prefix + "/share/applications");
    fs::create_directories(config + "/autostart");
    std::ofstream(prefix + "/bin/other") << "#!/bin/sh\n";
    std::ofstream(prefix + "/share/applications/other.desktop") << "[Desktop Entry]\n";
    std::ofstream(config + "/autostart/Other.desktop") << "[Desktop Entry]\nExec=other\n";
    const std::set<std::string> before = FilesBelow(prefix);

    const CommandResult installed = Install(prefix);
    ASSERT_EQ(installed.status, 0) << installed.output;
    {
        lvtest::ScopedEnv home("XDG_CONFIG_HOME", config.c_str());
        ASSERT_EQ(FPlatformAutostart::Add("LumiVaneHelper", prefix + "/libexec/lumivane/LumiVaneHelper", true), 0);
    }
    const std::string script = "libexec/lumivane/uninstall.sh";
    const std::string elsewhere = root / "no LumiVane";
    fs::create_directories(elsewhere + "/libexec/lumivane");
    fs::create_directories(elsewhere + "/share/applications");
    fs::copy_file(prefix + "/" + script, elsewhere + "/" + script);
    std::ofstream(elsewhere + "/share/applications/" + kId + ".desktop") << "[Desktop Entry]\n";

    // The prefix's helper, running as from its login item.
    const std::string runtime = root / "runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    QProcess helper;
    QProcessEnvironment helperEnv = QProcessEnvironment::systemEnvironment();
    helperEnv.insert("XDG_CONFIG_HOME", QString::fromStdString(config));
    helperEnv.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    helper.setProcessEnvironment(helperEnv);
    helper.start(QString::fromStdString(prefix + "/libexec/lumivane/LumiVaneHelper"), {});
    ASSERT_TRUE(helper.waitForStarted());

    const std::map<QString, QString> env = {{"XDG_CONFIG_HOME", QString::fromStdString(config)}};
    const CommandResult refused = RunCommand({QString::fromStdString(elsewhere + "/" + script)}, env);
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_EQ(FilesBelow(elsewhere).size(), 2u);
    EXPECT_EQ(FilesBelow(config + "/autostart").size(), 2u);

    EXPECT_EQ(helper.state(), QProcess::Running);

    const CommandResult removed = RunCommand({QString::fromStdString(prefix + "/" + script)}, env);
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_TRUE(helper.waitForFinished(10000)) << "the helper is stopped";
    std::set<std::string> after;
    for (const std::string& file : FilesBelow(prefix))
        if (!IsDesktopCache(file))
            after.insert(file);
    EXPECT_EQ(after, before);
    EXPECT_EQ(FilesBelow(config + "/autostart"), std::set<std::string>{"Other.desktop"});
    if (HasTool("update-mime-database"))
    {
        EXPECT_EQ(ReadText(prefix + "/share/mime/globs2").find("k7r"), std::string::npos) << "the MIME type is gone";
    }
}
}
