#include "FPostPolyMatrix.h"

#include <cmath>

#include "PixelArith.h"
#include "PostPolyFixed.h"

namespace FPixelProc2
{
FColorFloat FPostPolyMatrix::Transform(const FColorFloat& c) const
{
    const auto input = [](double v) { return Arith::TruncClamp(v + 0.5, -kPolyInputLimit, kPolyInputLimit); };
    int64_t r = input(c.R);
    int64_t g = input(c.G);
    int64_t b = input(c.B);
    FPostPolyFixed::From(*this).ApplyFull(r, g, b);
    return FColorFloat{static_cast<double>(r), static_cast<double>(g), static_cast<double>(b)};
}
} // namespace FPixelProc2
