// The grey-world automatic white balance (ComputeAutoWB): one object per
// estimate, made on the caller's stack, run once and read.
//
// The estimate combines three grey-world estimates of the image inside a
// 10 % margin: the mean of the centres of its 4 x 4 blocks, the mean over a
// 32 x 32 x 32 histogram of those centres, and a "squashed" mean in which
// the count c of a bin weighs √(k + c) − √k (so a large uniform area counts
// little) with the camera colour of RIMM grey as one more bin. It then moves
// the estimate into the region of plausible illuminants for the scene's
// brightness.
//
// Private to the white balance; declared here so that the tests reach the
// regions and the weights.
#pragma once

#include <cstdint>
#include <memory>

#include "ColorTypes.h"
#include "FColorMatrix.h"
#include "FDriftCorrection.h"
#include "FPixmap.h"
#include "FPolygon.h"
#include "FPostPolyMatrix.h"
#include "PostPolyFixed.h"

namespace FPixelProc2
{
class EAutoWB
{
public:
    // The histogram: 32 bins per channel, entry (b × 32 + g) × 32 + r.
    static constexpr int kBins = 32;
    static constexpr int kHistogramEntries = kBins * kBins * kBins;

    // Takes columns and rows from the image (none for a null image) and the
    // margins from them, and allocates the histogram; throws FException
    // "Allocation error in EAutoWB constructor" when it cannot.
    EAutoWB(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& saturation, double fNumber,
            double exposureTime, double exposureCompensation, const FColorMatrix& cam2rimm, double isoGain,
            const FPostPolyMatrix& poly, const FDriftCorrection<FColorFloat>& drift, bool constrain);
    ~EAutoWB();

    EAutoWB(const EAutoWB&) = delete;
    EAutoWB& operator=(const EAutoWB&) = delete;

    // The whole estimate; the result is then Neutral().
    void ProcessData();
    // Counts the blocks of the band of 4 rows from the current row into the
    // histogram and the first grey-world sums (the bin scales must be set).
    void AccumulateRowStats();
    // The estimate moved into the region of the scene's brightness (or
    // clamped when the brightness is unknown), as a camera neutral. Clears
    // the constrain flag when the exposure is unknown.
    FColorFloat ConstrainIlluminant();

    const FColorFloat& Neutral() const { return m_cfNeutral; }
    void SetNeutral(const FColorFloat& neutral) { m_cfNeutral = neutral; }
    // The blocks counted in the histogram.
    uint32_t HistogramEntries() const { return m_uiHistEntries; }

    // The weight of bin i in the histogram estimates: 1 up to bin 21, then
    // falling to 0.1787109375 at bin 31.
    static double BinWeight(int i);
    // p when it lies on or inside region `polygon` (1 to 3), else the
    // nearest point of its boundary; p with a debug line for another number.
    static Vertex2d ForceInsidePoly(int polygon, Vertex2d p);
    // The point of the regions for brightness bv: region 1 up to 3.2, a blend
    // of 1 and 2 up to 5.7, region 2 up to 5.8, a blend of 2 and 3 up to 8.3,
    // then region 3.
    static Vertex2d ConstrainedPoint(Vertex2d p, double bv);

private:
    struct BlockTally;
    void priAccumulate(uint32_t row, BlockTally& tally) const;
    bool priScanMeansAndMaxima();
    void priScanBlocks();
    void priEstimateFromHistogram();

    const FPixmapTemplate<FPixelClass48SRGB>* m_pImage;
    uint32_t m_uiCols = 0;
    uint32_t m_uiRows = 0;
    uint32_t m_uiCurrentRow = 0;
    uint32_t m_uiColMargin = 0;
    uint32_t m_uiRowMargin = 0;
    FColorFloat m_cfNeutral{1.0, 1.0, 1.0};
    FColorFloat m_cfGrayWorld1{};
    FColorFloat m_cfGrayWorld2{};
    FColorFloat m_cfSaturation;
    int32_t m_iChannelMax[3] = {0, 0, 0};
    FColorFloat m_cfChannelMean{};
    uint32_t m_uiPixelCount = 0;
    std::unique_ptr<uint32_t[]> m_pHistogram;
    int32_t m_iBinScale[3] = {0, 0, 0};
    double m_fFNumber;
    double m_fExposureTime;
    double m_fExposureCompensation;
    FColorMatrix m_Cam2RIMM;
    double m_fISOGain;
    uint32_t m_uiHistEntries = 0;
    bool m_bConstrain;
    FDriftCorrection<FColorFloat> m_Drift;
    // The polynomial in its fixed form, worked out once.
    FPostPolyFixed m_PolyFixed;
    FPostPolyFixed::Shape m_ePolyShape;
};
} // namespace FPixelProc2
