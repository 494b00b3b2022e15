// The grid's sort by name: 10,000 shown items in a shuffled order, sorted by
// MainWindowController (a sorted copy of the shown items, compared in the
// file browser's order, published to the grid) against std::stable_sort of
// the same 10,000 names with the same comparison (the target: at most 1.5
// times the floor). Only the sorts are timed: each run starts again from the
// shuffled order, and each run of the grid's sort follows one of the floor's,
// so that a machine loaded by other work weighs on both alike. "x_floor" is
// the ratio of the median sort to the median floor.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "CompareLikeTheFinder.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "ThumbnailView.h"

namespace
{
using namespace benchfloors;

const int gContext = (ReportMachine(), 0);

constexpr int kItems = 10000;
constexpr int kRuns = 15;

// Qt on its offscreen platform, with settings in a private folder.
void EnsureApplication()
{
    static BenchTempFolder temp("lvbench-sort");
    static QApplication* app = [&] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", temp.Path("config").c_str(), 1);
        static int argc = 1;
        static char name[] = "bench_grid_sort";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// Names as cameras and people write them: numbered in several prefixes and
// letter cases, some renamed, in a shuffled order.
std::vector<std::u16string> Names()
{
    const char* const prefixes[] = {"IMG_", "img_", "DSC", "P10", "Holiday ", "holiday-"};
    std::vector<std::u16string> names;
    names.reserve(kItems);
    for (int i = 0; i < kItems; ++i)
    {
        const std::string name = std::string(prefixes[i % 6]) + std::to_string(i * 7919 % 100000) +
                                 (i % 3 == 0 ? ".K7R" : ".jpg");
        names.emplace_back(name.begin(), name.end());
    }
    std::mt19937 random(12345);
    std::shuffle(names.begin(), names.end(), random);
    return names;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GridSortByName(benchmark::State& state)
{
    EnsureApplication();
    const std::vector<std::u16string> names = Names();

    // The floor: the names alone, sorted stably by the same comparison.
    std::vector<double> floorTimes;
    auto floorRun = [&] {
        std::vector<std::u16string> copy = names;
        const auto start = std::chrono::steady_clock::now();
        std::stable_sort(copy.begin(), copy.end(),
                         [](const std::u16string& a, const std::u16string& b) { return compareLikeTheFinder(a, b) < 0; });
        floorTimes.push_back(Seconds(start));
        benchmark::DoNotOptimize(copy.data());
    };

    MainWindowController controller;
    controller.window();
    auto items = std::make_shared<ThumbnailView::ItemArray>();
    for (const std::u16string& name : names)
    {
        auto item = std::make_shared<NSThumbnailItem>();
        item->setFileName(name);
        item->SetPath("/photos/" + std::string(name.begin(), name.end()));
        items->push_back(std::move(item));
    }
    ThumbnailView& grid = *controller.mThumbnailView;
    grid.SetThumbnailArray(items);

    std::vector<double> times;
    for (auto _ : state)
    {
        state.PauseTiming();
        floorRun();
        state.ResumeTiming();
        grid.setViewArray(items);
        const auto start = std::chrono::steady_clock::now();
        controller.sortUsingDescriptorsThumbnailArray();
        times.push_back(Seconds(start));
    }
    ReportAgainstFloor(state, times, Median(floorTimes));

    const auto sorted = grid.mViewArray();
    for (std::size_t i = 1; sorted && i < sorted->size(); ++i)
        if (compareLikeTheFinder((*sorted)[i - 1]->mFilename(), (*sorted)[i]->mFilename()) > 0)
        {
            state.SkipWithError("the grid is not in name order");
            break;
        }
}
BENCHMARK(BM_GridSortByName)->Unit(benchmark::kMillisecond)->Iterations(kRuns);
}
