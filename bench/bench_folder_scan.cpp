// The main window's folder scan: a folder of 200 JPEG files (640 x 480, with
// EXIF data) read into grid items by MainWindowController against the
// plainest reading of the same facts: readdir of the folder, one stat per
// entry and one properties request per file through the same manager (the
// target: at most 1.3 times the floor). "x_floor" is the ratio of the median
// scan to the floor.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "DefaultsKeys.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FJPEGLineWriter.h"
#include "FPixmap.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "MainWindowController.h"
#include "Preferences.h"
#include "ThumbnailView.h"
#include "VbnPathAddition.h"

namespace
{
using namespace benchfloors;

const int gContext = (ReportMachine(), 0);

constexpr int kFiles = 200;
constexpr int kCols = 640;
constexpr int kRows = 480;

// Qt on its offscreen platform, with settings in a private folder.
void EnsureApplication(const std::string& home)
{
    static QApplication* app = [&] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        static int argc = 1;
        static char name[] = "bench_folder_scan";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

BenchTempFolder& Temp()
{
    static BenchTempFolder temp("lvbench-scan");
    return temp;
}

const std::string& Folder()
{
    static const std::string folder = [] {
        const std::string path = Temp().Path("photos");
        if (mkdir(path.c_str(), 0755) != 0)
        {
            perror("bench_folder_scan: mkdir");
            exit(1);
        }
        std::vector<unsigned char> row(std::size_t(kCols) * 3);
        for (int i = 0; i < kFiles; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            FPropList props(nullptr, "ImageProps");
            props.SetIntPropValue("TIME", 1700000000u + unsigned(i) * 60u);
            props.SetStrPropValue("ISO", "200");
            props.SetStrPropValue("MAKE", "TORVA");
            const FUnicodeStr url = Temp().URL(std::string("photos/") + name);
            FJPEGLineWriter writer(url.GetUnicodeString(), 9, true);
            writer.SetDimensions(kCols, kRows, FPixmap::Type(7));
            writer.WriteProperties(&props);
            for (int y = 0; y < kRows; ++y)
            {
                for (int x = 0; x < kCols; ++x)
                {
                    row[std::size_t(x) * 3] = static_cast<unsigned char>(x + i);
                    row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>(y);
                    row[std::size_t(x) * 3 + 2] = static_cast<unsigned char>(x ^ y);
                }
                writer.WriteLine(row.data(), FPixmap::Type(7));
            }
            writer.Finish();
        }
        return path;
    }();
    return folder;
}

// readdir, one stat and one properties request per file.
int PlainScan(FIPManager& manager, const std::string& folder)
{
    int files = 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    while (const dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const std::u16string url = convertPathToBrenikURLString(std::string_view(path));
        FIPManagerRequest request;
        request.m_usURL = FUnicodeStr(reinterpret_cast<const unsigned short*>(url.c_str()));
        request.m_eType = FIPManagerRequest::kRequestProperties;
        files += FIPRequestWait::Run(manager, request) == FIPRequestWait::Outcome::kDone;
    }
    closedir(dir);
    return files;
}

void BM_FolderScan(benchmark::State& state)
{
    EnsureApplication(Temp().Native());
    const std::string& folder = Folder();
    MainWindowController controller;
    controller.window();
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));
    FIPManager& manager = *MainWindowController::_ipMgrMain;
    if (PlainScan(manager, folder) != kFiles)
    {
        state.SkipWithError("the files' properties cannot be read");
        return;
    }
    const double floor = SecondsPerRun([&] { benchmark::DoNotOptimize(PlainScan(manager, folder)); }, 9);
    RunAgainstFloor(state, floor, [&] { controller.MakeSelectFolderImageArray(); });
    const auto items = controller.mThumbnailView->mThumbnailArray();
    if (!items || items->size() != std::size_t(kFiles))
        state.SkipWithError("the scan made another number of items");
}
BENCHMARK(BM_FolderScan)->Unit(benchmark::kMillisecond)->Iterations(15);
}
