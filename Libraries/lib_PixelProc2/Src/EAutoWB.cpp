/*
 * Estimates the camera-space neutral of an image for automatic white balance. A first scan of
 * sampled rows gives channel means and maxima, and from these the bin scales; a second scan
 * averages 4 x 4 blocks into a three-dimensional colour histogram, so it cannot run before the
 * first. Three estimates come out of those counts: a plain sum, a weighted histogram mean and one
 * with damped counts. They are combined, taken to RIMM, limited there by scene brightness or by
 * fixed clamps, and brought back to camera space. Scans run on band threads that fill separate
 * tallies, and the calling thread adds these to the members afterwards.
 */
#include "EAutoWB.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "AutoWBConstraint.h"
#include "ComputeAutoWB.h"
#include "FColorMatrixUtils.h"
#include "FDebug.h"
#include "FException.h"
#include "PixelArith.h"
#include "RowBands.h"
#include "SensorCorrection.h"

namespace FPixelProc2
{
namespace
{


constexpr double kAWBMarginShare = 0.1;
// With kBinShift this maps a channel's maximum to the top of bin 31. For a maximum of 1000 the
// scale is 536870: the value 1000 gives 536870001 >> 24 = 31, the value 500 gives 15, and 1001
// gives 32.
constexpr double kBinScaleNumerator = 536870911.0;  // 2^29 − 1
constexpr int kBinShift = 24;
// A block centre at or above this lands beyond the last bin whatever the
// scale (the scale is at least 2^14 for a maximum below 2^15); limiting it
// keeps the product in 64 bits.
constexpr int64_t kBinInputLimit = int64_t(1) << 20;
const char kAWBAllocationText[] = "Allocation error in EAutoWB constructor";
const char kAWBNothingText[] = "ComputeAutoWB: %s; the neutral is (1, 1, 1)\n";

// The trailing parentheses zero the entries, which the counting relies on because it only
// increments. A failed allocation leaves as FException, so callers need not know std::bad_alloc.
std::unique_ptr<uint32_t[]> NewAWBHistogram()
{
    try
    {
        return std::unique_ptr<uint32_t[]>(new uint32_t[EAutoWB::kHistogramEntries]());
    }
    catch (const std::bad_alloc&)
    {
        throw FException(kAWBAllocationText);
    }
}

void PrintAWBEstimate(const char* label, const FColorFloat& c)
{
    FDebugPrintf("%s(%f, %f, %f)\r\n", label, c.R, c.G, c.B);
}
} // namespace

// The counts of the blocks of some bands: a histogram, the first grey-world
// sums and the entries, with the scratch rows of one band of 4 rows.
struct EAutoWB::BlockTally
{
    // Borrowed: the estimator or the local list in priScanBlocks owns the memory. Null marks a
    // tally that was given no band.
    uint32_t* histogram = nullptr;
    // Sums of whole numbers held in double, so adding them up in another order gives the same
    // total while they stay below 2^53.
    double sums[3] = {0.0, 0.0, 0.0};
    uint32_t entries = 0;
    std::vector<FPixelClass48SRGB> blockMax;  // per column: the largest of the 4 rows
    std::vector<int32_t> centre;              // per column and channel: rows 1 + 2 of the 4
};

// Copies the parameters but keeps only a pointer to the image, which must outlive the object.
// m_ePolyShape is computed from m_PolyFixed, so m_PolyFixed has to be declared before it in the
// class: members initialise in declaration order.
EAutoWB::EAutoWB(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& saturation, double fNumber,
                 double exposureTime, double exposureCompensation, const FColorMatrix& cam2rimm, double isoGain,
                 const FPostPolyMatrix& poly, const FDriftCorrection<FColorFloat>& drift, bool constrain)
    : m_pImage(image),
      m_cfSaturation(saturation),
      m_fFNumber(fNumber),
      m_fExposureTime(exposureTime),
      m_fExposureCompensation(exposureCompensation),
      m_Cam2RIMM(cam2rimm),
      m_fISOGain(isoGain),
      m_bConstrain(constrain),
      m_Drift(drift),
      m_PolyFixed(FPostPolyFixed::From(poly)),
      m_ePolyShape(m_PolyFixed.GetShape())
{
    // Negative dimensions count as 0. The scans later find no pixel inside the margins of an empty
    // image and stop before touching a row.
    if (image != nullptr && image->GetBuffer() != nullptr)
    {
        m_uiCols = static_cast<uint32_t>(std::max(image->GetCols(), 0));
        m_uiRows = static_cast<uint32_t>(std::max(image->GetRows(), 0));
    }
    // The product is truncated, so 1006 columns give a margin of 100 on each side, and fewer than
    // 10 columns give none.
    m_uiColMargin = static_cast<uint32_t>(kAWBMarginShare * m_uiCols);
    m_uiRowMargin = static_cast<uint32_t>(kAWBMarginShare * m_uiRows);
    m_uiCurrentRow = m_uiRowMargin;
    m_pHistogram = NewAWBHistogram();
}

EAutoWB::~EAutoWB()
{
    m_pHistogram.reset();
}

// Full weight up to bin 21, then a parabola downwards, so that bright bins count for less. Bin 22
// has excess 2 and weight 1 - 4/1024 = 0.996; bin 31 has excess 29 and weight 1 - 841/1024 =
// 0.179.
double EAutoWB::BinWeight(int i)
{
    const int excess = 3 * i - 64;
    return excess <= 0 ? 1.0 : 1.0 - double(excess) * double(excess) / 1024.0;
}

// Sets the neutral to (1, 1, 1) first, so each early return leaves a usable answer. The histogram,
// the entries and the grey-world sums are added to and not cleared here, so each image needs a
// fresh object, as ComputeAutoWB gives it.
void EAutoWB::ProcessData()
{
    m_cfNeutral = FColorFloat{1.0, 1.0, 1.0};
    if (!FColorMatrixUtils::IsInvertible(m_Cam2RIMM))
    {
        FDebugPrintf(kAWBNothingText, "the camera-to-RIMM matrix is singular");
        return;
    }
    if (!priScanMeansAndMaxima())
        return;
    priScanBlocks();
    if (m_uiHistEntries == 0)
    {
        FDebugPrintf(kAWBNothingText, "no block counted");
        return;
    }
    priEstimateFromHistogram();
}

// Fills the channel means, maxima and bin scales that priAccumulate and the final estimate depend
// on. Returns false, after printing the reason, when no bin scale can be formed.
bool EAutoWB::priScanMeansAndMaxima()
{
    // Every 4th row, the columns inside the margins. The maxima are taken
    // over all those rows: once every channel has reached its clip level the
    // limit below gives the clip levels whatever later rows hold, so the
    // bands need not stop there.
    const uint32_t end = m_uiRows > m_uiRowMargin ? m_uiRows - m_uiRowMargin : 0;
    // Rounded up, so a last partial step still yields a row. With 100 rows and a margin of 10, end
    // is 90 and (80 + 3) / 4 = 20 rows are read: 10, 14, up to 86.
    const uint32_t scanRows = end > m_uiRowMargin ? (end - m_uiRowMargin + 3) / 4 : 0;
    const uint32_t firstCol = m_uiColMargin;
    const uint32_t endCol = m_uiCols > m_uiColMargin ? m_uiCols - m_uiColMargin : 0;
    if (scanRows == 0 || endCol <= firstCol)
    {
        FDebugPrintf(kAWBNothingText, "no pixel inside the margins");
        return false;
    }

    struct ScanTally
    {
        int64_t sums[3] = {0, 0, 0};
        // Starting from 0 means a channel with no positive sample ends with maximum 0, which the
        // usability test below rejects.
        int32_t maxima[3] = {0, 0, 0};
    };
    ScanTally tallies[kThreadedPixBands];
    auto scan = [&](unsigned int band, int first, int last) {
        ScanTally t;  // kept locally: the bands' slots share cache lines
        for (int k = first; k <= last; ++k)
        {
            const FPixelClass48SRGB* row = m_pImage->GetPixelRow(static_cast<int>(m_uiRowMargin + 4u * uint32_t(k)));
            // Row totals are kept in local integers and added to the tally once per row, so the
            // inner loop writes to no shared memory.
            int64_t sr = 0, sg = 0, sb = 0;
            int32_t mr = t.maxima[0], mg = t.maxima[1], mb = t.maxima[2];
            for (uint32_t x = firstCol; x < endCol; ++x)
            {
                const FPixelClass48SRGB p = row[x];
                sr += p.R;
                sg += p.G;
                sb += p.B;
                mr = std::max<int32_t>(mr, p.R);
                mg = std::max<int32_t>(mg, p.G);
                mb = std::max<int32_t>(mb, p.B);
            }
            t.sums[0] += sr;
            t.sums[1] += sg;
            t.sums[2] += sb;
            t.maxima[0] = mr;
            t.maxima[1] = mg;
            t.maxima[2] = mb;
        }
        tallies[band] = t;
    };
    RunRowBands(static_cast<int>(scanRows), endCol - firstCol, scan);

    int64_t sums[3] = {0, 0, 0};
    for (const ScanTally& t : tallies)
        for (int c = 0; c < 3; ++c)
        {
            sums[c] += t.sums[c];
            m_iChannelMax[c] = std::max(m_iChannelMax[c], t.maxima[c]);
        }
    m_uiPixelCount = scanRows * (endCol - firstCol);

    const double n = m_uiPixelCount;
    // The dark offset drifts from the top of the image to the bottom, so the average of the two
    // ends is subtracted from the mean over the sampled rows.
    m_cfChannelMean = FColorFloat{double(sums[0]) / n - (m_Drift.m_Top.m_Offset.R + m_Drift.m_Bottom.m_Offset.R) / 2.0,
                                  double(sums[1]) / n - (m_Drift.m_Top.m_Offset.G + m_Drift.m_Bottom.m_Offset.G) / 2.0,
                                  double(sums[2]) / n - (m_Drift.m_Top.m_Offset.B + m_Drift.m_Bottom.m_Offset.B) / 2.0};
    FDebugPrintf("mean RGB = %f %f %f\n", m_cfChannelMean.R, m_cfChannelMean.G, m_cfChannelMean.B);

    const double saturation[3] = {m_cfSaturation.R, m_cfSaturation.G, m_cfSaturation.B};
    const double means[3] = {m_cfChannelMean.R, m_cfChannelMean.G, m_cfChannelMean.B};
    for (int c = 0; c < 3; ++c)
        m_iChannelMax[c] = std::min(m_iChannelMax[c], Arith::TruncToInt32(saturation[c]));
    FDebugPrintf("max RGB = %d %d %d\n", m_iChannelMax[0], m_iChannelMax[1], m_iChannelMax[2]);
    bool usable = true;
    for (int c = 0; c < 3; ++c)
    {
        // A maximum above 20 times the mean is cut to that, so a few very bright pixels cannot
        // squeeze the rest into the lowest bins: mean 100 and maximum 5000 give 2000. A mean of 0
        // or less pushes the limit to 0 or less and makes the channel unusable.
        m_iChannelMax[c] = std::min(m_iChannelMax[c], Arith::TruncToInt32(20.0 * means[c]));
        usable = usable && m_iChannelMax[c] > 0;
    }
    if (!usable)
    {
        FDebugPrintf(kAWBNothingText, "a channel maximum is 0 or less");
        return false;
    }
    // Reached only with three positive maxima, so the division is defined and the scale is at most
    // 2^29 - 1, which fits in 32 bits.
    for (int c = 0; c < 3; ++c)
        m_iBinScale[c] = static_cast<int32_t>(std::floor(kBinScaleNumerator / m_iChannelMax[c]));
    return true;
}

// Counts the four rows that start at m_uiCurrentRow directly into the members, without moving that
// row on. The bin scales must already be set.
void EAutoWB::AccumulateRowStats()
{
    BlockTally tally;
    tally.histogram = m_pHistogram.get();
    priAccumulate(m_uiCurrentRow, tally);
    m_cfGrayWorld1.R += tally.sums[0];
    m_cfGrayWorld1.G += tally.sums[1];
    m_cfGrayWorld1.B += tally.sums[2];
    m_uiHistEntries += tally.entries;
}

// Counts one strip of 4 rows into the given tally. It changes no member, which lets several
// threads run it at once as long as each has its own tally.
void EAutoWB::priAccumulate(uint32_t row, BlockTally& tally) const
{
    const uint32_t inner = m_uiCols > 2 * m_uiColMargin ? m_uiCols - 2 * m_uiColMargin : 0;
    const uint32_t blocks = inner / 4;
    // All four rows must exist, and at least one whole block must fit between the margins;
    // leftover columns beyond the last whole block are ignored.
    if (blocks == 0 || row + 3 >= m_uiRows)
        return;
    const uint32_t pixels = 4 * blocks;
    tally.blockMax.resize(pixels);
    tally.centre.resize(3 * std::size_t(pixels));

    // One dark level, interpolated at the first of the four rows, serves the whole strip.
    const FDriftLine line = GetInterpolatedDriftLine(m_Drift, static_cast<int>(row), static_cast<int>(m_uiRows));
    const int64_t dark[3] = {Arith::TruncClamp(line.m_Offset.R, INT32_MIN, INT32_MAX),
                             Arith::TruncClamp(line.m_Offset.G, INT32_MIN, INT32_MAX),
                             Arith::TruncClamp(line.m_Offset.B, INT32_MIN, INT32_MAX)};

    const FPixelClass48SRGB* r0 = m_pImage->GetPixelRow(static_cast<int>(row)) + m_uiColMargin;
    const FPixelClass48SRGB* r1 = m_pImage->GetPixelRow(static_cast<int>(row + 1)) + m_uiColMargin;
    const FPixelClass48SRGB* r2 = m_pImage->GetPixelRow(static_cast<int>(row + 2)) + m_uiColMargin;
    const FPixelClass48SRGB* r3 = m_pImage->GetPixelRow(static_cast<int>(row + 3)) + m_uiColMargin;
    FPixelClass48SRGB* blockMax = tally.blockMax.data();
    int32_t* centre = tally.centre.data();
    for (uint32_t i = 0; i < pixels; ++i)
    {
        const FPixelClass48SRGB a = r0[i], b = r1[i], c = r2[i], d = r3[i];
        blockMax[i] = FPixelClass48SRGB{std::max(std::max(a.R, b.R), std::max(c.R, d.R)),
                                        std::max(std::max(a.G, b.G), std::max(c.G, d.G)),
                                        std::max(std::max(a.B, b.B), std::max(c.B, d.B))};
        // Widened to 32 bits before adding, since two 16-bit samples can exceed the 16-bit range.
        centre[3 * i] = int32_t{b.R} + c.R;
        centre[3 * i + 1] = int32_t{b.G} + c.G;
        centre[3 * i + 2] = int32_t{b.B} + c.B;
    }

    const double saturation[3] = {m_cfSaturation.R, m_cfSaturation.G, m_cfSaturation.B};
    double sums[3] = {0.0, 0.0, 0.0};
    uint32_t entries = 0;
    uint32_t* histogram = tally.histogram;
    for (uint32_t j = 0; j < blocks; ++j)
    {
        const FPixelClass48SRGB* m = blockMax + 4 * j;
        // The block's largest values (from 0), corrected.
        int32_t largest[3] = {0, 0, 0};
        for (int k = 0; k < 4; ++k)
        {
            largest[0] = std::max<int32_t>(largest[0], m[k].R);
            largest[1] = std::max<int32_t>(largest[1], m[k].G);
            largest[2] = std::max<int32_t>(largest[2], m[k].B);
        }
        int64_t top[3];
        m_PolyFixed.Transform(largest[0], largest[1], largest[2], m_ePolyShape, top);
        // The block is judged by its largest values and not by its mean, so a single clipped pixel
        // drops it from the sums as well as from the histogram. Written as a negated comparison,
        // the test also drops blocks when a saturation level is NaN.
        if (!(double(top[0]) < saturation[0] && double(top[1]) < saturation[1] && double(top[2]) < saturation[2]))
            continue;

        // The mean of the four centre pixels, corrected, less the dark level.
        const int32_t* s = centre + 3 * (4 * j + 1);
        int64_t a[3];
        // s points at column 1 of the block and s + 3 at column 2, each already the sum of rows 1
        // and 2, so a quarter of the two is the mean of the four inner pixels.
        m_PolyFixed.Transform((s[0] + s[3]) * 0.25, (s[1] + s[4]) * 0.25, (s[2] + s[5]) * 0.25, m_ePolyShape, a);
        int bins[3];
        for (int c = 0; c < 3; ++c)
        {
            a[c] -= dark[c];
            // Added before the bin test, so blocks too bright for the histogram, and values below
            // the dark level, still count in the first grey-world sum.
            sums[c] += double(a[c]);
            bins[c] = a[c] < 1 ? 0
                               : static_cast<int>((std::min(a[c], kBinInputLimit) * m_iBinScale[c] + 1) >> kBinShift);
        }
        if (bins[0] < kBins && bins[1] < kBins && bins[2] < kBins)
        {
            // Red varies fastest and blue slowest; priEstimateFromHistogram reads the entries with
            // the same index formula.
            ++histogram[(bins[2] * kBins + bins[1]) * kBins + bins[0]];
            ++entries;
        }
    }
    for (int c = 0; c < 3; ++c)
        tally.sums[c] += sums[c];
    tally.entries += entries;
}

void EAutoWB::priScanBlocks()
{
    // Bands of 4 rows from the row margin while all 4 lie above the bottom
    // margin; each band of threads counts into a histogram of its own, added
    // up in band order (the counts and sums are integers, so the result is
    // that of one pass).
    const uint32_t end = m_uiRows > m_uiRowMargin + 3 ? m_uiRows - m_uiRowMargin - 3 : 0;
    // The bound leaves room for a strip's three further rows. With 100 rows and a margin of 10,
    // end is 87 and there are 20 strips, the last covering rows 86 to 89.
    const uint32_t bands = end > m_uiRowMargin ? (end - m_uiRowMargin + 3) / 4 : 0;
    if (bands == 0)
        return;
    const std::size_t samples = 4 * std::size_t(m_uiCols);
    // The thread count is fixed once and used both to allocate histograms and to run the bands; if
    // the two differed, a band could find a null histogram.
    const unsigned int threads = RowBandThreads(static_cast<int>(bands), samples);
    BlockTally tallies[kThreadedPixBands];
    std::vector<std::unique_ptr<uint32_t[]>> histograms;
    // Band 0 counts straight into the member histogram, which is why the merge below adds
    // histograms only from band 1 on.
    tallies[0].histogram = m_pHistogram.get();
    for (unsigned int b = 1; b < CountThreadedPixBands(bands, threads); ++b)
    {
        histograms.push_back(NewAWBHistogram());
        tallies[b].histogram = histograms.back().get();
    }
    auto scan = [&](unsigned int band, int first, int last) {
        for (int k = first; k <= last; ++k)
            priAccumulate(m_uiRowMargin + 4u * uint32_t(k), tallies[band]);
    };
    RunRowBandsOn(static_cast<int>(bands), threads, scan);
    m_uiCurrentRow = m_uiRowMargin + 4 * bands;

    for (unsigned int b = 0; b < kThreadedPixBands; ++b)
    {
        const BlockTally& t = tallies[b];
        if (t.histogram == nullptr)
            continue;
        if (b > 0)
            for (int i = 0; i < kHistogramEntries; ++i)
                m_pHistogram[i] += t.histogram[i];
        m_cfGrayWorld1.R += t.sums[0];
        m_cfGrayWorld1.G += t.sums[1];
        m_cfGrayWorld1.B += t.sums[2];
        m_uiHistEntries += t.entries;
    }
}

// Turns the histogram into two more estimates beside the grey-world sum, then combines and limits
// them. It needs at least one entry and an invertible matrix, both checked by ProcessData.
void EAutoWB::priEstimateFromHistogram()
{
    double weights[kBins];
    for (int i = 0; i < kBins; ++i)
        weights[i] = BinWeight(i);
    // k sets how strongly large counts are damped and grows with the number of entries: 25000
    // entries give k = 4.
    const uint32_t k = m_uiHistEntries / 10000 + 2;
    const double rootK = std::sqrt(double(k));

    double squashed[3] = {0.0, 0.0, 0.0};
    double world2[3] = {0.0, 0.0, 0.0};
    for (int b = 0; b < kBins; ++b)
        for (int g = 0; g < kBins; ++g)
            for (int r = 0; r < kBins; ++r)
            {
                const uint32_t count = m_pHistogram[(b * kBins + g) * kBins + r];
                if (count == 0)
                    continue;
                const double w = weights[r] * weights[g] * weights[b];
                const double cw = count * w;
                world2[0] += (r + 0.5) * cw;
                world2[1] += (g + 0.5) * cw;
                world2[2] += (b + 0.5) * cw;
                // Growth is close to linear for counts well below k and like a square root above
                // it, so a large area of one colour cannot dominate. With k = 4, a count of 12
                // gives 4 - 2 = 2 and a count of 60 gives 8 - 2 = 6: five times the blocks, three
                // times the weight.
                const double d = (std::sqrt(double(k) + count) - rootK) * w;
                squashed[0] += (r + 0.5) * d;
                squashed[1] += (g + 0.5) * d;
                squashed[2] += (b + 0.5) * d;
            }
    for (int c = 0; c < 3; ++c)
    {
        // Bin positions differ in width per channel, so multiplying by the channel maximum puts
        // them on one scale. A bin is about maximum / 32 wide; the division by 32 is left out here
        // and matched by the factor 32 in m below.
        world2[c] *= m_iChannelMax[c];
        squashed[c] *= m_iChannelMax[c];
    }

    // RIMM grey as one more bin of k counts.
    const double q = std::sqrt(2.0 * k) - rootK;
    const double m = 32.0 * static_cast<uint32_t>(m_iChannelMax[1]);
    const FColorMatrix inverse = FColorMatrixUtils::CalculateInverse(m_Cam2RIMM);
    for (int c = 0; c < 3; ++c)
        squashed[c] += m * (inverse.m[c][0] + inverse.m[c][1] + inverse.m[c][2]) * q;

    // The raw sums differ greatly in size, so each estimate is scaled before the three are
    // averaged.
    m_cfGrayWorld1 = ScaleNeutralToLargest(m_cfGrayWorld1);
    m_cfGrayWorld2 = ScaleNeutralToLargest(FColorFloat{world2[0], world2[1], world2[2]});
    m_cfNeutral = ScaleNeutralToLargest(FColorFloat{squashed[0], squashed[1], squashed[2]});
    PrintAWBEstimate("GrayWorld1 RGBNeutral is:        ", m_cfGrayWorld1);
    PrintAWBEstimate("GrayWorld2 RGBNeutral is:        ", m_cfGrayWorld2);
    PrintAWBEstimate("Squashed  RGBNeutral is:         ", m_cfNeutral);
    // With the constraint on, the damped estimate alone goes forward. This choice is made before
    // ConstrainIlluminant, which may still switch the constraint off; the neutral then stays
    // unaveraged.
    if (!m_bConstrain)
        m_cfNeutral = FColorFloat{(m_cfNeutral.R + m_cfGrayWorld1.R + m_cfGrayWorld2.R) / 3.0,
                                  (m_cfNeutral.G + m_cfGrayWorld1.G + m_cfGrayWorld2.G) / 3.0,
                                  (m_cfNeutral.B + m_cfGrayWorld1.B + m_cfGrayWorld2.B) / 3.0};
    m_cfNeutral = ScaleNeutralToLargest(ConstrainIlluminant());
    PrintAWBEstimate("Final constrained RGBNeutral is: ", m_cfNeutral);
}

// Limits the neutral in RIMM space and returns it in camera space. It may clear m_bConstrain, when
// the exposure data give no brightness value.
FColorFloat EAutoWB::ConstrainIlluminant()
{
    double bv = 0.0;
    // 3.322 * log10 is nearly log2. At f/2, 1/100 s, no compensation and gain 1 this gives 8.64 -
    // log2(32) = 3.64.
    if (m_fFNumber >= 0.5 && m_fExposureTime > 0.0)
        bv = 3.322 * std::log10(m_fFNumber * m_fFNumber / m_fExposureTime) + m_fExposureCompensation -
             std::log10(m_fISOGain * 100.0 / 3.125) / std::log10(2.0);
    else
        bv = std::nan("");
    // Catches the NaN set above and also a gain of 0 or less, whose logarithm is not finite.
    if (!std::isfinite(bv))
    {
        m_bConstrain = false;
        FDebugPrintf("Defaulting to unconstrained AWB due to missing info\n");
        bv = 0.0;
    }

    const FColorFloat rimm = m_Cam2RIMM * m_cfNeutral;
    double r = rimm.R, g = rimm.G, b = rimm.B;
    // The negated comparison also sends a NaN green to the clamps, not to the ratios.
    if (!m_bConstrain || !(g > AutoWBConstraint::kMinGreen))
        AutoWBConstraint::ClampUnconstrained(r, g, b);
    else
    {
        // The polygons work on red and blue relative to green, times 10000: a point with x = 9500
        // becomes r = 0.95 beside g = 1.
        const Vertex2d q = ConstrainedPoint(AutoWBConstraint::RatioPoint(r, g, b), bv);
        r = q.x / 10000.0;
        g = 1.0;
        b = q.y / 10000.0;
    }
    // Applied after either kind of limiting, so the final colour may lie slightly outside the
    // region it was limited to.
    r *= 0.98;
    b *= 1.08;
    if (!FColorMatrixUtils::IsInvertible(m_Cam2RIMM))
        return FColorFloat{1.0, 1.0, 1.0};
    return FColorMatrixUtils::CalculateInverse(m_Cam2RIMM) * FColorFloat{r, g, b};
}

// Moves a point only when the polygon classes it as 'o'; other points come back unchanged, as does
// the point for a polygon number outside 1 to 3 or one without vertices.
Vertex2d EAutoWB::ForceInsidePoly(int polygon, Vertex2d p)
{
    Vertex2d vertices[kMaxPolygonVertices];
    const int count = polygon >= 1 && polygon <= 3 ? PrimeVertices(vertices, polygon) : 0;
    if (count == 0)
    {
        FDebugPrintf("Returning without constraining due to illegal poly number %d\n", polygon);
        return p;
    }
    const FPolygon region(vertices, count);
    return region.VertexLocation(p) != 'o' ? p : region.MapToSurface(p);
}

// Picks the region by brightness value, blending between neighbours so the result does not jump:
// bv = 4.45 gives the weight (4.45 - 3.2) / 2.5 = 0.5. Each test relies on the earlier ones having
// failed, so their order matters. A NaN would fall through to polygon 3, which is why the caller
// replaces it first.
Vertex2d EAutoWB::ConstrainedPoint(Vertex2d p, double bv)
{
    using AutoWBConstraint::BlendPoints;
    if (bv <= 3.2)
        return ForceInsidePoly(1, p);
    if (bv <= 5.7)
        return BlendPoints(ForceInsidePoly(1, p), ForceInsidePoly(2, p), (bv - 3.2) / 2.5);
    if (bv <= 5.8)
        return ForceInsidePoly(2, p);
    if (bv <= 8.3)
        return BlendPoints(ForceInsidePoly(2, p), ForceInsidePoly(3, p), (bv - 5.8) / (8.3 - 5.8));
    return ForceInsidePoly(3, p);
}

FColorFloat ComputeAutoWB(const FPixmapTemplate<FPixelClass48SRGB>* image, const FPostPolyMatrix& poly,
                          const FColorInt& saturation, double fNumber, double exposureTime, double exposureCompensation,
                          const FColorMatrix& cam2rimm, double isoGain, const FDriftCorrection<FColorFloat>& drift,
                          bool constrain)
{
    EAutoWB estimate(image, FColorFloat{double(saturation.R), double(saturation.G), double(saturation.B)}, fNumber,
                     exposureTime, exposureCompensation, cam2rimm, isoGain, poly, drift, constrain);
    estimate.ProcessData();
    return estimate.Neutral();
}
} // namespace FPixelProc2
