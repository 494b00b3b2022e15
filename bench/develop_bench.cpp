// The whole road of a raw file: a K7R fixture developed and saved through a
// manager, as the batch-saving window does, with the floors measured in the
// same run.
//
//   develop_bench [--size WxH] [--iso 100|800] [--out jpeg|tiff|both] [--runs N]
//                 [--compare-cores]
//
// WxH is the raw size (default 2304x1536; 5472x3648 is the full sensor). The
// bench raw's calibration turns the chroma blurs on (strength 150 with its
// "SpatialDQ"), so ISO 100 takes the low-ISO noise road (chroma blurs of
// steps 8, 9 and 12, FIR filter of step 11) and ISO 800 the multi-scale noise
// reduction of step 6. The noise steps that filtered the image are printed;
// when they are not the ones of the road, the program fails.
//
// Each save starts from an emptied cache, so the file is read through the
// loader, and runs N times; the figures are those of the median run:
// - "jpeg": quality index 10, EXIF, sRGB, full size, 24-bit;
// - "tiff": 16-bit ROMM RGB.
// For each it prints megapixels per second, the engine's milliseconds per
// request kind (stages 1 to 4, tone curves) with the process's CPU time
// while each ran, the milliseconds and CPU time of each stage-2 step by the
// stage's own clock and each noise step's x_floor (its milliseconds against
// the memcpy floor of the developed image), the loads (from the request to
// the start of stage 1), the cache's found and created objects, the
// process's CPU time
// (user and system) beside the wall time, its minor page faults and the
// image memory it mapped afresh, with the fresh memory they make (the
// second run's is the memory a later save of the same size in the process
// faults in: the image memory's peak hold keeps the blocks of the first, so
// the target is 64 MiB or less) and the machine's huge-page faults beside
// them (other processes count there too), the first save's fresh memory
// beside the most image memory it had in use at once (the least it can
// fault in) and the blocks that made up that most, and its CPU and wall time against the later saves', the CPU
// time also split into its user and system parts (the first run is the
// first save of the process: it faults in what the later ones find), the
// same figures per stage and step for that first run, the peak resident memory
// of the save (also per developed pixel), the cores and the cache limit, and a hash
// of every file written (FNV-1a of its bytes), so that two builds can be
// shown to write the same files. Beside them: the floors of the
// developed size (TurboJPEG encode, lcms2 16-to-8-bit transform on one
// thread and on the band threads, memcpy of the 48-bit pixels) and the
// exposure-only re-render of a quarter-size view against its lcms2 floor.
//
// Targets:
// - "whole_road", a cold JPEG save against the sum of the JPEG, lcms2 and
//   memcpy floors of the same image: 6 or less. The lcms2 floor is the one
//   on a single thread: the plain library call, like the other two floors,
//   which are single-threaded too.
// - "save_overhead", the save's own overhead: with the stage-2 result
//   cached, a JPEG save against a type-3 development of the same output plus
//   writing its rows with FJPEGLineWriter; 1.25 or less. Every timed run
//   crops a column more than the one before, so that only stage 2 is found
//   in the cache.
// The cache limit is 300 MiB, raised to 1 GiB above 10 megapixels (the raw,
// dark and stage-1 blocks of a 20 MP image alone exceed 300 MiB).
//
// --compare-cores runs the cold JPEG saves and the save overhead twice in
// the same process: with every thread of the process held to the first of
// its usable cores, then on all of them (the affinity mask it started with:
// run it under `taskset -c 0-5` for six cores). The band threads follow the
// mask, as they do under taskset. It ends with a table of each stage's
// milliseconds (median run) on one core and on all, and the speed-up.
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "FCache.h"
#include "FICache.h"
#include "FIMemoryAllocator.h"
#include "FIPEngine2.h"
#include "FIPERequest.h"
#include "FIPMImage.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FJPEGLineWriter.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "FStage2Process.h"
#include "IPManager2.h"
#include "K7RCalibration.h"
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
    bool compareCores = false;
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
        else if (arg == "--compare-cores")
            o.compareCores = true;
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
    // The bench raw refuses smaller sides.
    constexpr int kMinSide = static_cast<int>(lvtest::K7RRecipe::kMinRawSide);
    return o.rawCols >= kMinSide && o.rawRows >= kMinSide && (o.iso == 100 || o.iso == 800);
}

constexpr uint32_t kNoiseSteps[] = {6, 8, 9, 11, 12};

uint32_t StepBits(std::initializer_list<uint32_t> steps)
{
    uint32_t bits = 0;
    for (const uint32_t step : steps)
        bits |= 1u << step;
    return bits;
}

// The noise steps of a bit set, as "8 9 11 12" ("none" for none).
std::string StepList(uint32_t bits)
{
    std::string list;
    for (uint32_t step = 0; step < FStage2Process::kStepCount; ++step)
        if ((bits & (1u << step)) != 0)
        {
            // Appended piece by piece: gcc 12 warns of an overlapping copy in
            // "literal" + std::string.
            if (!list.empty())
                list += ' ';
            list += std::to_string(step);
        }
    return list.empty() ? "none" : list;
}

// What the engine spent on the requests of one save, as its procedures and
// the stage-2 observer saw it.
struct EngineRecord
{
    double kindSeconds[kTimedKinds] = {};
    // The process's processor time (every thread) while each kind ran.
    double kindCpuSeconds[kTimedKinds] = {};
    // Every step of stage 2 by the stage's own clock, and the process's
    // processor time during it; stepsRun has bit k for a step that ran
    // (with or without work), noiseStepsApplied for a noise step that
    // filtered the image.
    std::array<double, FStage2Process::kStepCount> stepSeconds{};
    std::array<double, FStage2Process::kStepCount> stepCpuSeconds{};
    uint32_t stepsRun = 0;
    uint32_t noiseStepsApplied = 0;
    int stage2Runs = 0;
    bool stage1Started = false;
    Clock::time_point stage1Start;
};

// The processor time of the process so far, every thread.
double ProcessCpuSeconds()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Milliseconds the engine spent per request kind, the times of stage 2's
// steps, and when stage 1 first started; the procedures and the observer run
// on the engine's worker.
class EngineTimes
{
public:
    void Install(FIPEngine2& engine)
    {
        for (int kind = 0; kind < kTimedKinds; ++kind)
            engine.SetProcedure(kind, [this, kind, builtIn = engine.BuiltInProcedure(kind)](FIPERequest* r) {
                const Clock::time_point start = Clock::now();
                const double cpuStart = ProcessCpuSeconds();
                Started(kind, start);
                try
                {
                    builtIn(r);
                }
                catch (...)
                {
                    Add(kind, benchfloors::SecondsSince(start), ProcessCpuSeconds() - cpuStart);
                    throw;
                }
                Add(kind, benchfloors::SecondsSince(start), ProcessCpuSeconds() - cpuStart);
            });
        engine.SetStage2Observer([this](const FStage2Process& process) { Stage2Done(process); });
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Record = EngineRecord{};
    }
    EngineRecord Record()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Record;
    }
    // `memcpyFloor` (seconds), when above 0, gives each noise step's
    // x_floor: its time against a memcpy of the developed 48-bit image.
    static void Print(const EngineRecord& record, Clock::time_point requestStart, double memcpyFloor = 0.0)
    {
        for (int kind = 0; kind < kTimedKinds; ++kind)
            std::printf("  engine_%s_ms: %.1f (cpu %.1f ms)\n", kKindNames[kind], record.kindSeconds[kind] * 1e3,
                        record.kindCpuSeconds[kind] * 1e3);
        for (const uint32_t step : kNoiseSteps)
            if ((record.stepsRun & (1u << step)) != 0)
            {
                std::printf("  noise_step%u_ms: %.1f (cpu %.1f ms", step, record.stepSeconds[step] * 1e3,
                            record.stepCpuSeconds[step] * 1e3);
                if (memcpyFloor > 0.0)
                    std::printf(", x_floor %.2f", record.stepSeconds[step] / memcpyFloor);
                std::printf(")\n");
            }
        if (record.stage2Runs > 0)
        {
            std::printf("  noise_steps_applied: %s\n", StepList(record.noiseStepsApplied).c_str());
            std::printf("  stage2_steps_ms:");
            for (uint32_t step = 0; step < FStage2Process::kStepCount; ++step)
                if ((record.stepsRun & (1u << step)) != 0 && step != FStage2Process::kEndStep)
                    std::printf(" %u:%.1f", step, record.stepSeconds[step] * 1e3);
            std::printf("\n  stage2_steps_cpu_ms:");
            for (uint32_t step = 0; step < FStage2Process::kStepCount; ++step)
                if ((record.stepsRun & (1u << step)) != 0 && step != FStage2Process::kEndStep)
                    std::printf(" %u:%.1f", step, record.stepCpuSeconds[step] * 1e3);
            std::printf("\n");
        }
        if (record.stage1Started)
            std::printf("  loads_ms: %.1f\n",
                        std::chrono::duration<double>(record.stage1Start - requestStart).count() * 1e3);
    }

private:
    void Started(int kind, Clock::time_point at)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (kind == FIPERequest::kStage1 && !m_Record.stage1Started)
        {
            m_Record.stage1Started = true;
            m_Record.stage1Start = at;
        }
    }
    void Add(int kind, double seconds, double cpuSeconds)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Record.kindSeconds[kind] += seconds;
        m_Record.kindCpuSeconds[kind] += cpuSeconds;
    }
    // A resumed run holds only the steps it ran itself: the times add up.
    void Stage2Done(const FStage2Process& process)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Record.stage2Runs;
        m_Record.noiseStepsApplied |= process.NoiseStepsApplied();
        m_Record.stepsRun |= process.StepsRun();
        for (uint32_t step = 0; step < FStage2Process::kStepCount; ++step)
            if ((process.StepsRun() & (1u << step)) != 0)
            {
                m_Record.stepSeconds[step] += process.StepSeconds()[step];
                m_Record.stepCpuSeconds[step] += process.StepCpuSeconds()[step];
            }
    }

    std::mutex m_Mutex;
    EngineRecord m_Record;
};

// The peak resident memory: Linux starts a new peak when "5" is written to
// clear_refs, so each save gets a peak of its own. Where that is refused the
// peak is the process's since its start (PerSave false).
class PeakMemory
{
public:
    void Restart()
    {
        FILE* file = std::fopen("/proc/self/clear_refs", "w");
        m_bPerSave = file != nullptr && std::fputs("5", file) >= 0;
        if (file != nullptr && std::fclose(file) != 0)
            m_bPerSave = false;
    }
    // In MiB: VmHWM of the process's status, else the resource usage's.
    double MiB() const
    {
        if (FILE* file = std::fopen("/proc/self/status", "r"))
        {
            char line[256];
            unsigned long kiB = 0;
            bool found = false;
            while (!found && std::fgets(line, sizeof line, file) != nullptr)
                found = std::sscanf(line, "VmHWM: %lu kB", &kiB) == 1;
            std::fclose(file);
            if (found)
                return kiB / 1024.0;
        }
        struct rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss / 1024.0;
    }
    bool PerSave() const { return m_bPerSave; }

private:
    bool m_bPerSave = false;
};

// One save from an empty cache.
struct ColdRun
{
    double seconds = 0.0;
    EngineRecord engine;
    Clock::time_point start;
    double peakMiB = 0.0;
    uint64_t found = 0;
    uint64_t created = 0;
    double cpuSeconds = 0.0;
    double systemSeconds = 0.0;
    long minorFaults = 0;
    long hugePageFaults = 0;
    uint64_t freshImageBytes = 0;
    std::size_t mostImageBytes = 0;
    // The image memory blocks in use at that most, largest first.
    std::vector<std::size_t> mostImageBlocks;
    double peakBytesPerPixel = 0.0;
    uint64_t hash = 0;
};

// The huge pages the kernel has faulted in so far ("thp_fault_alloc" of
// /proc/vmstat): counted for the whole machine, but only memory that asks
// for huge pages gets them, as the engine's image memory does. 0 where the
// count cannot be read.
long HugePageFaults()
{
    long count = 0;
    if (FILE* file = std::fopen("/proc/vmstat", "r"))
    {
        char line[256];
        bool found = false;
        while (!found && std::fgets(line, sizeof line, file) != nullptr)
            found = std::sscanf(line, "thp_fault_alloc %ld", &count) == 1;
        std::fclose(file);
    }
    return count;
}

// The process's CPU time (user and system, every thread) and its system
// part, minor page faults and the machine's huge-page faults so far.
struct ProcessUsage
{
    double cpuSeconds = 0.0;
    double systemSeconds = 0.0;
    long minorFaults = 0;
    long hugePageFaults = 0;
    uint64_t freshImageBytes = 0;

    static ProcessUsage Now()
    {
        struct rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        const double system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
        return ProcessUsage{ProcessCpuSeconds(), system, usage.ru_minflt, HugePageFaults(),
                            FIMemoryAllocator::GetLargeBlockFreshBytes()};
    }
};

// The fresh memory of a save, counted for the process alone: every minor
// fault as a 4 KiB page, and the image memory mapped afresh that no held
// pages filled (where huge pages fault in 2 MiB at a time). The machine's
// huge-page faults are printed beside it: other processes' count there too.
double FreshMiB(long minorFaults, uint64_t freshImageBytes)
{
    return double(minorFaults) * 4096.0 / 1048576.0 + double(freshImageBytes) / 1048576.0;
}

// FNV-1a of a file's bytes (0 when it cannot be read). The writers stamp
// the time of writing into the files ("YYYY:MM:DD HH:MM:SS"): every such
// text counts as zeros, so that files written at different times by the
// same code hash alike.
uint64_t FileHash(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr char kShape[] = "dddd:dd:dd dd:dd:dd";
    constexpr std::size_t kLength = sizeof kShape - 1;
    for (std::size_t i = 0; i + kLength <= bytes.size(); ++i)
    {
        const auto fits = [&](std::size_t k) {
            const char c = bytes[i + k];
            return kShape[k] == 'd' ? c >= '0' && c <= '9' : c == kShape[k];
        };
        std::size_t k = 0;
        while (k < kLength && fits(k))
            ++k;
        if (k == kLength)
            std::fill_n(bytes.begin() + std::ptrdiff_t(i), kLength, '\0');
    }
    uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// FNV-1a of a pixmap's pixels, row by row without the padding.
uint64_t PixmapHash(const FPixmap& pixmap, int bytesPerPixel)
{
    uint64_t hash = 14695981039346656037ull;
    const std::size_t rowBytes = std::size_t(pixmap.GetCols()) * std::size_t(bytesPerPixel);
    for (int y = 0; y < pixmap.GetRows(); ++y)
    {
        const unsigned char* row = pixmap.GetRow(y);
        for (std::size_t i = 0; i < rowBytes; ++i)
        {
            hash ^= row[i];
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// The cores of the process: the mask it started with, and every thread of
// it held to a mask (threads started afterwards inherit their starter's).
class ProcessCores
{
public:
    ProcessCores()
    {
        CPU_ZERO(&m_All);
        if (sched_getaffinity(0, sizeof m_All, &m_All) != 0 || CPU_COUNT(&m_All) == 0)
            for (unsigned int cpu = 0; cpu < benchfloors::Cores() && cpu < CPU_SETSIZE; ++cpu)
                CPU_SET(cpu, &m_All);
    }
    const cpu_set_t& All() const { return m_All; }
    // The lowest core of the mask alone.
    cpu_set_t First() const
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_All))
            {
                CPU_SET(cpu, &one);
                break;
            }
        return one;
    }
    // Sets the mask of every thread of the process; false when one refused.
    static bool Hold(const cpu_set_t& set)
    {
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr)
            return false;
        bool held = true;
        while (const dirent* entry = readdir(tasks))
        {
            const int tid = std::atoi(entry->d_name);
            if (tid > 0 && sched_setaffinity(tid, sizeof set, &set) != 0)
                held = false;
        }
        closedir(tasks);
        return held;
    }
    // "0-5" or "0,2,4".
    static std::string Describe(const cpu_set_t& set)
    {
        std::string text;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        {
            if (!CPU_ISSET(cpu, &set))
                continue;
            int last = cpu;
            while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
                ++last;
            if (!text.empty())
                text += ',';
            text += std::to_string(cpu);
            if (last > cpu)
            {
                text += '-';
                text += std::to_string(last);
            }
            cpu = last;
        }
        return text;
    }

private:
    cpu_set_t m_All;
};

// What one setting of the cores gave: the median cold JPEG save and the
// save with stage 2 cached against its reference.
struct CoreFigures
{
    unsigned int cores = 0;
    ColdRun cold;
    double wholeRoad = 0.0;
    EngineRecord cachedSave;
    double cachedSaveSeconds = 0.0;
    double referenceSeconds = 0.0;
};

class Bench
{
public:
    explicit Bench(const Options& o) : m_Options(o), m_Folder("lvbench-develop")
    {
        lvtest::K7RRecipe recipe = lvtest::K7RRecipe::Bench(o.rawCols, o.rawRows);
        recipe.darkFrame = true;
        // The chroma blurs on, all three of them (strength above 100).
        recipe.calibrationPayload = [](const lvtest::K7RRecipe& r) {
            lvtest::CamdataBuilder b = lvtest::K7RCalibration::Minimal(r);
            lvtest::K7RCalibration::AddChromaBlur(b, 150.0);
            return b.BuildFile(lvtest::CamOrder::Little);
        };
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
        std::printf("raw %dx%d, developed %dx%d (%.2f MP), ISO %d, cache limit %.0f MiB, cores %u\n",
                    m_Options.rawCols, m_Options.rawRows, m_iCols, m_iRows, Megapixels(), m_Options.iso,
                    m_uiCacheLimit / 1048576.0, benchfloors::Cores());
        // The floors first: the cold JPEG saves are reported against them.
        Floors();
        if (m_Options.compareCores)
        {
            if (!CompareCores())
                return false;
        }
        else
        {
            CoreFigures figures;
            if (m_Options.jpeg && !ColdSave("jpeg", FIPManagerRequest::kFileKindJPEG, &figures))
                return false;
            if (m_Options.tiff && !ColdSave("tiff", FIPManagerRequest::kFileKindTIFF, nullptr))
                return false;
            if (m_Options.jpeg && !SaveOverhead(figures))
                return false;
        }
        if (!Rerender())
            return false;
        struct rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak_rss_MiB (whole process): %.0f\ncores: %u\nband_threads: %u\n", usage.ru_maxrss / 1024.0,
                    benchfloors::Cores(), benchfloors::BandThreads());
        return true;
    }

private:
    double Megapixels() const { return double(m_iCols) * m_iRows / 1e6; }

    bool Drive(FIPManagerRequest& r)
    {
        if (FIPRequestWait::Run(m_Manager, r) == FIPRequestWait::Outcome::kDone)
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

    // The noise steps that must filter the bench raw at its ISO.
    uint32_t ExpectedNoiseSteps() const { return m_Options.iso >= 400 ? StepBits({6}) : StepBits({8, 9, 11, 12}); }

    bool ColdRunOnce(FIPManagerRequest::FileKind kind, ColdRun& run)
    {
        FIPManagerRequest r;
        Save(r, kind);
        EmptyCache();
        m_Times.Reset();
        const uint64_t found = m_pCache->GetFoundCount();
        const uint64_t created = m_pCache->GetCreatedCount();
        m_Peak.Restart();
        FIMemoryAllocator::ResetLargeBlockMostInUse();
        const ProcessUsage before = ProcessUsage::Now();
        run.start = Clock::now();
        if (!Drive(r))
            return false;
        run.seconds = benchfloors::SecondsSince(run.start);
        const ProcessUsage after = ProcessUsage::Now();
        run.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
        run.systemSeconds = after.systemSeconds - before.systemSeconds;
        run.mostImageBytes = FIMemoryAllocator::GetLargeBlockMostInUseBytes();
        run.mostImageBlocks = FIMemoryAllocator::GetLargeBlockMostInUseSizes();
        run.minorFaults = after.minorFaults - before.minorFaults;
        run.hugePageFaults = after.hugePageFaults - before.hugePageFaults;
        run.freshImageBytes = after.freshImageBytes - before.freshImageBytes;
        run.peakMiB = m_Peak.MiB();
        run.hash = FileHash(m_Folder.Path(kind == FIPManagerRequest::kFileKindJPEG ? "out.jpg" : "out.tif"));
        run.engine = m_Times.Record();
        run.found = m_pCache->GetFoundCount() - found;
        run.created = m_pCache->GetCreatedCount() - created;
        const uint32_t expected = ExpectedNoiseSteps();
        if (run.engine.stage2Runs == 0 || run.engine.noiseStepsApplied != expected)
        {
            std::fprintf(stderr,
                         "develop_bench: FAILED: the ISO %d raw was filtered by noise steps %s, not by %s: the save "
                         "did not take the road it is meant to measure\n",
                         m_Options.iso, StepList(run.engine.noiseStepsApplied).c_str(), StepList(expected).c_str());
            return false;
        }
        return true;
    }

    // The JPEG saves on the first core alone, then on all, and the table
    // of both.
    bool CompareCores()
    {
        const cpu_set_t settings[2] = {m_Cores.First(), m_Cores.All()};
        std::vector<CoreFigures> figures;
        for (const cpu_set_t& set : settings)
        {
            if (!ProcessCores::Hold(set))
            {
                std::fprintf(stderr, "develop_bench: the threads cannot be held to cores %s\n",
                             ProcessCores::Describe(set).c_str());
                return false;
            }
            figures.emplace_back();
            CoreFigures& f = figures.back();
            f.cores = benchfloors::Cores();
            std::printf("--- on %u core%s (%s), band threads %u ---\n", f.cores, f.cores == 1 ? "" : "s",
                        ProcessCores::Describe(set).c_str(), benchfloors::BandThreads());
            if (!ColdSave("jpeg", FIPManagerRequest::kFileKindJPEG, &f) || !SaveOverhead(f))
                return false;
        }
        PrintComparison(figures[0], figures[1]);
        return true;
    }

    static void PrintComparison(const CoreFigures& one, const CoreFigures& all)
    {
        std::printf("stage times of the JPEG save (median runs), %u core against %u cores:\n", one.cores, all.cores);
        std::printf("  %-30s %12s %12s %9s\n", "ms", "1 core", (std::to_string(all.cores) + " cores").c_str(),
                    "speed-up");
        const auto row = [](const std::string& name, double a, double b) {
            std::printf("  %-30s %12.1f %12.1f %8.2fx\n", name.c_str(), a * 1e3, b * 1e3, b > 0.0 ? a / b : 0.0);
        };
        const auto loads = [](const ColdRun& run) {
            return run.engine.stage1Started ? std::chrono::duration<double>(run.engine.stage1Start - run.start).count()
                                            : 0.0;
        };
        row("loads", loads(one.cold), loads(all.cold));
        for (int kind = 0; kind < kTimedKinds; ++kind)
        {
            row(kKindNames[kind], one.cold.engine.kindSeconds[kind], all.cold.engine.kindSeconds[kind]);
            if (kind == FIPERequest::kStage2)
                for (const uint32_t step : kNoiseSteps)
                    if ((one.cold.engine.noiseStepsApplied & (1u << step)) != 0)
                        row("  noise step " + std::to_string(step), one.cold.engine.stepSeconds[step],
                            all.cold.engine.stepSeconds[step]);
        }
        row("whole save", one.cold.seconds, all.cold.seconds);
        std::printf("  %-30s %12.1f %12.1f\n", "cpu of the save", one.cold.cpuSeconds * 1e3,
                    all.cold.cpuSeconds * 1e3);
        row("stage 2 cached: stage3", one.cachedSave.kindSeconds[FIPERequest::kStage3],
            all.cachedSave.kindSeconds[FIPERequest::kStage3]);
        row("stage 2 cached: stage4", one.cachedSave.kindSeconds[FIPERequest::kStage4],
            all.cachedSave.kindSeconds[FIPERequest::kStage4]);
        row("stage 2 cached: save", one.cachedSaveSeconds, all.cachedSaveSeconds);
        row("stage 2 cached: reference", one.referenceSeconds, all.referenceSeconds);
        std::printf("  %-30s %12.3f %12.3f\n", "save_overhead (target 1.25)",
                    one.cachedSaveSeconds / one.referenceSeconds, all.cachedSaveSeconds / all.referenceSeconds);
        std::printf("  %-30s %12.2f %12.2f\n", "whole_road", one.wholeRoad, all.wholeRoad);
        std::printf("  %-30s %12ld %12ld\n", "minor faults", one.cold.minorFaults, all.cold.minorFaults);
        std::printf("  %-30s %12.1f %12.1f\n", "peak bytes per pixel", one.cold.peakBytesPerPixel,
                    all.cold.peakBytesPerPixel);
    }

    // `figures`, when given, receives the median run.
    bool ColdSave(const char* name, FIPManagerRequest::FileKind kind, CoreFigures* figures)
    {
        std::vector<ColdRun> runs(static_cast<std::size_t>(m_Options.runs));
        for (ColdRun& run : runs)
            if (!ColdRunOnce(kind, run))
                return false;
        const bool jpeg = kind == FIPManagerRequest::kFileKindJPEG;
        // The floors of a JPEG save: encoding, the colour transform on one
        // thread, copying.
        const double jpegFloor = benchfloors::JpegFloorSeconds(m_iCols, m_iRows);
        const double memcpyFloor = benchfloors::MemcpyFloorSeconds(m_iCols, m_iRows);
        const double floors = jpegFloor + benchfloors::LcmsFloorSeconds(m_iCols, m_iRows, 1) + memcpyFloor;
        std::printf("%s save from an empty cache, %d runs:", name, m_Options.runs);
        for (const ColdRun& run : runs)
            std::printf(jpeg ? " %.1f ms (whole_road %.2f)" : " %.1f ms", run.seconds * 1e3, run.seconds / floors);
        std::printf("\n%s save, each run: minor faults, fresh image MiB, fresh MiB, huge-page faults of the "
                    "machine, CPU ms, wall ms, peak MiB:",
                    name);
        for (const ColdRun& run : runs)
            std::printf(" (%ld, %.0f, %.0f, %ld, %.0f, %.0f, %.0f)", run.minorFaults,
                        double(run.freshImageBytes) / 1048576.0, FreshMiB(run.minorFaults, run.freshImageBytes),
                        run.hugePageFaults, run.cpuSeconds * 1e3, run.seconds * 1e3, run.peakMiB);
        std::printf("\n");
        // Every run after the first is a later save of the same size in the
        // same process: it should find the memory of the one before.
        if (runs.size() >= 2)
            std::printf("  second_save_fresh_MiB: %.1f (target 64 or less; minor faults %ld, fresh image memory "
                        "%.1f MiB, huge-page faults %ld of the machine)\n",
                        FreshMiB(runs[1].minorFaults, runs[1].freshImageBytes), runs[1].minorFaults,
                        double(runs[1].freshImageBytes) / 1048576.0, runs[1].hugePageFaults);
        // The first run is the first save of the process (only the floors
        // ran before it): it faults in the memory that the later ones find.
        std::printf("  first_save_fresh_MiB: %.1f (minor faults %ld, fresh image memory %.1f MiB, huge-page faults "
                    "%ld of the machine; image memory in use at most %.1f MiB at once, the least it can fault in)\n",
                    FreshMiB(runs[0].minorFaults, runs[0].freshImageBytes), runs[0].minorFaults,
                    double(runs[0].freshImageBytes) / 1048576.0, runs[0].hugePageFaults,
                    double(runs[0].mostImageBytes) / 1048576.0);
        // What makes up that most: the images and the buffers of the phase
        // that holds the most, by their sizes.
        std::printf("  first_save_peak_blocks_MiB:");
        for (std::size_t i = 0; i < runs[0].mostImageBlocks.size(); ++i)
            std::printf("%s%.1f", i == 0 ? " " : " + ", double(runs[0].mostImageBlocks[i]) / 1048576.0);
        std::printf(" (%.1f bytes a developed pixel)\n", double(runs[0].mostImageBytes) / (Megapixels() * 1e6));
        if (runs.size() >= 2)
        {
            std::vector<double> laterCpu, laterWall, laterSystem;
            for (std::size_t i = 1; i < runs.size(); ++i)
            {
                laterCpu.push_back(runs[i].cpuSeconds);
                laterWall.push_back(runs[i].seconds);
                laterSystem.push_back(runs[i].systemSeconds);
            }
            const double cpu = benchfloors::Median(laterCpu);
            const double wall = benchfloors::Median(laterWall);
            std::printf("  first_save_against_later: cpu %.0f ms against %.0f ms, %.2fx (target 1.15 or less); wall "
                        "%.0f ms against %.0f ms, %.2fx\n",
                        runs[0].cpuSeconds * 1e3, cpu * 1e3, runs[0].cpuSeconds / cpu, runs[0].seconds * 1e3,
                        wall * 1e3, runs[0].seconds / wall);
            // The kernel's part is mostly the faulting in of fresh pages,
            // which the later saves find in place.
            const double system = benchfloors::Median(laterSystem);
            std::printf("  first_save_cpu_split: user %.0f ms against %.0f ms; system %.0f ms against %.0f ms\n",
                        (runs[0].cpuSeconds - runs[0].systemSeconds) * 1e3, (cpu - system) * 1e3,
                        runs[0].systemSeconds * 1e3, system * 1e3);
            // The first save cannot fault in less than the most image
            // memory it holds at once; what that costs on this machine, at
            // this moment, bounds how near a later save the first can come.
            const double faultFloor = benchfloors::FaultFloorCpuSeconds(runs[0].mostImageBytes);
            std::printf("  first_save_fault_floor: faulting in %.1f MiB of fresh image memory costs %.0f ms of "
                        "cpu here; first save's extra %.0f ms, %.2fx that floor; the least first/later this "
                        "machine allows %.2fx\n",
                        double(runs[0].mostImageBytes) / 1048576.0, faultFloor * 1e3,
                        (runs[0].cpuSeconds - cpu) * 1e3, faultFloor > 0.0 ? (runs[0].cpuSeconds - cpu) / faultFloor : 0.0,
                        (cpu + faultFloor) / cpu);
        }
        for (std::size_t i = 0; i < runs.size(); ++i)
            std::printf("hash %s run %zu: %016llx\n", jpeg ? "out.jpg" : "out.tif", i + 1,
                        static_cast<unsigned long long>(runs[i].hash));
        // The median run (the upper one of an even count), whole.
        std::vector<const ColdRun*> order;
        for (const ColdRun& run : runs)
            order.push_back(&run);
        std::sort(order.begin(), order.end(), [](const ColdRun* a, const ColdRun* b) { return a->seconds < b->seconds; });
        const ColdRun& median = *order[order.size() / 2];
        std::printf("%s save median: %.1f ms, %.2f MP/s, cache limit %.0f MiB, cores %u\n", name,
                    median.seconds * 1e3, Megapixels() / median.seconds, m_uiCacheLimit / 1048576.0,
                    benchfloors::Cores());
        if (figures != nullptr)
        {
            figures->cold = median;
            figures->cold.peakBytesPerPixel = median.peakMiB * 1048576.0 / (Megapixels() * 1e6);
            figures->wholeRoad = median.seconds / floors;
        }
        if (jpeg)
        {
            std::printf("  whole_road: %.2f (target 6 or less; floors jpeg + lcms2 + memcpy %.1f ms)\n",
                        median.seconds / floors, floors * 1e3);
            // For comparison only: against the colour transform on the band
            // threads, as the engine's own passes run.
            const double bandFloors =
                jpegFloor + benchfloors::LcmsFloorSeconds(m_iCols, m_iRows, benchfloors::BandThreads()) + memcpyFloor;
            std::printf("  whole_road_lcms2_bands: %.2f (no target; floors %.1f ms)\n", median.seconds / bandFloors,
                        bandFloors * 1e3);
        }
        EngineTimes::Print(median.engine, median.start, memcpyFloor);
        std::printf("  cache_found: %llu\n  cache_created: %llu\n", static_cast<unsigned long long>(median.found),
                    static_cast<unsigned long long>(median.created));
        std::printf("  peak_rss_MiB%s: %.0f\n", m_Peak.PerSave() ? "" : " (whole process)", median.peakMiB);
        std::printf("  peak_bytes_per_developed_pixel: %.1f\n", median.peakMiB * 1048576.0 / (Megapixels() * 1e6));
        std::printf("  minor_faults: %ld\n  cpu_ms: %.1f (wall %.1f ms)\n", median.minorFaults, median.cpuSeconds * 1e3,
                    median.seconds * 1e3);
        if (runs.size() >= 2)
        {
            std::printf("%s save, the first run (the first save of the process):\n", name);
            EngineTimes::Print(runs[0].engine, runs[0].start, memcpyFloor);
        }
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
        m_uiReferenceHash = FileHash(m_Folder.Path("reference.jpg"));
        return true;
    }

    bool SaveOverhead(CoreFigures& figures)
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
                EngineTimes::Print(m_Times.Record(), start);
            }
            FIPManagerRequest save;
            Save(save, FIPManagerRequest::kFileKindJPEG, ++cropCols);
            m_Times.Reset();
            start = Clock::now();
            if (!Drive(save))
                return false;
            saves.push_back(benchfloors::SecondsSince(start));
            std::printf("hash reference.jpg less %d columns: %016llx\nhash out.jpg less %d columns: %016llx\n",
                        cropCols - 1, static_cast<unsigned long long>(m_uiReferenceHash), cropCols,
                        static_cast<unsigned long long>(FileHash(m_Folder.Path("out.jpg"))));
        }
        std::printf("jpeg save with stage 2 cached (last run):\n");
        figures.cachedSave = m_Times.Record();
        EngineTimes::Print(figures.cachedSave, start);
        const double save = benchfloors::Median(saves);
        const double reference = benchfloors::Median(references);
        figures.cachedSaveSeconds = save;
        figures.referenceSeconds = reference;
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
            std::printf("hash view exposure %.2f: %016llx\n", 0.01 * run,
                        static_cast<unsigned long long>(PixmapHash(*r.m_pResultImage->GetPixmapPtr(), 4)));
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
    ProcessCores m_Cores;
    BenchTempFolder m_Folder;
    FUnicodeStr m_usURL;
    unsigned m_uiCacheLimit = kMainWindowCache;
    unsigned m_uiPreviousLimit = 0;
    FCache* m_pCache = nullptr;
    EngineTimes m_Times;
    PeakMemory m_Peak;
    IPManager2 m_Manager;
    int m_iCols = 0;
    int m_iRows = 0;
    uint64_t m_uiReferenceHash = 0;
};
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
    {
        std::fprintf(stderr, "usage: develop_bench [--size WxH] [--iso 100|800] [--out jpeg|tiff|both] [--runs N] "
                             "[--compare-cores]\n");
        return 2;
    }
    Bench bench(options);
    return bench.Run() ? 0 : 1;
}
