#include "BlackOffset.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "PixelArith.h"

namespace FPixelProc2
{
namespace
{
constexpr int kMaxHalfWidth = 200;

// What differs between the integer and the float form.
template <class C>
struct BlackForm;

template <>
struct BlackForm<FPixelClass48SRGB>
{
    static constexpr double kShare = 0.005;
    static constexpr double kPrior = 200.0;
    using Value = int64_t;
    static Value Diff(int16_t v, int64_t black) { return int64_t(v) - black; }
    static Value Sum(Value r, Value g, Value b) { return r + g + (b >> 1); }
    // The histogram bin of v, or −1 outside 0 .. bins − 1.
    static int64_t Bin(Value v, int k, int bins)
    {
        const int64_t i = int64_t(k) + v - 1;
        return i >= 0 && i < bins ? i : -1;
    }
};

template <>
struct BlackForm<FPixelClassFlt32RGB>
{
    static constexpr double kShare = 0.01;
    static constexpr double kPrior = 400.0;
    using Value = double;
    static Value Diff(float v, int64_t black) { return static_cast<double>(v) - static_cast<double>(black); }
    static Value Sum(Value r, Value g, Value b) { return r + g + 0.5 * b; }
    static int64_t Bin(Value v, int k, int bins)
    {
        const double i = std::trunc(v + k - 1);
        return i >= 0.0 && i < bins ? static_cast<int64_t>(i) : -1;
    }
};

template <class C>
FColorFloat Estimate(const FPixmapTemplate<C>* image, const FColorFloat& noise, const FColorInt& black)
{
    using Form = BlackForm<C>;
    using Value = typename Form::Value;
    if (image == nullptr || image->GetBuffer() == nullptr)
        return FColorFloat{};
    const int64_t rows = image->GetRows();
    const int64_t cols = image->GetCols();

    const double need = std::min(
        std::trunc(Form::kShare * static_cast<double>(rows - rows / 10) * static_cast<double>(cols - cols / 10) *
                   0.0625),
        4294967295.0);
    if (!(need > 9.0))
        return FColorFloat{};
    const double sigma = noise.R + noise.G + noise.B * 0.5;
    const double kRaw = std::trunc(sigma * 5.0);
    if (!(kRaw >= 1.0))
        return FColorFloat{};
    const int k = static_cast<int>(std::min(kRaw, static_cast<double>(kMaxHalfWidth)));
    const int bins = 2 * k - 1;
    const int64_t blk[3] = {black.R, black.G, black.B};

    const int64_t rowFirst = rows / 20, rowEnd = rows - rows / 20;
    const int64_t colFirst = cols / 20, colEnd = cols - cols / 20;
    const auto forEachSample = [&](auto&& visit) {
        for (int64_t y = rowFirst; y < rowEnd; y += 4)
        {
            const C* row = image->GetPixelRow(static_cast<int>(y));
            for (int64_t x = colFirst; x < colEnd; x += 4)
            {
                const C& p = row[x];
                const Value r = Form::Diff(p.R, blk[0]);
                const Value g = Form::Diff(p.G, blk[1]);
                const Value b = Form::Diff(p.B, blk[2]);
                visit(r, g, b, Form::Sum(r, g, b));
            }
        }
    };

    std::vector<double> histogram(static_cast<std::size_t>(bins), 0.0);
    forEachSample([&](Value, Value, Value, Value v) {
        const int64_t i = Form::Bin(v, k, bins);
        if (i >= 0)
            histogram[static_cast<std::size_t>(i)] += 1.0;
    });
    for (int i = 1; i < bins; ++i)
        histogram[static_cast<std::size_t>(i)] += histogram[static_cast<std::size_t>(i - 1)];
    int last = 0;
    for (int i = 0; i < bins; ++i)
        if (histogram[static_cast<std::size_t>(i)] < need)
            last = i;
    const double limit = std::trunc(sigma) + last - k + 1;

    double sum[3] = {0.0, 0.0, 0.0};
    int64_t count = 0;
    forEachSample([&](Value r, Value g, Value b, Value v) {
        if (static_cast<double>(v) > -k && static_cast<double>(v) <= limit)
        {
            sum[0] += static_cast<double>(r);
            sum[1] += static_cast<double>(g);
            sum[2] += static_cast<double>(b);
            ++count;
        }
    });
    if (count <= 200)
        return FColorFloat{};
    const double divisor = static_cast<double>(count) + Form::kPrior;
    return FColorFloat{sum[0] / divisor, sum[1] / divisor, sum[2] / divisor};
}
} // namespace

FColorFloat EstimateBlackOffsetF(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& noise,
                                 const FColorInt& black)
{
    return Estimate(image, noise, black);
}

FColorInt EstimateBlackOffset(const FPixmapTemplate<FPixelClass48SRGB>* image, const FColorFloat& noise,
                              const FColorInt& black)
{
    const FColorFloat f = Estimate(image, noise, black);
    return FColorInt{Arith::TruncToInt32(f.R), Arith::TruncToInt32(f.G), Arith::TruncToInt32(f.B)};
}

FColorFloat EstimateBlackOffsetF(const FPixmapTemplate<FPixelClassFlt32RGB>* image, const FColorFloat& noise,
                                 const FColorInt& black)
{
    return Estimate(image, noise, black);
}
} // namespace FPixelProc2
