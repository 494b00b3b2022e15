// TIFF files saved and read on several threads at once: every file keeps its
// own EXIF block with its own file offsets.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FPropList.h"
#include "Support/TiffTestSupport.h"
#include "TiffImageIO.h"

using namespace tifftest;
using Bytes = std::vector<unsigned char>;

namespace
{
constexpr int kRounds = 6;

struct SaveJob
{
    std::string name;
    int iso;
    int cols, rows;
    FPixmap::Type stored;
    unsigned char seed;
};

// The save manager's sequence with a thumbnail, properties and rows that
// differ from job to job.
void Save(const FUnicodeStr& url, const SaveJob& job)
{
    FPropList props(nullptr, "props");
    props.AddPropPair("ISO", std::to_string(job.iso).c_str());
    props.AddPropPair("CAMMODEL", job.name.c_str());
    props.AddPropPair("CAMSERIAL", (job.name + "-serial").c_str());
    Bytes thumbPixels(40 * 30 * 3, job.seed);
    const FPixmapTemplate<FPixelClass24RGB> thumb(thumbPixels.data(), 40, 30, 0);
    FTiffLineWriter writer(url.GetUnicodeString(), false);
    writer.SetDimensions(job.cols, job.rows, job.stored);
    writer.WriteThumbnail(&thumb);
    writer.WriteProperties(&props);
    Bytes row(static_cast<std::size_t>(job.cols) * 3);
    for (int r = 0; r < job.rows; ++r)
    {
        std::fill(row.begin(), row.end(), static_cast<unsigned char>(job.seed + r));
        writer.WriteLine(row.data(), 7);
    }
    writer.Finish();
}

std::string ConcurrencyProp(const FPropList& props, const char* key)
{
    return props.GetStrPropValue(FUnicodeStr(key), FUnicodeStr("<absent>")).GetASCIIString();
}
} // namespace

class TiffConcurrencyTest : public TiffTest
{
};

TEST_F(TiffConcurrencyTest, TwoSavesOnTwoThreadsKeepTheirOwnExifBlocks)
{
    // Different sizes put the EXIF blocks and directories at different
    // offsets in the two files.
    const SaveJob jobs[2] = {{"first", 100, 300, 40, 7, 10}, {"second", 3200, 17, 200, 15, 90}};
    for (int round = 0; round < kRounds; ++round)
    {
        std::vector<std::thread> threads;
        for (const SaveJob& job : jobs)
        {
            const FUnicodeStr url = FileURL(job.name + ".tif");
            threads.emplace_back([url, job] { Save(url, job); });
        }
        for (std::thread& t : threads)
            t.join();

        for (const SaveJob& job : jobs)
        {
            SCOPED_TRACE(job.name);
            FTiffImageReader reader(FileURL(job.name + ".tif").GetUnicodeString());
            FPropList props(nullptr, "props");
            reader.ReadProperties(&props);
            EXPECT_EQ(ConcurrencyProp(props, "ISO"), std::to_string(job.iso));
            EXPECT_EQ(ConcurrencyProp(props, "CAMMODEL"), job.name);
            // The maker note's text arrives only when its offsets were fixed
            // for this file.
            const RawEntry exif = FindRawEntry(Path(job.name + ".tif"), TIFFTAG_EXIFIFD);
            ASSERT_TRUE(exif.found);
            const std::string file = lvtest::ReadFile(Path(job.name + ".tif"));
            const auto* maker = reinterpret_cast<const unsigned char*>(file.data()) + exif.value + 398 + 10;
            const std::uint32_t text = LE32(maker + 2 + 8);
            ASSERT_LT(text, file.size());
            EXPECT_EQ(std::string(file.data() + text), job.name + "-serial");
            Bytes row(static_cast<std::size_t>(job.cols) * 3);
            reader.ReadImageLine(job.rows - 1, row.data(), 7);
            EXPECT_EQ(row[0], static_cast<unsigned char>(job.seed + job.rows - 1));
        }
    }
}

TEST_F(TiffConcurrencyTest, ReadersOfOneFileOnSeveralThreads)
{
    ForeignTiff fixture;
    fixture.width = 64;
    fixture.height = 64;
    fixture.bits = 16;
    ASSERT_TRUE(WriteForeignTiff(Path("shared.tif"), fixture));
    const FUnicodeStr url = FileURL("shared.tif");
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            FTiffImageReader reader(url.GetUnicodeString());
            reader.SetDownscaleFactor(static_cast<FTiffImageReader::eDownscaleFactor>(t % 2));
            std::vector<std::uint16_t> row(64 * 3);
            for (int y = 0; y < 32; ++y)
            {
                reader.ReadImageLine(y, row.data(), 15);
                const std::uint32_t stored = static_cast<std::uint32_t>(y) << (t % 2);
                const std::uint32_t expected =
                    t % 2 == 0 ? fixture.sample(0, stored, 0)
                               : (fixture.sample(0, stored, 0) + fixture.sample(1, stored, 0)) / 2;
                mismatches[t] += row[0] != expected;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
