// A batch save through the saving window: raws saved by the window's
// controller on Qt's offscreen platform with the real clock, against the
// floor of the same saves given to the manager pool directly, one after the
// other, in the same run; the floor's runs and the window's take turns.
// Each run starts with an empty cache. "MP_per_s" counts the developed
// megapixels saved per second of the window's run.
//
//   BM_BatchSaveThroughTheWindow  eight 2304 x 1536 raws as JPEG (sRGB,
//                                 quality 10, the files' own settings)
//   BM_BatchSaveSmallRaws         a day's folder: 250 raws of 320 x 240 as
//                                 16-bit TIFF, where the window's own costs
//                                 between files show (target: 10 s on six
//                                 cores)
//   BM_BatchSaveFullSensor        ten 5472 x 3648 raws as JPEG (target: at
//                                 most 1.05 times the floor)
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "FAsync.h"
#include "FICache.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FMainQueue.h"
#include "FNotificationCenter.h"
#include "FPropList.h"
#include "FQtServices.h"
#include "ImageSavingWindowController.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "NotificationNames.h"

namespace
{
using namespace benchfloors;

// The cache of a program whose main window is open.
constexpr unsigned kCacheBytes = 300u << 20;

struct Batch
{
    int files;
    int rawCols;
    int rawRows;
    // The window's format code: 0 JPEG, 2 16-bit TIFF.
    int format;
    // The cache of the run: a full-sensor raw's blocks need more than the
    // main window's share.
    unsigned cacheBytes = kCacheBytes;
};

void EnsureApplication()
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_batch_save";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        FQtServices::Install();
        return made;
    }();
    (void)app;
}

void EmptyCache(unsigned bytes)
{
    FICache* cache = FICache::Create();
    cache->SetCacheMaxSize(0);
    cache->SetCacheMaxSize(bytes);
}

// The process's CPU time so far (user and system, every thread), seconds.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool Drive(FIPManager& pool, FIPManagerRequest& request)
{
    if (FIPRequestWait::Run(pool, request) == FIPRequestWait::Outcome::kDone)
        return true;
    std::fprintf(stderr, "bench_batch_save: request of type %d ended in state %d: %s\n", int(request.m_eType),
                 int(request.m_Async.m_eState.load()), request.m_Async.m_sErrorStr.GetASCIIString());
    return false;
}

void RunBatch(benchmark::State& state, const Batch& batch)
{
    const int files = batch.files;
    EnsureApplication();
    BenchTempFolder folder("lvbench-batchsave");
    lvtest::K7RRecipe recipe = lvtest::K7RRecipe::Bench(batch.rawCols, batch.rawRows);
    recipe.darkFrame = true;
    std::vector<std::string> sources;
    for (int i = 0; i < files; ++i)
    {
        const std::string name = "BENCH_" + std::to_string(i) + ".K7R";
        lvtest::K7RFixtureGenerator::Write(recipe, folder.Path(name));
        sources.push_back(folder.Path(name));
    }
    FIPManager* pool = FIPManager::CreatePool();

    FIPManagerRequest props;
    props.m_eType = FIPManagerRequest::kRequestProperties;
    props.m_usURL = folder.URL("BENCH_0.K7R");
    if (!Drive(*pool, props))
    {
        state.SkipWithError("the bench raw has no properties");
        return;
    }
    const int cols = int(props.m_pImageProps->GetIntPropValue("COLS", 0));
    const int rows = int(props.m_pImageProps->GetIntPropValue("ROWS", 0));
    const double megapixels = double(cols) * rows * files / 1e6;

    // The floor: the same saves straight to the pool, one after the other.
    int floorRun = 0;
    bool floorFailed = false;
    const auto runFloor = [&] {
        EmptyCache(batch.cacheBytes);
        const std::string out = "floor" + std::to_string(floorRun++) + "_";
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < files; ++i)
        {
            FIPManagerRequest save;
            save.m_eType = FIPManagerRequest::kRequestSave;
            save.m_usURL = folder.URL("BENCH_" + std::to_string(i) + ".K7R");
            save.m_eSettingMode = FIPManagerRequest::kSettingModeFile;
            save.m_OutputSize = FSize{cols, rows};
            save.m_CropRect = FRect{0, 0, cols, rows};
            const bool tiff = batch.format == 2;
            save.m_eOutputFormat = tiff ? FIPManagerRequest::kRGB48 : FIPManagerRequest::kRGB24;
            save.m_eFileKind = tiff ? FIPManagerRequest::kFileKindTIFF : FIPManagerRequest::kFileKindJPEG;
            save.m_ColorSpace = kColorSpaceSRGB;
            save.m_uiQuality = 10;
            save.m_bWriteExif = !tiff;
            save.m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
            save.m_usSoftware = ImageSavingRoad::kSoftwareName;
            save.m_usOutputPath = folder.URL(out + std::to_string(i) + (tiff ? ".tif" : ".jpg"));
            floorFailed |= !Drive(*pool, save);
        }
        return SecondsSince(start);
    };

    std::unique_ptr<ImageSavingWindowController> saving = ImageSavingWindowController::Make();
    int ended = 0;
    FNotificationCenter::Default().AddObserver(&ended, kNote_ImageSaveingCompleteNotification,
                                               [&ended](const FNotification&) { ++ended; });
    int run = 0;
    const auto runWindow = [&] {
        EmptyCache(batch.cacheBytes);
        const std::string out = folder.Path("window" + std::to_string(run++));
        mkdir(out.c_str(), 0700);
        const auto start = std::chrono::steady_clock::now();
        const int before = ended;
        saving->setSaveImageList(sources);
        saving->setSaveFormat(batch.format);
        saving->setOutputImageSize(0);
        saving->setColorSpace(0);
        saving->setJPEGQuality(10);
        saving->setOUtputDirPath(out);
        saving->setAdjustMode(0);
        saving->showWindow();
        saving->startSavingAsync();
        while (ended == before)
            FMainQueue::RunFor(0.005);
        return SecondsSince(start);
    };

    // The floor and the window take turns, so that a change of the machine's
    // load during the run weighs on both alike.
    runFloor();
    std::vector<double> floors;
    std::vector<double> times;
    std::vector<double> floorCpu;
    std::vector<double> windowCpu;
    for (auto _ : state)
    {
        double cpu = ProcessCpuSeconds();
        floors.push_back(runFloor());
        floorCpu.push_back(ProcessCpuSeconds() - cpu);
        cpu = ProcessCpuSeconds();
        times.push_back(runWindow());
        windowCpu.push_back(ProcessCpuSeconds() - cpu);
    }
    FNotificationCenter::Default().RemoveObserver(&ended);
    if (floorFailed)
    {
        state.SkipWithError("a floor save failed");
        return;
    }
    ReportAgainstFloor(state, times, Median(floors));
    if (!saving->failedFiles().empty())
        state.SkipWithError("the window did not save every file");
    if (!times.empty())
    {
        state.counters["MP_per_s"] = megapixels / Median(times);
        // The CPU time of every thread of the process: the window's own work
        // beside the saves, which the machine's load does not blur as much.
        state.counters["cpu_x_floor"] = Median(windowCpu) / Median(floorCpu);
    }
    state.counters["megapixels"] = megapixels;
    saving.reset();
}
void BM_BatchSaveThroughTheWindow(benchmark::State& state)
{
    RunBatch(state, Batch{8, 2304, 1536, 0});
}
BENCHMARK(BM_BatchSaveThroughTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BatchSaveSmallRaws(benchmark::State& state)
{
    RunBatch(state, Batch{250, 320, 240, 2});
}
BENCHMARK(BM_BatchSaveSmallRaws)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BatchSaveFullSensor(benchmark::State& state)
{
    RunBatch(state, Batch{10, kImageCols, kImageRows, 0, 1024u << 20});
}
BENCHMARK(BM_BatchSaveFullSensor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const int gContext = (ReportMachine(), 0);
} // namespace
