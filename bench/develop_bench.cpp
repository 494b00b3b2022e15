// The whole road of a raw file: a K7R fixture developed and saved through a
// manager, as the batch-saving window does, with the floors measured in the
// same run.
//
//   develop_bench [--size WxH] [--iso 100|800] [--out jpeg|tiff|both] [--runs N]
//
// WxH is the raw size (default 2304x1536; 5472x3648 is the full sensor). ISO
// 100 takes the FIR noise path, ISO 800 the multi-scale one. Each save starts
// from an emptied cache, so the file is read through the loader:
// - "jpeg": quality index 10, EXIF, sRGB, full size, 24-bit;
// - "tiff": 16-bit ROMM RGB.
// For each it prints megapixels per second, the engine's milliseconds per
// request kind (stages 1 to 4, tone curves), the loads (from the request to
// the start of stage 1), the cache's found and created objects, and at the
// end the peak resident memory and the cores. Beside them: the floors of the
// developed size (TurboJPEG encode, lcms2 16-to-8-bit transform on one thread
// and on the band threads, memcpy of the 48-bit pixels) and the
// exposure-only re-render of a quarter-size view against its lcms2 floor.
//
// The save's own overhead, the target: with the stage-2 result cached, a
// JPEG save against a type-3 development of the same output plus writing its
// rows with FJPEGLineWriter; "save_overhead" is their ratio (target 1.25 or
// less). Every timed run crops a column more than the one before, so that
// only stage 2 is found in the cache. The cache limit is 300 MiB, raised to
// 1 GiB above 10 megapixels (the raw, dark and stage-1 blocks of a 20 MP
// image alone exceed 300 MiB).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "FCache.h"
#include "FICache.h"
#include "FIPEngine2.h"
#include "FIPERequest.h"
#include "FIPMImage.h"
#include "FIPManagerRequest.h"
#include "FJPEGLineWriter.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "IPManager2.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr unsigned kMainWindowCache = 314572800;
constexpr unsigned kLargeCache = 1073741824;
constexpr int kTimedKinds = 5;  // stages 1 to 4 and the tone curves: kinds 0 to 4
const char* const kKindNames[kTimedKinds] = {"stage1", "stage2", "stage3", "stage4", "tone"};

struct Options
{
    int rawCols = 2304;
    int rawRows = 1536;
    int iso = 100;
    bool jpeg = true;
    bool tiff = true;
    int runs = 3;
};

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--size" && value != nullptr && std::sscanf(value, "%dx%d", &o.rawCols, &o.rawRows) == 2)
            ++i;
        else if (arg == "--iso" && value != nullptr)
            o.iso = std::atoi(argv[++i]);
        else if (arg == "--runs" && value != nullptr)
            o.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--out" && value != nullptr)
        {
            const std::string out = argv[++i];
            o.jpeg = out == "jpeg" || out == "both";
            o.tiff = out == "tiff" || out == "both";
            if (!o.jpeg && !o.tiff)
                return false;
        }
        else
            return false;
    }
    return o.rawCols >= 216 && o.rawRows >= 216 && (o.iso == 100 || o.iso == 800);
}

// Milliseconds the engine spent per request kind, and when stage 1 first
// started; the procedures run on the engine's worker.
class EngineTimes
{
public:
    void Install(FIPEngine2& engine)
    {
        for (int kind = 0; kind < kTimedKinds; ++kind)
            engine.SetProcedure(kind, [this, kind, builtIn = engine.BuiltInProcedure(kind)](FIPERequest* r) {
                const Clock::time_point start = Clock::now();
                Started(kind, start);
                try
                {
                    builtIn(r);
                }
                catch (...)
                {
                    Add(kind, benchfloors::SecondsSince(start));
                    throw;
                }
                Add(kind, benchfloors::SecondsSince(start));
            });
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::fill(std::begin(m_Seconds), std::end(m_Seconds), 0.0);
        m_bStage1Started = false;
    }
    void Print(Clock::time_point requestStart)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (int kind = 0; kind < kTimedKinds; ++kind)
            std::printf("  engine_%s_ms: %.1f\n", kKindNames[kind], m_Seconds[kind] * 1e3);
        if (m_bStage1Started)
            std::printf("  loads_ms: %.1f\n",
                        std::chrono::duration<double>(m_Stage1Start - requestStart).count() * 1e3);
    }

private:
    void Started(int kind, Clock::time_point at)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (kind == FIPERequest::kStage1 && !m_bStage1Started)
        {
            m_bStage1Started = true;
            m_Stage1Start = at;
        }
    }
    void Add(int kind, double seconds)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Seconds[kind] += seconds;
    }

    std::mutex m_Mutex;
    double m_Seconds[kTimedKinds] = {};
    bool m_bStage1Started = false;
    Clock::time_point m_Stage1Start;
};

class Bench
{
public:
    explicit Bench(const Options& o) : m_Options(o), m_Folder("lvbench-develop")
    {
        lvtest::K7RRecipe recipe = lvtest::K7RRecipe::Bench(o.rawCols, o.rawRows);
        recipe.darkFrame = true;
        if (o.iso == 800)
        {
            recipe.SetProperty("ISO", "800");
            recipe.noiseSigma = 30.0;
        }
        lvtest::K7RFixtureGenerator::Write(recipe, m_Folder.Path("bench.k7r"));
        m_usURL = m_Folder.URL("bench.k7r");
        m_uiCacheLimit = double(o.rawCols) * o.rawRows > 10e6 ? kLargeCache : kMainWindowCache;
        m_pCache = dynamic_cast<FCache*>(FICache::Create());
        m_uiPreviousLimit = m_pCache->GetCacheMaxSize();
        m_pCache->SetCacheMaxSize(m_uiCacheLimit);
        m_Times.Install(*dynamic_cast<FIPEngine2*>(m_Manager.GetEngine()));
    }
    ~Bench() { m_pCache->SetCacheMaxSize(m_uiPreviousLimit); }

    bool Run()
    {
        if (!ReadSize())
            return false;
        std::printf("raw %dx%d, developed %dx%d (%.2f MP), ISO %d, cache limit %.0f MiB\n", m_Options.rawCols,
                    m_Options.rawRows, m_iCols, m_iRows, Megapixels(), m_Options.iso, m_uiCacheLimit / 1048576.0);
        if (m_Options.jpeg && !ColdSave("jpeg", FIPManagerRequest::kFileKindJPEG))
            return false;
        if (m_Options.tiff && !ColdSave("tiff", FIPManagerRequest::kFileKindTIFF))
            return false;
        if (m_Options.jpeg && !SaveOverhead())
            return false;
        if (!Rerender())
            return false;
        Floors();
        struct rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak_rss_MiB: %.0f\ncores: %u\nband_threads: %u\n", usage.ru_maxrss / 1024.0,
                    benchfloors::Cores(), benchfloors::BandThreads());
        return true;
    }

private:
    double Megapixels() const { return double(m_iCols) * m_iRows / 1e6; }

    bool Drive(FIPManagerRequest& r)
    {
        m_Manager.Request(&r);
        while (r.m_Async.m_eState.load() == FAsync::kStateWorking)
            m_Manager.Idle();
        if (r.m_Async.m_eState.load() == FAsync::kStateDone)
            return true;
        std::fprintf(stderr, "develop_bench: request of type %d ended in state %d: %s\n", int(r.m_eType),
                     int(r.m_Async.m_eState.load()), r.m_Async.m_sErrorStr.GetASCIIString());
        return false;
    }

    bool ReadSize()
    {
        FIPManagerRequest r;
        r.m_eType = FIPManagerRequest::kRequestProperties;
        r.m_usURL = m_usURL;
        if (!Drive(r))
            return false;
        m_iCols = int(r.m_pImageProps->GetIntPropValue("COLS", 0));
        m_iRows = int(r.m_pImageProps->GetIntPropValue("ROWS", 0));
        return m_iCols > 0 && m_iRows > 0;
    }

    // The whole output, less `cropCols` columns on the right.
    void Output(FIPManagerRequest& r, FIPManagerRequest::RequestType type, FIPManagerRequest::OutputFormat format,
                FColorSpace space, int cropCols = 0)
    {
        r.Clear();
        r.m_eType = type;
        r.m_usURL = m_usURL;
        r.m_OutputSize = FSize{m_iCols, m_iRows};
        r.m_CropRect = FRect{0, 0, m_iCols - cropCols, m_iRows};
        r.m_eOutputFormat = format;
        r.m_ColorSpace = space;
        r.m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
    }

    void Save(FIPManagerRequest& r, FIPManagerRequest::FileKind kind, int cropCols = 0)
    {
        const bool jpeg = kind == FIPManagerRequest::kFileKindJPEG;
        Output(r, FIPManagerRequest::kRequestSave, jpeg ? FIPManagerRequest::kRGB24 : FIPManagerRequest::kRGB48,
               jpeg ? kColorSpaceSRGB : kColorSpaceROMMRGB, cropCols);
        r.m_eFileKind = kind;
        r.m_uiQuality = 10;
        r.m_bWriteExif = jpeg;
        r.m_usSoftware = "develop_bench";
        r.m_usOutputPath = m_Folder.URL(jpeg ? "out.jpg" : "out.tif");
    }

    void EmptyCache()
    {
        m_pCache->SetCacheMaxSize(0);
        m_pCache->SetCacheMaxSize(m_uiCacheLimit);
    }

    bool ColdSave(const char* name, FIPManagerRequest::FileKind kind)
    {
        FIPManagerRequest r;
        Save(r, kind);
        EmptyCache();
        m_Times.Reset();
        const uint64_t found = m_pCache->GetFoundCount();
        const uint64_t created = m_pCache->GetCreatedCount();
        const Clock::time_point start = Clock::now();
        if (!Drive(r))
            return false;
        const double seconds = benchfloors::SecondsSince(start);
        std::printf("%s save from an empty cache: %.1f ms, %.2f MP/s\n", name, seconds * 1e3, Megapixels() / seconds);
        m_Times.Print(start);
        std::printf("  cache_found: %llu\n  cache_created: %llu\n",
                    static_cast<unsigned long long>(m_pCache->GetFoundCount() - found),
                    static_cast<unsigned long long>(m_pCache->GetCreatedCount() - created));
        return true;
    }

    // A type-3 development of the output less `cropCols` columns, and its
    // rows written with the JPEG writer as the save writes them.
    bool DevelopAndWrite(int cropCols)
    {
        FIPManagerRequest r;
        Output(r, FIPManagerRequest::kRequestDevelop, FIPManagerRequest::kRGB24, kColorSpaceSRGB, cropCols);
        if (!Drive(r))
            return false;
        const FPixmap& pixmap = *r.m_pResultImage->GetPixmapPtr();
        const FUnicodeStr path = m_Folder.URL("reference.jpg");
        FJPEGLineWriter writer(path.GetUnicodeString(), 10, true);
        writer.SetDimensions(pixmap.GetCols(), pixmap.GetRows(), pixmap.GetPixelType());
        for (int y = 0; y < pixmap.GetRows(); ++y)
            writer.WriteLine(pixmap.GetRow(y), pixmap.GetPixelType());
        writer.Finish();
        return true;
    }

    bool SaveOverhead()
    {
        // Stage 2 in the cache for the sRGB JPEG output.
        FIPManagerRequest warm;
        Save(warm, FIPManagerRequest::kFileKindJPEG);
        if (!Drive(warm))
            return false;
        std::vector<double> saves, references;
        int cropCols = 0;
        Clock::time_point start;
        for (int run = 0; run < m_Options.runs; ++run)
        {
            m_Times.Reset();
            start = Clock::now();
            if (!DevelopAndWrite(++cropCols))
                return false;
            references.push_back(benchfloors::SecondsSince(start));
            if (run + 1 == m_Options.runs)
            {
                std::printf("type-3 development + FJPEGLineWriter with stage 2 cached (last run):\n");
                m_Times.Print(start);
            }
            FIPManagerRequest save;
            Save(save, FIPManagerRequest::kFileKindJPEG, ++cropCols);
            m_Times.Reset();
            start = Clock::now();
            if (!Drive(save))
                return false;
            saves.push_back(benchfloors::SecondsSince(start));
        }
        std::printf("jpeg save with stage 2 cached (last run):\n");
        m_Times.Print(start);
        const double save = benchfloors::Median(saves);
        const double reference = benchfloors::Median(references);
        std::printf("median of %d: jpeg save %.1f ms; type-3 development + FJPEGLineWriter %.1f ms\n",
                    m_Options.runs, save * 1e3, reference * 1e3);
        std::printf("  save_overhead: %.3f (target 1.25 or less)\n", save / reference);
        return true;
    }

    bool Rerender()
    {
        const int viewCols = m_iCols / 4;
        const int viewRows = m_iRows / 4;
        FIPManagerRequest r;
        const auto view = [&](double exposure) {
            Output(r, FIPManagerRequest::kRequestDevelop, FIPManagerRequest::kDisplay, kColorSpaceAppleRGB);
            r.m_OutputSize = FSize{viewCols, viewRows};
            r.m_CropRect = FRect{0, 0, viewCols, viewRows};
            r.m_fExposure = exposure;
        };
        view(0.0);
        if (!Drive(r))
            return false;
        std::vector<double> times;
        for (int run = 1; run <= 2 * m_Options.runs + 1; ++run)
        {
            view(0.01 * run);
            const Clock::time_point start = Clock::now();
            if (!Drive(r))
                return false;
            times.push_back(benchfloors::SecondsSince(start));
        }
        const double median = benchfloors::Median(times);
        const double floor = benchfloors::LcmsFloorSeconds(viewCols, viewRows, 1);
        std::printf("exposure re-render of a %dx%d view: %.1f ms, x_floor %.2f (lcms2 floor %.1f ms)\n", viewCols,
                    viewRows, median * 1e3, median / floor, floor * 1e3);
        return true;
    }

    void Floors()
    {
        std::printf("floors of %dx%d:\n", m_iCols, m_iRows);
        std::printf("  jpeg_floor_ms: %.1f\n", benchfloors::JpegFloorSeconds(m_iCols, m_iRows) * 1e3);
        std::printf("  lcms2_floor_ms: %.1f\n", benchfloors::LcmsFloorSeconds(m_iCols, m_iRows, 1) * 1e3);
        std::printf("  lcms2_bands_floor_ms: %.1f\n",
                    benchfloors::LcmsFloorSeconds(m_iCols, m_iRows, benchfloors::BandThreads()) * 1e3);
        std::printf("  memcpy_floor_ms: %.1f\n", benchfloors::MemcpyFloorSeconds(m_iCols, m_iRows) * 1e3);
    }

    Options m_Options;
    BenchTempFolder m_Folder;
    FUnicodeStr m_usURL;
    unsigned m_uiCacheLimit = kMainWindowCache;
    unsigned m_uiPreviousLimit = 0;
    FCache* m_pCache = nullptr;
    EngineTimes m_Times;
    IPManager2 m_Manager;
    int m_iCols = 0;
    int m_iRows = 0;
};
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
    {
        std::fprintf(stderr, "usage: develop_bench [--size WxH] [--iso 100|800] [--out jpeg|tiff|both] [--runs N]\n");
        return 2;
    }
    Bench bench(options);
    return bench.Run() ? 0 : 1;
}
