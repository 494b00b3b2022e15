// JPEG writers and readers on several threads at once: each save keeps its
// own thumbnail, properties and pixels (nothing is shared between writers).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FJPEGImageReader.h"
#include "FJPEGLineWriter.h"
#include "FPropList.h"
#include "Support/JPEGTestSupport.h"

namespace lvtest
{
namespace
{
// Runs two threads that each write six JPEG files and read their properties back at once, then,
// with both threads joined, checks the stored pixels and thumbnails from the main thread. The
// inputs are built before the threads start and only read afterwards. Each thread reports trouble
// as text in its own slot of a shared vector, which is examined after the joins.
class JPEGConcurrency : public JPEGFileTest
{
};

// "t<thread>-<file>.jpg", built by appending: the optimiser draws a false
// overlap alarm from chains of string additions.
std::string FileName(int thread, int file)
{
    std::string name = "t";
    name += std::to_string(thread);
    name += '-';
    name += std::to_string(file);
    name += ".jpg";
    return name;
}

TEST_F(JPEGConcurrency, TwoThreadsSaveAndReadWithoutInterfering)
{
    constexpr int kThreads = 2;
    constexpr int kFilesPerThread = 6;
    constexpr int kWidth = 120, kHeight = 80;
    std::vector<Bytes> pictures, thumbs;
    std::vector<FUnicodeStr> urls;
    for (int t = 0; t < kThreads; ++t)
    {
        // The last argument differs per thread (100 and 200 for thread 0, 101 and 201 for thread
        // 1), so pictures and thumbnails can be told apart.
        pictures.push_back(NoiseRGB(kWidth, kHeight, uint32_t(100 + t)));
        thumbs.push_back(NoiseRGB(40, 30, uint32_t(200 + t)));
        for (int i = 0; i < kFilesPerThread; ++i)
            urls.push_back(URL(FileName(t, i)));
    }
    // Sized up front, so each thread appends to its own element without a lock and the vector
    // never reallocates.
    std::vector<std::string> failures(kThreads);
    auto work = [&](int t) {
        // An exception leaving a thread's function would terminate the whole test program, so
        // FException becomes text here.
        try
        {
            FPixmapTemplate<FPixelClass24RGB> thumb(thumbs[t].data(), 40, 30, 0);
            FPropList props(nullptr, "p");
            props.AddPropPair("CAMMODEL", ("Model " + std::to_string(t)).c_str());
            for (int i = 0; i < kFilesPerThread; ++i)
            {
                // Files are stored thread by thread: thread 1, file 2 is index 1 * 6 + 2 = 8.
                const FUnicodeStr& url = urls[size_t(t) * kFilesPerThread + i];
                {
                    // The inner block destroys the writer before the reader opens the same file.
                    FJPEGLineWriter writer(url.GetUnicodeString(), 11, true);
                    writer.SetDimensions(kWidth, kHeight, 7);
                    writer.WriteThumbnail(&thumb);
                    writer.WriteProperties(&props);
                    for (int y = 0; y < kHeight; ++y)
                        writer.WriteLine(&pictures[t][size_t(y) * kWidth * 3], 7);
                    writer.Finish();
                }
                FJPEGImageReader reader(url.GetUnicodeString());
                FPropList back(nullptr, "b");
                reader.ReadProperties(&back);
                // The fallbacks differ, so a property absent from both lists still counts as a
                // mismatch.
                if (back.GetStrPropValue(FUnicodeStr("CAMMODEL"), FUnicodeStr("")) != props.GetStrPropValue(
                        FUnicodeStr("CAMMODEL"), FUnicodeStr("?")))
                    failures[t] += "properties of another save; ";
            }
        }
        catch (const FException& e)
        {
            failures[t] += std::string(e.What()) + ": " + e.Why();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, t);
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(failures[t], "") << t;
        // Each file holds its own thread's picture and thumbnail.
        const Bytes reference = ReadFileBytes(Native(FileName(t, 0)));
        const DecodedImage decoded = DecodeDirect(reference);
        EXPECT_LE(MaxDifference(decoded.pixels, pictures[t]), 40);
        for (int i = 1; i < kFilesPerThread; ++i)
        {
            const Bytes file = ReadFileBytes(Native(FileName(t, i)));
            // The APP1 dates may differ by a second; the thumbnail and pixels may not.
            const std::vector<Bytes> a = MarkersWithCode(file, 0xE1), b = MarkersWithCode(reference, 0xE1);
            ASSERT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 1u);
            // IFD1 follows IFD0 (at TIFF offset 8), whose entries vary.
            const unsigned char* tiff = a[0].data() + 6;
            // The link to IFD1 follows IFD0's 2-byte count and 12-byte entries: with 10 entries it
            // lies at 8 + 2 + 120 = 130.
            const uint32_t ifd1 = LE32(tiff + 8 + 2 + 12 * LE16(tiff + 8));
            ASSERT_GT(ifd1, 8u);
            ASSERT_LT(ifd1 + 2 + 6 * 12, a[0].size() - 6);
            // The value field sits 8 bytes into an entry; the fifth entry gives the thumbnail's
            // offset, the sixth its length.
            const uint32_t offset = LE32(tiff + ifd1 + 2 + 4 * 12 + 8);
            const uint32_t length = LE32(tiff + ifd1 + 2 + 5 * 12 + 8);
            // Widened to 64 bits so that the sum cannot wrap.
            ASSERT_LE(uint64_t(offset) + length, a[0].size() - 6);
            const Bytes thumbnail(a[0].begin() + 6 + offset, a[0].begin() + 6 + offset + length);
            EXPECT_LE(MaxDifference(DecodeDirect(thumbnail).pixels, thumbs[t]), 60);
            // Compared exactly, unlike the lossy comparison with the source picture, because both
            // files were saved from the same pixels and settings.
            EXPECT_EQ(DecodeDirect(file).pixels, decoded.pixels);
        }
    }
}
} // namespace
} // namespace lvtest
