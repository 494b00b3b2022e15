// The saving road of JPEG and TIFF sources on a 6000 × 4000 picture, one
// file saved through the road (source read and decoded, chain, rendering
// into the output space, written to a temporary file and renamed; the
// worker's pause is skipped), against floors of the same run:
//
//   JPEG to JPEG, neutral, size 0   FJPEGImageReader decoding the source plus
//                                   FJPEGLineWriter encoding its pixels at
//                                   the same quality: at most 1.3 ×
//   16-bit TIFF to 16-bit TIFF      FTiffImageReader reading the source plus
//                                   FTiffLineWriter writing its pixels:
//                                   at most 1.3 ×
//   the Lanczos step at 0.5         rendering the scaled picture on the
//                                   bands of the pixel passes against the
//                                   display floor (the lcms2 transform of
//                                   the same pixels): at most 3 ×
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "DoThreadedPix.h"
#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FFilterRegistry.h"
#include "FImage.h"
#include "FImageDestination.h"
#include "FImagingColorSpace.h"
#include "FJPEGImageReader.h"
#include "FJPEGLineWriter.h"
#include "FPropList.h"
#include "FTiffImageReader.h"
#include "FTiffLineWriter.h"
#include "ImageSavingRoad.h"

namespace
{
using namespace benchfloors;

constexpr int kCols = 6000;
constexpr int kRows = 4000;
// Used for the source file, for the road and, converted to the library's scale, for the floor, so
// the encoders compared work at the same quality.
constexpr int kQualityLevel = 10;

// The road without a window.
class BenchRoad : public ImageSavingRoad
{
protected:
    // Returns the requested state without locking anything: a request to lock answers true, a
    // request to unlock answers false.
    bool lockImage(bool lock, const std::u16string&) override { return lock; }
};

BenchTempFolder& Folder()
{
    static BenchTempFolder folder("lvbench-jtsave");
    // Must follow the folder's own construction, whose path it uses. The comma expression makes
    // the static true whatever mkdir returns; its purpose is to run the call once. The road saves
    // into "out", apart from the source and floor files beside it.
    static const bool made = (mkdir(folder.Path("out").c_str(), 0755), true);
    (void)made;
    return folder;
}

void Report()
{
    // The static's initializer runs once per process, so whichever benchmark comes first makes the
    // report and the others skip it.
    static const bool reported = (ReportMachine(), true);
    (void)reported;
}

// The source files, written once by the program's writers.
const std::string& JpegSource()
{
    // Written on the first call; later calls return the stored path. The benchmarks must call this
    // before their floor runs, because the floor opens the file by its URL and relies on it being
    // there.
    static const std::string path = [] {
        const std::string p = Folder().Path("SOURCE.jpg");
        DisplayFloor pixels(kCols, kRows);
        FJPEGLineWriter writer(Folder().URL("SOURCE.jpg").GetUnicodeString(), kQualityLevel, true);
        writer.SetDimensions(kCols, kRows, FPixelClass24RGB::Type());
        FPropList props(nullptr, "props");
        writer.WriteProperties(&props);
        for (int y = 0; y < kRows; ++y)
            writer.WriteLine(const_cast<std::uint8_t*>(&pixels.Source()[std::size_t(y) * kCols * 3]),
                             FPixelClass24RGB::Type());
        writer.Finish();
        return p;
    }();
    return path;
}

const std::string& TiffSource()
{
    static const std::string path = [] {
        const std::string p = Folder().Path("SOURCE16.tif");
        // Three 16-bit samples a pixel, and the index below counts samples rather than bytes: row
        // 1 starts at element 18,000, which is byte 36,000.
        std::vector<uint16_t> pixels = MakeImage48(kCols, kRows);
        FTiffLineWriter writer(Folder().URL("SOURCE16.tif").GetUnicodeString(), false);
        writer.SetDimensions(kCols, kRows, FPixelClass48RGB::Type());
        FPropList props(nullptr, "props");
        writer.WriteProperties(&props);
        for (int y = 0; y < kRows; ++y)
            writer.WriteLine(&pixels[std::size_t(y) * kCols * 3], FPixelClass48RGB::Type());
        writer.Finish();
        return p;
    }();
    return path;
}

// One file through the road: prepared on this thread, its worker joined.
bool SaveThroughRoad(const std::string& source, int format)
{
    // A new road for each save, so no failed files or settings carry over from the previous run.
    // `format` is passed on as it is; the callers use 0 for the JPEG and 2 for the 16-bit TIFF.
    BenchRoad road;
    road.setSaveImageList({source});
    road.setSaveFormat(format);
    road.setOutputImageSize(0);
    road.setColorSpace(0);
    road.setJPEGQuality(kQualityLevel);
    road.setOUtputDirPath(Folder().Path("out"));
    road.setAdjustMode(0);
    road.setFilterValues(nullptr);
    // Every run saves the same source into the same folder, so from the second run on the target
    // may already exist. Agreeing to overwriting beforehand keeps the road from depending on an
    // answer that no window could give here.
    road._allOverwriteOK = true;
    // Set by hand, as this function starts the single save itself; it has to be in place before
    // startSaveAFile.
    road._sourceFilePath = source;
    road.startSaveAFile();
    // The save goes on after startSaveAFile returns, so the flag is polled until it clears. Only
    // then may the failure list be read and the road go out of scope. The sleep can add a fraction
    // of a millisecond to a run, little beside a save of 24 million pixels.
    while (road._aFileSaving.load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return road.failedFiles().empty();
}

void BM_JpegToJpegNeutral(benchmark::State& state)
{
    Report();
    const std::string source = JpegSource();
    // Level 10 becomes 10 / 24 + 0.5, about 0.917, which LibraryQuality turns into the value the
    // floor's writer takes.
    const int quality = FImageDestination::LibraryQuality(float(kQualityLevel) / 24.0f + 0.5f);
    // Allocated once outside the floor's lambda, so the floor does not pay for a 72,000,000-byte
    // buffer on each run.
    std::vector<std::uint8_t> pixels(std::size_t(kCols) * kRows * 3);
    const double floor = SecondsPerRun(
        [&] {
            FJPEGImageReader reader(Folder().URL("SOURCE.jpg").GetUnicodeString());
            int cols = 0, rows = 0;
            FPixmap::Type type = 0;
            reader.GetDimensions(cols, rows, type);
            FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), cols, rows, cols * 3);
            reader.ReadImage(pixmap);
            // The FJPEGLibraryQuality wrapper marks the number as already being on the library's
            // scale, unlike the plain level given to the writer in JpegSource.
            FJPEGLineWriter writer(Folder().URL("floor.jpg").GetUnicodeString(), FJPEGLibraryQuality{quality}, true);
            writer.SetDimensions(cols, rows, FPixelClass24RGB::Type());
            FPropList props(nullptr, "props");
            writer.WriteProperties(&props);
            for (int y = 0; y < rows; ++y)
                writer.WriteLine(pixmap.GetRow(y), FPixelClass24RGB::Type());
            writer.Finish();
        },
        3);
    // Collected with |= so that one failed save among the runs is remembered, and reported after
    // the measurement.
    bool failed = false;
    RunAgainstFloor(state, floor, [&] { failed |= !SaveThroughRoad(source, 0); });
    if (failed)
        state.SkipWithError("a save failed");
}

void BM_Tiff16ToTiff16(benchmark::State& state)
{
    Report();
    const std::string source = TiffSource();
    const double floor = SecondsPerRun(
        [&] {
            FTiffImageReader reader(Folder().URL("SOURCE16.tif").GetUnicodeString());
            int cols = 0, rows = 0;
            FPixmap::Type type = 0;
            reader.GetDimensions(cols, rows, type);
            FImage image(cols, rows, FPixelClass48RGB::Type(), 4);
            // The whole picture is read before the first line is written, so the floor needs
            // memory for all of it: 144,000,000 bytes of samples.
            reader.ReadImage(*image.GetPixmap());
            FTiffLineWriter writer(Folder().URL("floor.tif").GetUnicodeString(), false);
            writer.SetDimensions(cols, rows, FPixelClass48RGB::Type());
            FPropList props(nullptr, "props");
            writer.WriteProperties(&props);
            // GetRow supplies each row's start, so the loop need not know the image's row stride.
            for (int y = 0; y < rows; ++y)
                writer.WriteLine(image.GetPixmap()->GetRow(y), FPixelClass48RGB::Type());
            writer.Finish();
        },
        3);
    bool failed = false;
    RunAgainstFloor(state, floor, [&] { failed |= !SaveThroughRoad(source, 2); });
    if (failed)
        state.SkipWithError("a save failed");
}

void BM_LanczosHalf(benchmark::State& state)
{
    Report();
    DisplayFloor pixels(kCols, kRows);
    const auto source = FFilterImage::FromPixels8(kCols, kRows, 3, pixels.Source().data(), std::size_t(kCols) * 3,
                                                  FImagingColorSpace::SRGB());
    // The floor transforms the full 6000 x 4000 picture, not the scaled one, and uses the same
    // number of bands as the context below, so both sides are divided alike.
    const double floor = DisplayFloorSeconds(kCols, kRows, FPixelProc2::kThreadedPixBands);
    auto filter = FFilterRegistry::Shared().Make("CILanczosScaleTransform");
    filter->SetValue("inputImage", source);
    filter->SetValue("inputScale", 0.5);
    // Filter, output image and context are made once, outside the measured body; only Render is
    // repeated.
    const auto scaled = filter->OutputImage();
    const FFilterContext context(FImagingColorSpace::SRGB(), FPixelProc2::kThreadedPixBands);
    // The buffer is sized from the extent the filter reports, not from kCols and kRows, so it
    // matches the area passed to Render. At 4 bytes a pixel, an extent of 3000 x 2000 takes
    // 24,000,000 bytes.
    const int w = int(scaled->Extent().width), h = int(scaled->Extent().height);
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    RunAgainstFloor(state, floor, [&] {
        context.Render(*scaled, scaled->Extent(), FFilterContext::Format::kARGB8, out.data(), std::size_t(w) * 4);
        benchmark::DoNotOptimize(out.data());
    });
}
} // namespace

// Wall-clock time is needed here: the saving thread mostly sleeps while a worker does the job, and
// its own CPU time would show almost nothing. The fixed count replaces the library's search for a
// suitable number of iterations.
BENCHMARK(BM_JpegToJpegNeutral)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Tiff16ToTiff16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LanczosHalf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
