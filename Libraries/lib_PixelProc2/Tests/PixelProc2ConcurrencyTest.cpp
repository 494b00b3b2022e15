// Threads meeting in the pixel library's shared parts: passes started from
// several threads, one calibration buffer parsed by several threads, and the
// process-wide tables asked for at once (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <vector>

#include "DoThreadedPix.h"
#include "FCamdata.h"
#include "GlobalLUTs.h"
#include "Support/CamdataBuilder.h"
#include "Support/RunTogether.h"

namespace
{
using lvtest::CamdataBuilder;
using lvtest::CamElem;
using lvtest::CamOrder;
using lvtest::RunTogether;

// The band includes m_uiLastRow, hence the <=. A call writes only the rows of its own band, so
// bands that don't overlap need no lock.
void DoubleRows(FThreadedPixBand* band)
{
    const int* in = static_cast<const int*>(band->m_pArg1);
    int* out = static_cast<int*>(band->m_pArg2);
    for (unsigned row = band->m_uiFirstRow; row <= band->m_uiLastRow; ++row)
        out[row] = 2 * in[row];
}

TEST(DoThreadedPixConcurrency, PassesFromSeveralThreadsAreIndependent)
{
    RunTogether(4, [](int i) {
        // Row count (997 to 1000) and input offset differ per thread, so a pass that mixed in
        // another thread's arrays or rows would fail the check.
        const unsigned rows = 997 + unsigned(i);
        // Inputs are never negative, so -1 can't be a result: a row missed by the first pass
        // shows.
        std::vector<int> in(rows), out(rows, -1);
        for (unsigned r = 0; r < rows; ++r)
            in[r] = int(r) + i;
        for (int pass = 0; pass < 20; ++pass)
        {
            FPixelProc2::DoThreadedPix(&DoubleRows, in.data(), out.data(), rows, nullptr, 8);
            for (unsigned r = 0; r < rows; ++r)
                ASSERT_EQ(out[r], 2 * in[r]);
        }
    });
}

TEST(CamdataConcurrency, OneNativeBufferParsedByManyThreads)
{
    CamdataBuilder b;
    b.Props("Props", {{"a", "1"}, {"b", "2"}});
    b.Matrix("LinLUTs", CamElem::Int16, {3, 256}, std::vector<double>(768, 5.0));
    b.Text("Notes", "shared");
    std::vector<uint8_t> buffer = b.BuildFile(CamOrder::Big);
    // Turned native once, before it is shared.
    ASSERT_TRUE(FCamdata::NormalizeByteOrder(buffer.data(), buffer.size()));
    // Copied after the byte order is settled, so the comparison at the end catches only writes
    // made while parsing.
    const std::vector<uint8_t> before = buffer;

    RunTogether(8, [&](int) {
        for (int i = 0; i < 50; ++i)
        {
            FCamdata camdata(buffer.data(), buffer.size());
            // Stored as "LinLUTs": the lookup must ignore case.
            const FCamMatrix* lut = camdata.FindMatrix("linluts", FCamMatrix::kInt16, 2, nullptr);
            ASSERT_NE(lut, nullptr);
            // Last entry of the first row of 256. With its two bytes swapped, 5 would read as 1280
            // (0x0500).
            ASSERT_EQ(static_cast<const int16_t*>(lut->GetData())[255], 5);
            unsigned length = 0;
            ASSERT_NE(camdata.FindTextBlock("Notes", length), nullptr);
            ASSERT_EQ(length, 6u);
        }
    });
    EXPECT_EQ(buffer, before);
}

TEST(GlobalLUTsConcurrency, OneKeyGivesOneTableFromManyThreads)
{
    // Sized before the threads start; thread i writes only element i, so the vectors need no lock.
    std::vector<const FPixelProc2::FCLUT*> tanh(8);
    std::vector<const FPixelProc2::FLUTTemplate<short>*> root(8), exp(8);
    RunTogether(8, [&](int i) {
        tanh[i] = FPixelProc2::GetTanhLUT(FColorFloat{12, 13, 14}, FColorFloat{1, 2, 3});
        root[i] = FPixelProc2::GetCubeRootLUT();
        exp[i] = FPixelProc2::GetCubeExpLUT();
        // Tables are read without a lock once handed out.
        ASSERT_EQ((*root[i])[0], 819);
        ASSERT_EQ((*exp[i])[4096], 4063);
    });
    for (int i = 1; i < 8; ++i)
    {
        // Compares addresses, not contents: a second table built for the same key fails even if
        // its entries are equal.
        EXPECT_EQ(tanh[i], tanh[0]);
        EXPECT_EQ(root[i], root[0]);
        EXPECT_EQ(exp[i], exp[0]);
    }
}
} // namespace
