// The floors of the benchmarks: reference workloads on the same pixels as
// the code under test, measured in the same run, so that every result is a
// ratio to a floor taken on the same machine at the same moment.
//
//   memcpy   a copy of a 48-bit RGB image (6 bytes per pixel)
//   lcms2    the ROMM RGB 16-bit to sRGB 8-bit transform of its pixels
//            (perceptual intent, no flags), on one thread or on bands
//   jpeg     libjpeg-turbo's tjCompress2 of the 8-bit pixels at the quality
//            of the JPEG writer's level 10, without subsampling as the
//            writer does at that level
//   display  the lcms2 transform of 8-bit RGB pixels from the program's
//            Apple RGB profile to its sRGB profile, 8-bit ARGB, on the bands
//            of the pixel passes (what a window's picture costs at least)
//
// A benchmark times its own body with RunAgainstFloor, which adds the
// counters "x_floor" (median iteration time / floor time) and "floor_ms".
// ReportMachine puts the cores and the band threads into the report's
// context.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "FPixmap.h"

namespace benchfloors
{
// A full raw image and the view of a review window.
inline constexpr int kImageCols = 5472;
inline constexpr int kImageRows = 3648;
inline constexpr int kViewCols = 1368;
inline constexpr int kViewRows = 912;

// The processors this process may run on, and the threads the bands of the
// pixel passes run on.
unsigned int Cores();
unsigned int BandThreads();
// Adds "cores" and "band_threads" to the benchmark report's context.
void ReportMachine();

// A 48-bit RGB image of smooth gradients with seeded noise, interleaved
// R, G, B, 16-bit values spread over the whole range (as ROMM 16-bit data).
std::vector<uint16_t> MakeImage48(int cols, int rows);
// The pixels of such an image as signed 16-bit data, each value shifted
// right by `shift` bits.
std::vector<FPixelClass48SRGB> SignedImage(const std::vector<uint16_t>& image48, int shift);
// The same pixels as signed 16-bit working data of the raw development
// (each value halved: 0 .. 32767).
std::vector<FPixelClass48SRGB> MakeWorkingImage(int cols, int rows);
// The same pixels as a linear image of the development (Q12, 0 .. 2.0: each
// value shifted right by 3).
std::vector<FPixelClass48SRGB> MakeLinearImage(int cols, int rows);

// memcpy of a 48-bit image.
class MemcpyFloor
{
public:
    MemcpyFloor(int cols, int rows);
    void Run();
    std::size_t Bytes() const { return m_Source.size() * sizeof(uint16_t); }

private:
    std::vector<uint16_t> m_Source;
    std::vector<uint16_t> m_Destination;
};

// The ROMM 16-bit to sRGB 8-bit transform of a 48-bit image.
class LcmsFloor
{
public:
    LcmsFloor(int cols, int rows);
    ~LcmsFloor();
    LcmsFloor(const LcmsFloor&) = delete;
    LcmsFloor& operator=(const LcmsFloor&) = delete;

    // One pass over every row; with bands > 1 the rows are cut into bands
    // that run on threads of their own, as the pixel passes do.
    void Run(unsigned int bands = 1);
    const std::vector<uint8_t>& Output() const { return m_Output; }
    int Cols() const { return m_iCols; }
    int Rows() const { return m_iRows; }

private:
    struct Transform;
    int m_iCols;
    int m_iRows;
    std::vector<uint16_t> m_Source;
    std::vector<uint8_t> m_Output;
    std::unique_ptr<Transform> m_pTransform;
};

// tjCompress2 of the 8-bit RGB pixels of a 48-bit image.
class JpegFloor
{
public:
    JpegFloor(int cols, int rows);
    ~JpegFloor();
    JpegFloor(const JpegFloor&) = delete;
    JpegFloor& operator=(const JpegFloor&) = delete;

    void Run();
    static int Quality();  // the JPEG writer's quality at level 10
    std::size_t LastSize() const { return m_uiLastSize; }

private:
    int m_iCols;
    int m_iRows;
    std::vector<uint8_t> m_Pixels;
    void* m_pCompressor;
    unsigned char* m_pBuffer = nullptr;
    unsigned long m_uiBufferSize = 0;
    std::size_t m_uiLastSize = 0;
};

// The display transform of 8-bit RGB pixels (the high bytes of a 48-bit
// image) from Apple RGB to sRGB, 8-bit ARGB (alpha first; the transform
// leaves alpha as it finds it).
class DisplayFloor
{
public:
    DisplayFloor(int cols, int rows);
    // One pass cut into `bands` row bands on threads, as the pixel passes.
    void Run(unsigned int bands);
    // The source pixels, 3 bytes each, rows from the top.
    const std::vector<uint8_t>& Source() const { return m_Source; }
    int Cols() const { return m_iCols; }
    int Rows() const { return m_iRows; }

private:
    int m_iCols;
    int m_iRows;
    std::vector<uint8_t> m_Source;
    std::vector<uint8_t> m_Output;
    void* m_hTransform;
};

// Seconds per run of a workload: the median of `runs` timed runs after one
// run to warm caches and pages.
double SecondsPerRun(const std::function<void()>& run, int runs = 9);

// Floors measured once per process and size.
double MemcpyFloorSeconds(int cols, int rows);
// memcpy of a buffer of `bytes` bytes, the median of `runs` timed runs.
double MemcpyBytesFloorSeconds(std::size_t bytes, int runs = 9);
double LcmsFloorSeconds(int cols, int rows, unsigned int bands = 1);
// Processor seconds (user and system, this thread) to fault in `bytes` of
// fresh anonymous memory mapped as the image memory is (on huge-page
// boundaries, huge pages asked for), one write per page: what a process
// pays, at least, the first time it holds that much image memory.
// Measured each call, never kept: it depends on the machine's state.
double FaultFloorCpuSeconds(std::size_t bytes);
double JpegFloorSeconds(int cols, int rows);
double DisplayFloorSeconds(int cols, int rows, unsigned int bands);

// Seconds since `start` on the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of the values (the upper one of an even count).
double Median(std::vector<double> values);

// Adds the counters "x_floor" (the median of `times` / `floorSeconds`),
// "floor_ms" and "median_ms"; nothing when there are no times.
void ReportAgainstFloor(benchmark::State& state, const std::vector<double>& times, double floorSeconds);

// Runs the benchmark loop over `body`, timing each iteration, and reports
// the median iteration's ratio to the floor.
template <class Body>
void RunAgainstFloor(benchmark::State& state, double floorSeconds, Body&& body)
{
    std::vector<double> times;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(SecondsSince(start));
    }
    ReportAgainstFloor(state, times, floorSeconds);
}
} // namespace benchfloors
