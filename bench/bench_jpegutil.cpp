// Quarter turns of files in place, on 6000 x 4000 pictures:
//
//   BM_TurnJpeg   CJpegUtil::rotateImage of a JPEG with EXIF data (and its
//                 thumbnail) and an ICC profile, against a floor of the bare
//                 work: reading the file, the library's lossless turn of its
//                 bytes, and writing and syncing that many bytes to a new
//                 file in the same folder. Target: at most 1.25 x the floor.
//   BM_TurnTiff   CJpegUtil::rotateImage of a 48-bit RGB TIFF, against
//                 reading it and writing it unturned with the same TIFF
//                 reader and line writer. Target: at most 2 x the floor.
//
// The files live in a private folder removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "CJpegUtil.h"
#include "FHasProperties.h"
#include "FJPEGLineWriter.h"
#include "FPropList.h"
#include "FTiffImageReader.h"
#include "FTiffLineWriter.h"

using namespace benchfloors;

namespace
{
constexpr int kCols = 6000;
constexpr int kRows = 4000;

BenchTempFolder& Folder()
{
    static BenchTempFolder folder("lvbench-jpegutil");
    return folder;
}

[[noreturn]] void Stop(const char* why)
{
    fprintf(stderr, "bench_jpegutil: %s\n", why);
    exit(1);
}

// A row of a smooth gradient with mild noise, as photographs compress; 8 or
// 16 bits a sample.
void FillRow(int y, std::mt19937& rng, unsigned char* row8, uint16_t* row16)
{
    for (int x = 0; x < kCols; ++x)
    {
        const int noise = int(rng() % 9) - 4;
        const int values[3] = {x * 255 / kCols + noise, y * 255 / kRows + noise, 128 + (x - y) / 64 + noise};
        for (int c = 0; c < 3; ++c)
        {
            const int v = std::clamp(values[c], 0, 255);
            if (row8 != nullptr)
                row8[3 * x + c] = static_cast<unsigned char>(v);
            if (row16 != nullptr)
                row16[3 * x + c] = static_cast<uint16_t>(v * 257 + (noise & 0xFF));
        }
    }
}

FPropList* Properties()
{
    static FPropList props(nullptr, "props");
    static bool filled = false;
    if (!filled)
    {
        const char* pairs[][2] = {{"CAMMANUF", "Maker"}, {"CAMMODEL", "Model 7"}, {"ISO", "100"},
                                  {"SH_DESC", "1/125"},  {"AP_DESC", "8"},        {"TIME", "1286455815"}};
        for (auto& pair : pairs)
            props.AddPropPair(pair[0], pair[1]);
        filled = true;
    }
    return &props;
}

std::vector<unsigned char> Profile()
{
    // A profile of the size a camera's colour space has, as bytes the file
    // carries; its content does not matter to a turn.
    std::vector<unsigned char> profile(3144, 0);
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<unsigned char>(i * 31);
    return profile;
}

const std::string& JpegPath()
{
    static const std::string path = [] {
        const std::string file = Folder().Path("turn.jpg");
        std::vector<unsigned char> thumbPixels(160 * 120 * 3, 0x80);
        const FPixmapTemplate<FPixelClass24RGB> thumb(thumbPixels.data(), 160, 120, 0);
        const std::vector<unsigned char> profile = Profile();
        FJPEGLineWriter writer(Folder().URL("turn.jpg").GetUnicodeString(), 6, true);
        writer.SetDimensions(kCols, kRows, FPixelClass24RGB::Type());
        writer.WriteThumbnail(&thumb);
        writer.WriteProperties(Properties());
        writer.WriteProfile(static_cast<unsigned int>(profile.size()), profile.data());
        std::vector<unsigned char> row(size_t(kCols) * 3);
        std::mt19937 rng(5);
        for (int y = 0; y < kRows; ++y)
        {
            FillRow(y, rng, row.data(), nullptr);
            writer.WriteLine(row.data(), FPixelClass24RGB::Type());
        }
        writer.Finish();
        return file;
    }();
    return path;
}

const std::string& TiffPath()
{
    static const std::string path = [] {
        const std::string file = Folder().Path("turn.tif");
        const std::vector<unsigned char> profile = Profile();
        FTiffLineWriter writer(Folder().URL("turn.tif").GetUnicodeString(), false);
        writer.SetDimensions(kCols, kRows, FPixelClass48RGB::Type());
        writer.WriteProperties(Properties());
        writer.WriteProfile(static_cast<unsigned int>(profile.size()), profile.data());
        std::vector<uint16_t> row(size_t(kCols) * 3);
        std::mt19937 rng(7);
        for (int y = 0; y < kRows; ++y)
        {
            FillRow(y, rng, nullptr, row.data());
            writer.WriteLine(row.data(), FPixelClass48RGB::Type());
        }
        writer.Finish();
        return file;
    }();
    return path;
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0)
        Stop("cannot read the picture");
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            Stop("cannot read the picture");
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return bytes;
}

void WriteAndSync(const std::string& path, const unsigned char* data, std::size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        Stop("cannot write");
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            Stop("cannot write");
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0)
        Stop("cannot sync");
    close(fd);
    unlink(path.c_str());
}

// Reading the JPEG, the library's turn of its bytes, writing and syncing
// the result beside it.
double JpegFloorSeconds()
{
    static const double seconds = SecondsPerRun([] {
        const std::vector<unsigned char> source = ReadFile(JpegPath());
        tjhandle handle = tjInitTransform();
        tjtransform transform{};
        transform.op = TJXOP_ROT90;
        transform.options = TJXOPT_TRIM;
        unsigned char* output = nullptr;
        unsigned long size = 0;
        if (tjTransform(handle, source.data(), source.size(), 1, &output, &size, &transform, 0) != 0)
            Stop("the library's turn failed");
        WriteAndSync(Folder().Path("floor.jpg"), output, size);
        tjFree(output);
        tjDestroy(handle);
    });
    return seconds;
}

// Reading the TIFF and writing it unturned with the same reader and writer.
double TiffFloorSeconds()
{
    static const double seconds = SecondsPerRun(
        [] {
            FTiffImageReader reader(Folder().URL("turn.tif").GetUnicodeString());
            int cols = 0, rows = 0;
            FPixmap::Type type = 0;
            reader.GetDimensions(cols, rows, type);
            const std::size_t rowBytes = size_t(cols) * 6;
            std::unique_ptr<unsigned char[]> pixels(new unsigned char[rowBytes * rows]);
            for (int y = 0; y < rows; ++y)
                reader.ReadImageLine(y, pixels.get() + rowBytes * y, type);
            FTiffLineWriter writer(Folder().URL("floor.tif").GetUnicodeString(), false);
            writer.SetDimensions(cols, rows, type);
            for (int y = 0; y < rows; ++y)
                writer.WriteLine(pixels.get() + rowBytes * y, type);
            writer.Finish();
            unlink(Folder().Path("floor.tif").c_str());
        },
        5);
    return seconds;
}

void BM_TurnJpeg(benchmark::State& state)
{
    const std::string& path = JpegPath();
    const double floor = JpegFloorSeconds();
    RunAgainstFloor(state, floor, [&] {
        if (!CJpegUtil::rotateImage(1, path))
            state.SkipWithError("the turn failed");
    });
}

void BM_TurnTiff(benchmark::State& state)
{
    const std::string& path = TiffPath();
    const double floor = TiffFloorSeconds();
    RunAgainstFloor(state, floor, [&] {
        if (!CJpegUtil::rotateImage(1, path))
            state.SkipWithError("the turn failed");
    });
}

BENCHMARK(BM_TurnJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_TurnTiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

const int gContext = (ReportMachine(), 0);
} // namespace
