/*
 * Runs one colour through the matrix's fixed-point form, built anew on each call, and returns the
 * integer results as doubles.
 */
#include "FPostPolyMatrix.h"

#include "PostPolyFixed.h"

namespace FPixelProc2
{
FColorFloat FPostPolyMatrix::Transform(const FColorFloat& c) const
{
    int64_t out[3];
    FPostPolyFixed::From(*this).Transform(c.R, c.G, c.B, FPostPolyFixed::Shape::kFull, out);
    return FColorFloat{static_cast<double>(out[0]), static_cast<double>(out[1]), static_cast<double>(out[2])};
}
} // namespace FPixelProc2
