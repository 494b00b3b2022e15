// The main window's folder reading, with the window shown on Qt's offscreen
// platform and the main queue on Qt's event loop, as in the program:
//
//   BM_FolderScan            a folder of 200 JPEG files (640 x 480, with EXIF
//                            data) read into grid items, until every file's
//                            facts are in, against the plainest reading of
//                            the same facts: readdir, one stat per entry and
//                            one properties request per file through the
//                            manager pool (the target: at most 1.3 times the
//                            floor). "x_floor" is the ratio of the medians.
//   BM_OpenFolder/N          a folder of N JPEG files (320 x 240) opened in
//                            the grid: "first_cells_ms", from the call to the
//                            first drawing of the grid with its cells;
//                            "longest_block_ms", the longest the main thread
//                            was kept from its loop during an opening (a 1 ms
//                            timer's longest gap, the call itself included;
//                            the median over the openings; the goal: 50 ms at
//                            most), "worst_block_ms" the longest of all
//                            openings (a loaded machine's pauses count too);
//                            "all_facts_ms", until every file's facts are in.
//                            The folder is opened by turns without watching
//                            it ("unwatched_…"): "x_unwatched", the ratio of
//                            the medians until all facts are in, shows what
//                            watching costs.
//   BM_CopyIntoShownFolder   200 JPEG files copied into the shown folder of
//                            2,000 by another thread: "all_shown_ms" from the
//                            first file to the last file in the grid,
//                            "grid_rebuilds" (how often the grid took a new
//                            listing: a burst is read a few times, never once
//                            per file), "longest_block_ms".
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchFloors.h"
#include "BenchReviewWindow.h"
#include "BenchTempFolder.h"
#include "DefaultsKeys.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FJPEGLineWriter.h"
#include "FMainQueue.h"
#include "FNotificationCenter.h"
#include "FPixmap.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "FQtServices.h"
#include "MainWindowController.h"
#include "NotificationNames.h"
#include "Preferences.h"
#include "ThumbnailView.h"
#include "VbnPathAddition.h"

namespace
{
using namespace benchfloors;
using Clock = std::chrono::steady_clock;
using benchreview::TurnUntil;

const int gContext = (ReportMachine(), 0);

// Qt on its offscreen platform, with settings in a private folder, and the
// main queue on Qt's loop.
void EnsureApplication(const std::string& home)
{
    static QApplication* app = [&] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        static int argc = 1;
        static char name[] = "bench_folder_scan";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        FQtServices::Install();
        return made;
    }();
    (void)app;
}

BenchTempFolder& Temp()
{
    static BenchTempFolder temp("lvbench-scan");
    return temp;
}

// Writes `count` JPEG files of cols x rows with EXIF data into the folder
// `name` of the private folder (made once per name) and returns its path.
std::string PictureFolder(const std::string& name, int count, int cols, int rows)
{
    static std::map<std::string, std::string> made;
    if (const auto found = made.find(name); found != made.end())
        return found->second;
    const std::string path = Temp().Path(name);
    if (mkdir(path.c_str(), 0755) != 0)
    {
        perror("bench_folder_scan: mkdir");
        exit(1);
    }
    std::vector<unsigned char> row(std::size_t(cols) * 3);
    for (int i = 0; i < count; ++i)
    {
        char file[32];
        std::snprintf(file, sizeof file, "IMG_%04d.jpg", i);
        FPropList props(nullptr, "ImageProps");
        props.SetIntPropValue("TIME", 1700000000u + unsigned(i) * 60u);
        props.SetStrPropValue("ISO", "200");
        props.SetStrPropValue("MAKE", "TORVA");
        const FUnicodeStr url = Temp().URL(name + "/" + file);
        FJPEGLineWriter writer(url.GetUnicodeString(), 9, true);
        writer.SetDimensions(cols, rows, FPixmap::Type(7));
        writer.WriteProperties(&props);
        for (int y = 0; y < rows; ++y)
        {
            for (int x = 0; x < cols; ++x)
            {
                row[std::size_t(x) * 3] = static_cast<unsigned char>(x + i);
                row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>(y);
                row[std::size_t(x) * 3 + 2] = static_cast<unsigned char>(x ^ y);
            }
            writer.WriteLine(row.data(), FPixmap::Type(7));
        }
        writer.Finish();
    }
    made[name] = path;
    return path;
}

void ShowFolder(const std::string& folder)
{
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));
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

// The longest time the main thread was kept from its loop while it lives:
// the longest gap between two turns of a 1 ms timer.
class MainThreadWatch
{
public:
    MainThreadWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_last = Clock::now();
        m_timer.start();
    }
    // Seconds; the gap up to now counts too.
    double Longest()
    {
        Tick();
        return m_longest;
    }

private:
    void Tick()
    {
        const auto now = Clock::now();
        m_longest = std::max(m_longest, std::chrono::duration<double>(now - m_last).count());
        m_last = now;
    }
    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
};

// Notes when the grid is first drawn holding cells.
class FirstCellsWatch : public QObject
{
public:
    explicit FirstCellsWatch(ThumbnailView* grid) : m_grid(grid) { grid->installEventFilter(this); }
    ~FirstCellsWatch() override { m_grid->removeEventFilter(this); }
    bool Seen() const { return m_seen; }
    Clock::time_point When() const { return m_when; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && m_grid->thumbnailCount() > 0)
        {
            m_seen = true;
            m_when = Clock::now();
        }
        return false;
    }

private:
    ThumbnailView* m_grid;
    bool m_seen = false;
    Clock::time_point m_when;
};

// The main window without its camera check and new-version check, whose
// timers would be counted as the folder's.
class BenchController : public MainWindowController
{
public:
    void checkCamera() override {}
    void checkNewVersion() override {}
};

// A shown main window whose grid shows nothing yet.
struct ShownWindow
{
    ShownWindow()
    {
        controller.window()->resize(1280, 800);
        controller.showWindow();
        ShowFolder("");
        controller.MakeSelectFolderImageArray();
        TurnUntil([&] { return !controller.isReadingFolder(); });
    }
    BenchController controller;
};

void BM_FolderScan(benchmark::State& state)
{
    EnsureApplication(Temp().Native());
    const std::string folder = PictureFolder("photos", 200, 640, 480);
    ShownWindow shown;
    MainWindowController& controller = shown.controller;
    FIPManager& pool = *FIPManager::CreatePool();
    if (PlainScan(pool, folder) != 200)
    {
        state.SkipWithError("the files' properties cannot be read");
        return;
    }
    const double floor = SecondsPerRun([&] { benchmark::DoNotOptimize(PlainScan(pool, folder)); }, 9);
    bool complete = true;
    RunAgainstFloor(state, floor, [&] {
        // From an empty grid each time: a folder shown already is only
        // listed again.
        ShowFolder("");
        controller.MakeSelectFolderImageArray();
        ShowFolder(folder);
        controller.MakeSelectFolderImageArray();
        complete &= TurnUntil([&] { return !controller.isReadingFolder(); });
    });
    const auto items = controller.mThumbnailView->mThumbnailArray();
    if (!complete || !items || items->size() != 200u)
        state.SkipWithError("the scan made another number of items");
}
BENCHMARK(BM_FolderScan)->Unit(benchmark::kMillisecond)->Iterations(15);

// One opening of `folder` in the shown window, its figures added to `into`;
// false when the grid was never drawn with cells or the facts never all came.
struct Openings
{
    std::vector<double> firstCells, longest, allFacts;
};
bool OpenOnce(MainWindowController& controller, const std::string& folder, bool watch, Openings& into)
{
    MainWindowController::SetWatchingFoldersForTesting(watch);
    ShowFolder("");
    controller.MakeSelectFolderImageArray();
    bool complete = TurnUntil([&] { return !controller.isReadingFolder(); });
    FirstCellsWatch cells(controller.mThumbnailView);
    MainThreadWatch blocks;
    ShowFolder(folder);
    const auto start = Clock::now();
    controller.MakeSelectFolderImageArray();
    complete &= TurnUntil([&] { return cells.Seen(); });
    complete &= TurnUntil([&] { return !controller.isReadingFolder(); });
    into.allFacts.push_back(SecondsSince(start));
    into.firstCells.push_back(std::chrono::duration<double>(cells.When() - start).count());
    into.longest.push_back(blocks.Longest());
    MainWindowController::SetWatchingFoldersForTesting(true);
    return complete;
}

void BM_OpenFolder(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    EnsureApplication(Temp().Native());
    const std::string folder = PictureFolder("open" + std::to_string(files), files, 320, 240);
    ShownWindow shown;
    MainWindowController& controller = shown.controller;
    // Each turn opens the folder watched and unwatched, in turns first, so
    // that what weighs on one (the machine's load, the writing back of the
    // folder just made) weighs on the other alike.
    Openings watched, unwatched;
    bool complete = true;
    bool watchedFirst = true;
    for (auto _ : state)
    {
        for (const bool watch : {watchedFirst, !watchedFirst})
            complete &= OpenOnce(controller, folder, watch, watch ? watched : unwatched);
        watchedFirst = !watchedFirst;
    }
    if (!complete || controller.mThumbnailView->thumbnailCount() != files)
        state.SkipWithError("the folder was not shown whole");
    state.counters["first_cells_ms"] = Median(watched.firstCells) * 1e3;
    state.counters["longest_block_ms"] = Median(watched.longest) * 1e3;
    state.counters["worst_block_ms"] = *std::max_element(watched.longest.begin(), watched.longest.end()) * 1e3;
    state.counters["all_facts_ms"] = Median(watched.allFacts) * 1e3;
    state.counters["unwatched_first_cells_ms"] = Median(unwatched.firstCells) * 1e3;
    state.counters["unwatched_longest_block_ms"] = Median(unwatched.longest) * 1e3;
    state.counters["unwatched_all_facts_ms"] = Median(unwatched.allFacts) * 1e3;
    state.counters["x_unwatched"] = Median(watched.allFacts) / Median(unwatched.allFacts);
}
BENCHMARK(BM_OpenFolder)
    ->ArgNames({"files"})
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

void BM_CopyIntoShownFolder(benchmark::State& state)
{
    EnsureApplication(Temp().Native());
    const std::string source = PictureFolder("copies", 200, 320, 240);
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i)
    {
        char file[32];
        std::snprintf(file, sizeof file, "IMG_%04d.jpg", i);
        names.push_back(file);
    }
    ShownWindow shown;
    MainWindowController& controller = shown.controller;
    int rebuilds = 0;
    FNotificationCenter::Default().AddObserver(&rebuilds, kNote_ThumbnailViewArrayUpdated,
                                               [&rebuilds](const FNotification&) { ++rebuilds; });
    std::vector<double> shownTimes, rebuildCounts, longest;
    bool complete = true;
    int run = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // A fresh copy of the 2,000-file folder, shown and read whole.
        const std::string folder = Temp().Path("shown" + std::to_string(run++));
        mkdir(folder.c_str(), 0755);
        const std::string base = PictureFolder("open2000", 2000, 320, 240);
        for (int i = 0; i < 2000; ++i)
        {
            char file[32];
            std::snprintf(file, sizeof file, "IMG_%04d.jpg", i);
            const std::string to = folder + "/" + file;
            if (link((base + "/" + file).c_str(), to.c_str()) != 0)
            {
                std::ifstream in(base + "/" + file, std::ios::binary);
                std::ofstream(to, std::ios::binary) << in.rdbuf();
            }
        }
        ShowFolder(folder);
        controller.MakeSelectFolderImageArray();
        TurnUntil([&] { return !controller.isReadingFolder(); });
        state.ResumeTiming();

        MainThreadWatch blocks;
        const int before = rebuilds;
        const auto start = Clock::now();
        std::thread copier([&] {
            for (const std::string& name : names)
            {
                std::ifstream in(source + "/" + name, std::ios::binary);
                std::ofstream(folder + "/new_" + name, std::ios::binary) << in.rdbuf();
            }
        });
        complete &= TurnUntil([&] { return controller.mThumbnailView->thumbnailCount() == 2200; });
        shownTimes.push_back(SecondsSince(start));
        copier.join();
        complete &= TurnUntil([&] { return !controller.isReadingFolder(); });
        rebuildCounts.push_back(rebuilds - before);
        longest.push_back(blocks.Longest());
    }
    FNotificationCenter::Default().RemoveObserver(&rebuilds);
    if (!complete)
        state.SkipWithError("the copies did not all reach the grid");
    state.counters["all_shown_ms"] = Median(shownTimes) * 1e3;
    state.counters["grid_rebuilds"] = Median(rebuildCounts);
    state.counters["longest_block_ms"] = *std::max_element(longest.begin(), longest.end()) * 1e3;
}
BENCHMARK(BM_CopyIntoShownFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}
