// The chroma-weighted automatic white balance (ComputeAutoWB2): one object
// per estimate, run once and read.
//
// The estimate works on a working image of camera colours (the input, or a
// copy reduced by 4 x 8) and on a tone-mapped RIMM copy of it. Under a trial
// white point it keeps the pixels whose CIE Lab chroma is small (and whose
// lightness is above 15), and averages their camera colours with a weight
// that falls with the chroma (a tricube of the radius) and with the
// population of their bin in a 32 x 32 x 32 histogram of the tone-mapped
// copy, so that large uniform areas count little. The first white point is
// one of six illuminants, the one under which the least colourful quarter of
// the image looks greyest; then the estimate refines its own white point.
// The result is moved into the region of plausible illuminants of the
// scene's brightness and warmed slightly in bright scenes.
//
// Private to the white balance; declared here so that the tests reach its
// parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ColorTypes.h"
#include "FCLUT.h"
#include "FColorMatrix.h"
#include "FPixelClassFlt32.h"
#include "FPixmap.h"
#include "FPolygon.h"
#include "FPostPolyMatrix.h"
#include "PostPolyFixed.h"

namespace FPixelProc2
{
class EAutoWB_BandCrew;

class EAutoWB_ChromaWt
{
public:
    // The histogram: 32 bins per channel, entry (r × 32 + g) × 32 + b.
    static constexpr int kBins = 32;
    static constexpr int kHistogramEntries = kBins * kBins * kBins;
    // The trial white points, from the bluest to the warmest.
    static constexpr int kCandidates = 6;
    static constexpr int kFlashCandidate = 1;
    // Inputs up to this width are used at full size.
    static constexpr uint32_t kMaxFullWidth = 500;
    static constexpr float kFirstRadius = 45.0f;
    static constexpr float kRefineRadius = 30.0f;
    static constexpr int kRefineRounds = 5;

    // The 48SRGB form: reduces an input wider than kMaxFullWidth.
    EAutoWB_ChromaWt(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& saturation,
                     const FPostPolyMatrix& poly, double bv, bool flash, const FColorMatrix& cam2xyz, double isoGain,
                     const FColorFloat& black, bool constrain);
    // The float form: the camera image as it is, clip levels of 5000.
    EAutoWB_ChromaWt(const FPixmapTemplate<FPixelClassFlt32RGB>* cameraImage, double bv, bool flash,
                     const FColorMatrix& cam2xyz, double isoGain, bool constrain);
    ~EAutoWB_ChromaWt() = default;

    EAutoWB_ChromaWt(const EAutoWB_ChromaWt&) = delete;
    EAutoWB_ChromaWt& operator=(const EAutoWB_ChromaWt&) = delete;

    // The whole estimate; makes and frees every buffer it uses. The result
    // is then Neutral(). Throws FException (an assertion) when a buffer
    // cannot be allocated.
    void ProcessData();

    const FColorFloat& Neutral() const { return m_cfNeutral; }
    uint32_t WorkingCols() const { return m_uiWorkCols; }
    uint32_t WorkingRows() const { return m_uiWorkRows; }
    bool Reduces() const { return m_bReduce; }
    // After ProcessData: the trial white point chosen first (-1 when none
    // was) and the refinement rounds run.
    int Choice() const { return m_iChoice; }
    int RefineRounds() const { return m_iRounds; }

    // CIE L, a, b of an XYZ colour against a white point. The cube root of a
    // ratio from 0.008856 up to 15 comes from a table of 10000 steps of
    // 0.0016 from -1 (built once per process); below it the linear toe,
    // above it the exact root.
    static void XYZToLab(const FColorFloat& xyz, const FColorFloat& white, double* L, double* a, double* b);
    // The candidate white point i (XYZ, Y = 100).
    static FColorFloat CandidateWhite(int i);
    // The first white point from the six candidates' scores (the mean root
    // chroma of each one's least colourful quarter).
    static int ChooseCandidate(const double (&scores)[kCandidates]);
    // The mean of the square roots of the n / 4 smallest of n values (n at
    // least 4, no value a NaN; the values are reordered). The quarter is
    // selected with std::nth_element: to keep that selection small, a
    // sample of the values first brackets the quarter's largest value, one
    // scan sums the roots below the bracket and gathers the values inside
    // it, and std::nth_element finishes among those (among all values when
    // the bracket misses the quarter). The roots are summed in double
    // precision.
    static double MeanRootOfSmallestQuarter(float* values, std::size_t n);
    // The weight of a squared chroma for a radius: (1 - (i/R)^3)^3 with i the
    // chroma rounded to an integer (0 from the radius on).
    static double ChromaWeight(float chromaSquared, int radius);
    // Region `polygon` (1 to 4): p when it lies on or inside it and `force`
    // is clear, else the nearest boundary point; `wasInside` (when given)
    // tells whether p lay on or inside it. p with a debug line for another
    // number.
    static Vertex2d ForceInsidePoly(int polygon, Vertex2d p, bool force, bool* wasInside = nullptr);
    // The point of the regions for brightness bv: region 4 for flash, else
    // region 1 up to 4.9, a blend of 1 and 2 up to 5.7, region 2 up to 5.8, a
    // blend of 2 and 3 up to 8.3, then region 3. A blend keeps p when it lies
    // in the narrower region or beyond the blend's share of the way.
    static Vertex2d ConstrainedPoint(Vertex2d p, double bv, bool flash);
    // The warming of a bright scene: in RIMM, red less 2 % and blue more 8 %
    // at a brightness of 5.7 or more, a share of that from 3.2 up, nothing
    // at 3.2 or below. The matrix must be invertible.
    static FColorFloat Warm(const FColorFloat& neutral, const FColorMatrix& cam2rimm, double bv);

private:
    struct Buffers;
    // The estimate after its buffers are made, run by the crew's controller.
    void priEstimate(EAutoWB_BandCrew& crew, bool fillCamera, float* candidateChroma);
    void priFillCameraRow(int y, std::vector<int32_t>& sums) const;
    // Also measures the chroma under every trial white point when
    // `candidateChroma` is given.
    void priPrepareImages(EAutoWB_BandCrew& crew, bool fillCamera, float* candidateChroma);
    void GenerateToneAdjustedImage();
    void priMapToneRow(int y) const;
    // Makes the tone curve while it scores the trial white points.
    void priChooseWhitePoint(EAutoWB_BandCrew& crew, float* candidateChroma);
    // Leaves the neutral as it was when no pixel contributes.
    void ComputeWhitePointEstimate(EAutoWB_BandCrew& crew, const FColorFloat& white, float radius);
    FColorFloat ConstrainIlluminant() const;

    const FPixmapTemplate<FPixelClass48SRGB>* m_pSource = nullptr;
    const FPixmapTemplate<FPixelClassFlt32RGB>* m_pCameraImage = nullptr;
    FPixmapTemplate<FPixelClass48SRGB>* m_pToneAdjusted = nullptr;
    float* m_cfChroma = nullptr;
    uint32_t m_uiCols = 0;
    uint32_t m_uiRows = 0;
    uint32_t m_uiWorkCols = 0;
    uint32_t m_uiWorkRows = 0;
    uint32_t m_uiColMargin = 0;
    uint32_t m_uiRowMargin = 0;
    FColorFloat m_cfNeutral{1.0, 1.0, 1.0};
    FColorFloat m_cfSaturation;
    FColorFloat m_cfChannelMax{};
    double m_fBv;
    bool m_bFlash;
    FColorMatrix m_Cam2XYZ;
    // White-balanced for (1, 1, 1): the tone-mapped copy.
    FColorMatrix m_Cam2RIMM;
    // Not balanced: the regions and the warming.
    FColorMatrix m_Cam2RIMMPlain;
    double m_fISOGain;
    bool m_bConstrain;
    std::vector<uint32_t> m_Histogram;
    // A histogram per thread slot of the crew, cleared after each merge.
    std::vector<uint32_t> m_SlotHistograms;
    FColorFloat m_cfBlack{};
    bool m_bPostPolyPresent = false;
    bool m_bReduce = false;
    FPostPolyFixed m_PolyFixed;
    FPostPolyFixed::Shape m_ePolyShape = FPostPolyFixed::Shape::kZero;
    // The curve of the RIMM copy until the copy has been mapped through it.
    std::unique_ptr<FCLUT> m_pToneCurve;
    // The bin of each counted pixel in the current estimate.
    uint16_t* m_pBins = nullptr;
    int m_iChoice = -1;
    int m_iRounds = 0;
};
} // namespace FPixelProc2
