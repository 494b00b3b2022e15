/*
 * Prepares and keeps tables for converting 8-bit RGB between two colour spaces in 1.14 fixed
 * point. Get builds a shaper once for a pair of spaces, under a lock. Build turns the input curves
 * and the matrix into integers and the inverse output curves into bytes, and refuses profiles
 * whose numbers could leave the 32-bit range. ARGBRowToWords then only reads these tables through
 * Convert.
 */
#include "FMatrixShaper8.h"

#include <lcms2.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "FGlobalTransformClass.h"
#include "MatrixShaperProfile.h"

namespace FPixelProc2
{
namespace
{
// Rounds to the nearest 1.14 number: 1.0 gives 16384 and -0.25 gives -4096.
std::int32_t Fixed14(double value)
{
    return static_cast<std::int32_t>(std::floor(value * 16384.0 + 0.5));
}

// A value of 0 .. 1 rounded to 16 bits and then to 8, as Little CMS
// rounds it.
std::uint8_t EightOfUnit(double unit)
{
    const double scaled = unit * 65535.0 + 0.5;
    // Limited before the cast: a unit of 1.0 gives 65535.5 and is held at 65535.
    const std::uint32_t word = scaled <= 0.0 ? 0u : scaled >= 65535.0 ? 65535u : static_cast<std::uint32_t>(scaled);
    return MatrixShaperProfile::EightOf16(word);
}
} // namespace

// Returns nullptr for a pair Build refuses; the refusal is stored, so later calls return it
// without building again.
const FMatrixShaper8* FMatrixShaper8::Get(FColorSpace inSpace, FColorSpace outSpace)
{
    static std::mutex mutex;
    static std::map<std::pair<FColorSpace, FColorSpace>, std::unique_ptr<FMatrixShaper8>> made;
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(inSpace, outSpace);
    if (const auto found = made.find(key); found != made.end())
        return found->second.get();
    std::unique_ptr<FMatrixShaper8> shaper(new FMatrixShaper8);
    FGlobalTransformClass& registry = FGlobalTransformClass::Instance();
    if (!shaper->Build(registry.GetProfile(inSpace), registry.GetProfile(outSpace)))
        shaper.reset();
    return (made[key] = std::move(shaper)).get();
}

bool FMatrixShaper8::Build(void* inHandle, void* outHandle)
{
    auto* in = static_cast<cmsHPROFILE>(inHandle);
    auto* out = static_cast<cmsHPROFILE>(outHandle);
    double matrix[3][3];
    if (!MatrixShaperProfile::AreMatrixShapers(in, out) || !MatrixShaperProfile::Matrix(in, out, matrix))
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            // Three products of 1.14 numbers stay within 32 bits only for
            // coefficients below 2.5.
            if (!(std::fabs(matrix[r][c]) < 2.5))
                return false;
            // A coefficient of 2.5 would be 40960, and 3 * 40960 * 16384 = 2013265920 is still
            // below 2^31. The negated test above refuses NaN too.
            m_Mat[r][c] = Fixed14(matrix[r][c]);
        }
    for (int c = 0; c < 3; ++c)
    {
        const cmsToneCurve* inCurve = MatrixShaperProfile::Curve(in, c);
        const cmsToneCurve* outCurve = MatrixShaperProfile::Curve(out, c);
        if (inCurve == nullptr || outCurve == nullptr)
            return false;
        for (int v = 0; v < 256; ++v)
        {
            const float y = cmsEvalToneCurveFloat(inCurve, static_cast<cmsFloat32Number>(v / 255.0));
            if (!(y >= 0.0f && y <= 1.0f))
                return false;
            // The check above keeps these entries within 0 .. 16384, which the limit on the
            // coefficients relies on.
            m_In[c][v] = Fixed14(y);
        }
        cmsToneCurve* inverse = cmsReverseToneCurve(outCurve);
        if (inverse == nullptr)
            return false;
        for (int i = 0; i <= kOutSteps; ++i)
        {
            // Index i stands for the linear value i / 16384, the same scale as Fixed14.
            double value = cmsEvalToneCurveFloat(inverse, static_cast<cmsFloat32Number>(i / 16384.0));
            value = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
            m_Out[c][i] = EightOfUnit(value);
        }
        cmsFreeToneCurve(inverse);
    }
    for (int c = 0; c < 3; ++c)
    {
        m_OutOf[c] = m_Out[c].data();
        for (int earlier = 0; earlier < c; ++earlier)
            if (m_Out[earlier] == m_Out[c])
            {
                m_OutOf[c] = m_Out[earlier].data();
                break;
            }
    }
    return true;
}

// Alpha passes through unchanged into the top byte: alpha 255 with converted bytes 1, 2, 3 gives
// 0xFF010203.
void FMatrixShaper8::ARGBRowToWords(const std::uint8_t* argb, int columns, std::uint32_t* words) const
{
    for (int x = 0; x < columns; ++x, argb += 4)
    {
        std::uint8_t rgb[3];
        Convert(argb + 1, rgb);
        words[x] = (std::uint32_t{argb[0]} << 24) | (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) |
                   rgb[2];
    }
}
} // namespace FPixelProc2
