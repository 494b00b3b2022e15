/*
 * Builds synthetic pixels from a fixed seed and times plain reference work on them, giving the
 * seconds that benchmark results are divided by. The floor classes allocate and fill their buffers
 * in the constructor, so Run covers just the copy, transform or compression. The cached
 * *FloorSeconds functions pass a lambda to Measured, which on a new key builds the workload and
 * has SecondsPerRun take the median of its timed runs. The banded workloads hand a job struct on
 * the caller's stack to row-band callbacks, which write separate rows of one output buffer.
 */
#include "BenchFloors.h"

#include <lcms2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>

#include <sys/mman.h>
#include <sys/resource.h>

#include "DoThreadedPix.h"
#include "FJPEGLineWriter.h"
#include "ICCProfiles.h"
#include "LCMSTransform.h"

namespace benchfloors
{
unsigned int Cores()
{
    // The processors this process may run on (a run pinned with taskset
    // counts its own), else all of the machine's.
    return FPixelProc2::UsableCores();
}

// The threads the passes' bands run on.
unsigned int BandThreads()
{
    return FPixelProc2::CountThreadedPixThreads(FPixelProc2::kThreadedPixBands, FPixelProc2::kThreadedPixBands);
}

// Call this before the benchmarks are run, since the library prints its context at the head of the
// report.
void ReportMachine()
{
    benchmark::AddCustomContext("cores", std::to_string(Cores()));
    benchmark::AddCustomContext("band_threads", std::to_string(BandThreads()));
}

std::vector<uint16_t> MakeImage48(int cols, int rows)
{
    std::vector<uint16_t> image(std::size_t(cols) * std::size_t(rows) * 3);
    // The constant seed gives the same pixels for the same size, so floors and tested code work on
    // equal data.
    std::mt19937 rng(1234);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::size_t i = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < 3; ++c)
            {
                // Halfway across and down, channel 1 gets 2000 + 25000 + 4500 + 3000 = 34500
                // before noise. Near the last corner channel 2 approaches 67000, so the clamp is
                // needed: converting an out-of-range double to uint16_t is undefined.
                const double v = 2000.0 + 50000.0 * x / cols + 9000.0 * y / rows + 3000.0 * c + noise(rng);
                image[i++] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
            }
    return image;
}

// The shift must be at least 1 for the full range to fit: 65535 >> 1 is 32767, the largest
// int16_t, while an unshifted value above that would turn negative. Values left over after the
// last whole triple are dropped.
std::vector<FPixelClass48SRGB> SignedImage(const std::vector<uint16_t>& image48, int shift)
{
    std::vector<FPixelClass48SRGB> image(image48.size() / 3);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = FPixelClass48SRGB{int16_t(image48[3 * i] >> shift), int16_t(image48[3 * i + 1] >> shift),
                                     int16_t(image48[3 * i + 2] >> shift)};
    return image;
}

std::vector<FPixelClass48SRGB> MakeWorkingImage(int cols, int rows)
{
    return SignedImage(MakeImage48(cols, rows), 1);
}

std::vector<FPixelClass48SRGB> MakeLinearImage(int cols, int rows)
{
    // In Q12, 1.0 is 4096, so 32768 >> 3 gives exactly 1.0 and 65535 >> 3 gives 8191, just under
    // 2.0.
    return SignedImage(MakeImage48(cols, rows), 3);
}

// --- memcpy ---------------------------------------------------------------------

MemcpyFloor::MemcpyFloor(int cols, int rows)
    : m_Source(MakeImage48(cols, rows)), m_Destination(m_Source.size())
{
}

void MemcpyFloor::Run()
{
    std::memcpy(m_Destination.data(), m_Source.data(), Bytes());
    // Nothing reads the destination afterwards, so these two calls keep the compiler from dropping
    // the copy as dead work.
    benchmark::DoNotOptimize(m_Destination.data());
    benchmark::ClobberMemory();
}

// --- lcms2 -------------------------------------------------------------------------

namespace
{
// lcms2 reports its errors here, not on the console.
void LcmsError(cmsContext, cmsUInt32Number code, const char* text)
{
    std::fprintf(stderr, "lcms2 error %u: %s\n", code, text);
}

// ROMM RGB: the ProPhoto primaries, a D50 white and a 1.8 power curve.
cmsHPROFILE MakeRommProfile()
{
    const cmsCIExyY white{0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile holds its own copy of the curve, so the one curve shared by the three channels
    // is freed once, here.
    cmsFreeToneCurve(curve);
    return profile;
}

// What the bands share: one transform and the starts of both whole buffers. Each band works out
// its own offset from its first row.
struct BandJob
{
    cmsHTRANSFORM transform;
    const uint16_t* source;
    uint8_t* output;
    int cols;
};

void TransformBand(FThreadedPixBand* band)
{
    const BandJob& job = *static_cast<const BandJob*>(band->m_pArg1);
    const std::size_t first = band->m_uiFirstRow;
    // The last row is inclusive, hence the + 1: rows 10 to 19 make 10 rows.
    const std::size_t rows = band->m_uiLastRow - band->m_uiFirstRow + 1;
    // Offsets count elements, not bytes: with 100 columns, row 10 starts at element 3000 of both
    // buffers, which is byte 6000 of the 16-bit source and byte 3000 of the output.
    cmsDoTransform(job.transform, job.source + first * std::size_t(job.cols) * 3,
                   job.output + first * std::size_t(job.cols) * 3, static_cast<cmsUInt32Number>(rows * job.cols));
}
} // namespace

struct LcmsFloor::Transform
{
    cmsHTRANSFORM handle = nullptr;
};

LcmsFloor::LcmsFloor(int cols, int rows)
    : m_iCols(cols), m_iRows(rows), m_Source(MakeImage48(cols, rows)), m_Output(std::size_t(cols) * rows * 3),
      m_pTransform(std::make_unique<Transform>())
{
    // Set before the first profile is made, so that errors in the setup below are reported too.
    cmsSetLogErrorHandler(&LcmsError);
    cmsHPROFILE romm = MakeRommProfile();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    m_pTransform->handle = cmsCreateTransform(romm, TYPE_RGB_16, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // The finished transform no longer needs its profiles, so both are closed before the check and
    // a failure leaves none open.
    cmsCloseProfile(romm);
    cmsCloseProfile(srgb);
    if (m_pTransform->handle == nullptr)
        throw std::runtime_error("lcms2: no ROMM to sRGB transform");
}

LcmsFloor::~LcmsFloor()
{
    if (m_pTransform->handle != nullptr)
        cmsDeleteTransform(m_pTransform->handle);
}

void LcmsFloor::Run(unsigned int bands)
{
    BandJob job{m_pTransform->handle, m_Source.data(), m_Output.data(), m_iCols};
    // A single band is built by hand and run on the calling thread, which keeps thread handling
    // out of the one-thread floor.
    if (bands <= 1)
    {
        FThreadedPixBand band;
        band.m_pArg1 = &job;
        band.m_uiFirstRow = 0;
        band.m_uiLastRow = static_cast<unsigned int>(m_iRows - 1);
        TransformBand(&band);
    }
    else
    {
        // The job lives on this stack frame, so the bands have to be finished when this call
        // returns.
        FPixelProc2::DoThreadedPix(&TransformBand, &job, nullptr, static_cast<unsigned int>(m_iRows), nullptr, bands);
    }
    benchmark::DoNotOptimize(m_Output.data());
    benchmark::ClobberMemory();
}

// --- JPEG ---------------------------------------------------------------------------

JpegFloor::JpegFloor(int cols, int rows) : m_iCols(cols), m_iRows(rows), m_pCompressor(tjInitCompress())
{
    if (m_pCompressor == nullptr)
        throw std::runtime_error("libjpeg-turbo: no compressor");
    // The pixels to compress are the sRGB output of one lcms2 pass. They are copied, because the
    // temporary floor ends with the constructor.
    LcmsFloor pixels(cols, rows);
    pixels.Run();
    m_Pixels = pixels.Output();
}

JpegFloor::~JpegFloor()
{
    // The library allocated this buffer, so its own function must free it. Without any Run the
    // pointer is still null and nothing is freed.
    tjFree(m_pBuffer);
    tjDestroy(m_pCompressor);
}

int JpegFloor::Quality()
{
    return gJpegQuality[10];
}

void JpegFloor::Run()
{
    // The buffer is reused; its size must travel with it (a reused buffer
    // with a size of 0 makes the library free memory it does not own).
    unsigned long size = m_uiBufferSize;
    // On the first run the buffer is null and the library allocates it. The pitch of 0 means
    // tightly packed rows.
    if (tjCompress2(m_pCompressor, m_Pixels.data(), m_iCols, 0, m_iRows, TJPF_RGB, &m_pBuffer, &size, TJSAMP_444,
                    Quality(), 0) != 0)
        throw std::runtime_error(std::string("tjCompress2: ") + tjGetErrorStr2(m_pCompressor));
    m_uiBufferSize = size;
    m_uiLastSize = size;
    benchmark::DoNotOptimize(m_pBuffer);
}

// --- display ---------------------------------------------------------------------

namespace
{
struct DisplayJob
{
    cmsHTRANSFORM transform;
    const uint8_t* source;
    uint8_t* output;
    int cols;
};

void DisplayBand(FThreadedPixBand* band)
{
    const DisplayJob& job = *static_cast<const DisplayJob*>(band->m_pArg1);
    const std::size_t first = band->m_uiFirstRow;
    const std::size_t rows = band->m_uiLastRow - band->m_uiFirstRow + 1;
    // Input steps 3 bytes per pixel and output 4, so with 100 columns row 10 starts at source byte
    // 3000 and output byte 4000.
    cmsDoTransform(job.transform, job.source + first * std::size_t(job.cols) * 3,
                   job.output + first * std::size_t(job.cols) * 4, static_cast<cmsUInt32Number>(rows * job.cols));
}
} // namespace

// The output starts as 0xFF, so the alpha bytes, which the transform does not write, stay opaque.
DisplayFloor::DisplayFloor(int cols, int rows)
    : m_iCols(cols), m_iRows(rows), m_Output(std::size_t(cols) * rows * 4, 0xFF)
{
    const std::vector<uint16_t> image48 = MakeImage48(cols, rows);
    m_Source.resize(image48.size());
    for (std::size_t i = 0; i < image48.size(); ++i)
        m_Source[i] = static_cast<uint8_t>(image48[i] >> 8);
    m_hTransform = FPixelProc2::GetLCMSTransform(kColorSpaceAppleRGB, TYPE_RGB_8, kColorSpaceSRGB, TYPE_ARGB_8);
    if (m_hTransform == nullptr)
        throw std::runtime_error("lcms2: no Apple RGB to sRGB transform");
}

void DisplayFloor::Run(unsigned int bands)
{
    DisplayJob job{static_cast<cmsHTRANSFORM>(m_hTransform), m_Source.data(), m_Output.data(), m_iCols};
    FPixelProc2::DoThreadedPix(&DisplayBand, &job, nullptr, static_cast<unsigned int>(m_iRows), nullptr, bands);
    benchmark::DoNotOptimize(m_Output.data());
    benchmark::ClobberMemory();
}

// --- measured floors ---------------------------------------------------------------

double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

void ReportAgainstFloor(benchmark::State& state, const std::vector<double>& times, double floorSeconds)
{
    if (times.empty())
        return;
    const double median = Median(times);
    // A median of 0.030 s against a floor of 0.010 s gives x_floor 3, floor_ms 10 and median_ms
    // 30.
    state.counters["x_floor"] = median / floorSeconds;
    state.counters["floor_ms"] = floorSeconds * 1e3;
    state.counters["median_ms"] = median * 1e3;
}

double SecondsPerRun(const std::function<void()>& run, int runs)
{
    run();
    std::vector<double> times;
    // At least one run is timed even for a count of 0 or less, so Median has a value to return.
    for (int i = 0; i < std::max(runs, 1); ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(SecondsSince(start));
    }
    return Median(times);
}

namespace
{
// Each floor is measured once per process and key.
template <class Key>
double Measured(const char* kind, const Key& key, const std::function<double()>& measure)
{
    // These statics exist once per Key type, so kinds with the same tuple type share a map and the
    // kind string keeps them apart. The lock is held while measuring, so a measure function must
    // not call Measured with the same Key type.
    static std::mutex mutex;
    static std::map<std::pair<std::string, Key>, double> floors;
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = floors.find({kind, key});
    if (found != floors.end())
        return found->second;
    // The right side is evaluated first, so a measurement that throws leaves no entry and the next
    // call tries again.
    return floors[{kind, key}] = measure();
}
} // namespace

double MemcpyFloorSeconds(int cols, int rows)
{
    // The 1u fills the place of the band count, giving the same key type as the lcms2 and display
    // floors.
    return Measured("memcpy", std::tuple{cols, rows, 1u}, [&] {
        MemcpyFloor floor(cols, rows);
        return SecondsPerRun([&] { floor.Run(); });
    });
}

double MemcpyBytesFloorSeconds(std::size_t bytes, int runs)
{
    return Measured("memcpy bytes", std::tuple{bytes, runs}, [&] {
        const std::vector<uint8_t> from(bytes, 0x5A);
        std::vector<uint8_t> to(bytes);
        return SecondsPerRun(
            [&] {
                std::memcpy(to.data(), from.data(), bytes);
                benchmark::DoNotOptimize(to.data());
                benchmark::ClobberMemory();
            },
            runs);
    });
}

double FaultFloorCpuSeconds(std::size_t bytes)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    constexpr std::size_t kPage = 4096;
    // Rounds up to whole huge pages: 3 MiB becomes 4 MiB.
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (length == 0)
        return 0.0;
    // The extra huge page leaves room to align the base. For 4 MiB, 6 MiB are mapped; a start 1
    // MiB past a boundary moves up 1 MiB and the range ends at 5 MiB.
    const std::size_t span = length + kHugePage;
    void* const mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return 0.0;
    auto* const start = static_cast<unsigned char*>(mapped);
    auto* const base =
        reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) / kHugePage * kHugePage);
#if defined(MADV_HUGEPAGE)
    // Only a request, so the result is ignored; the loop below touches the memory with either page
    // size.
    madvise(base, length, MADV_HUGEPAGE);
#endif
    const auto cpu = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    };
    const double before = cpu();
    // Steps by the small page to reach all of them. Where a huge page is granted, its first write
    // faults in 2 MiB and the other 511 cost little.
    for (std::size_t offset = 0; offset < length; offset += kPage)
        base[offset] = 1;
    benchmark::ClobberMemory();
    const double seconds = cpu() - before;
    // Unmaps from the original address over the whole span, not from the aligned base.
    munmap(mapped, span);
    return seconds;
}

double LcmsFloorSeconds(int cols, int rows, unsigned int bands)
{
    return Measured("lcms2", std::tuple{cols, rows, bands}, [&] {
        LcmsFloor floor(cols, rows);
        return SecondsPerRun([&] { floor.Run(bands); });
    });
}

double DisplayFloorSeconds(int cols, int rows, unsigned int bands)
{
    // The band count is part of the key, so runs on 2 and on 4 bands are kept as separate floors.
    return Measured("display", std::tuple{cols, rows, bands}, [&] {
        DisplayFloor floor(cols, rows);
        return SecondsPerRun([&] { floor.Run(bands); });
    });
}

double JpegFloorSeconds(int cols, int rows)
{
    return Measured("jpeg", std::tuple{cols, rows, 1u}, [&] {
        JpegFloor floor(cols, rows);
        return SecondsPerRun([&] { floor.Run(); });
    });
}
} // namespace benchfloors
