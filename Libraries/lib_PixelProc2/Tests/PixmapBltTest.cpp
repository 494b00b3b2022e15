// The display blits: clipping, the one-to-one copy with its clipping
// warning, and every scaling path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PixmapBlt.h"

namespace
{
struct Argb
{
    uint8_t a = 0, r = 0, g = 0, b = 0;
    bool operator==(const Argb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Argb& p)
{
    return out << "(" << int(p.a) << ", " << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ")";
}

std::string Text(const FRect& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

const Argb kSentinel{1, 2, 3, 4};

// A display pixmap over its own bytes; rows are padded by 8 bytes so that a
// copy that ignores the row bytes shows.
class Picture
{
public:
    Picture(int cols, int rows)
        : m_Bytes(size_t(cols * 4 + 8) * size_t(rows), 0), m_Pixmap(m_Bytes.data(), cols, rows, cols * 4 + 8)
    {
    }

    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    FPixmap* Pixmap() { return &m_Pixmap; }
    const std::vector<unsigned char>& Bytes() const { return m_Bytes; }
    int Cols() const { return m_Pixmap.GetCols(); }
    int Rows() const { return m_Pixmap.GetRows(); }

    Argb At(int x, int y) const
    {
        const unsigned char* p = m_Pixmap.GetRow(y) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    void Set(int x, int y, Argb v)
    {
        unsigned char* p = m_Pixmap.GetRow(y) + x * 4;
        p[0] = v.a;
        p[1] = v.r;
        p[2] = v.g;
        p[3] = v.b;
    }
    void Fill(Argb v)
    {
        for (int y = 0; y < Rows(); ++y)
            for (int x = 0; x < Cols(); ++x)
                Set(x, y, v);
    }
    // Every pixel tells where it is: red its column, green its row.
    void FillWithPositions()
    {
        for (int y = 0; y < Rows(); ++y)
            for (int x = 0; x < Cols(); ++x)
                Set(x, y, {255, uint8_t(x), uint8_t(y), 77});
    }
    void FillRandom(unsigned seed)
    {
        std::mt19937 rng(seed);
        for (int y = 0; y < Rows(); ++y)
            for (int x = 0; x < Cols(); ++x)
                Set(x, y, {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    }
    bool operator==(const Picture& other) const { return m_Bytes == other.m_Bytes; }

private:
    std::vector<unsigned char> m_Bytes;
    FPixmap_Display m_Pixmap;
};

bool Contains(const FRect& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void BltWithoutWarning(FPixmap* d, FRect* dr, FPixmap* s, FRect* sr)
{
    // Limits that no pixel meets.
    PixmapBltWithWarning(d, dr, s, sr, -1, 256, FUiColor{255, 0, 0, 255}, FUiColor{0, 255, 0, 255});
}

TEST(PixmapBltTest, EqualSizeRectanglesPartlyOutsideCopyTheInsidePartFromTheSameCutOfTheSource)
{
    struct Case
    {
        FRect dst, src;          // as the caller gives them
        FRect dstCut, srcCut;    // what is copied
    };
    const Case cases[] = {
        {{-1, -1, 3, 2}, {1, 1, 5, 4}, {0, 0, 3, 2}, {2, 2, 5, 4}},  // destination out left and top
        {{2, 1, 6, 4}, {0, 0, 4, 3}, {2, 1, 4, 3}, {0, 0, 2, 2}},    // destination out right and bottom
        {{0, 0, 4, 2}, {-2, 3, 2, 5}, {2, 0, 4, 2}, {0, 3, 2, 5}},   // source out left
        {{0, 0, 3, 3}, {4, 3, 7, 6}, {0, 0, 2, 2}, {4, 3, 6, 5}},    // source out right and bottom
    };
    for (auto blt : {&PixmapBlt, &BltWithoutWarning})
        for (const Case& c : cases)
        {
            Picture src(6, 5), dst(4, 3);
            src.FillWithPositions();
            dst.Fill(kSentinel);
            FRect d = c.dst, s = c.src;
            blt(dst.Pixmap(), &d, src.Pixmap(), &s);
            EXPECT_EQ(d, c.dst) << "the caller's rectangles stay";
            EXPECT_EQ(s, c.src);
            for (int y = 0; y < dst.Rows(); ++y)
                for (int x = 0; x < dst.Cols(); ++x)
                {
                    const int sx = c.srcCut.left + x - c.dstCut.left, sy = c.srcCut.top + y - c.dstCut.top;
                    const Argb expected = Contains(c.dstCut, x, y) ? src.At(sx, sy) : kSentinel;
                    EXPECT_EQ(dst.At(x, y), expected)
                        << Text(c.dst) << " from " << Text(c.src) << " at " << x << ", " << y;
                }
        }
}

TEST(PixmapBltTest, NothingIsDrawnForMissingArgumentsOtherPixelTypesNoBufferOrRectanglesThatClipAway)
{
    Picture src(4, 3), dst(4, 3);
    src.FillWithPositions();
    dst.Fill(kSentinel);
    const std::vector<unsigned char> untouched = dst.Bytes();
    FRect whole{0, 0, 4, 3};
    FRect r = whole;
    PixmapBlt(nullptr, &r, src.Pixmap(), &r);
    PixmapBlt(dst.Pixmap(), nullptr, src.Pixmap(), &r);
    PixmapBlt(dst.Pixmap(), &r, nullptr, &r);
    PixmapBlt(dst.Pixmap(), &r, src.Pixmap(), nullptr);

    std::vector<unsigned char> rgba(4 * 3 * 4, 9);
    FPixmapTemplate<FPixelClass32RGBA> other(rgba.data(), 4, 3, 0);
    PixmapBlt(dst.Pixmap(), &r, &other, &r);
    PixmapBltWithWarning(&other, &r, src.Pixmap(), &r, 300, 0, FUiColor{}, FUiColor{});
    EXPECT_EQ(rgba, std::vector<unsigned char>(4 * 3 * 4, 9));

    FPixmap_Display noBuffer(nullptr, 4, 3, 16);
    PixmapBlt(dst.Pixmap(), &r, &noBuffer, &r);
    PixmapBlt(&noBuffer, &r, src.Pixmap(), &r);

    const FRect away[][2] = {
        {{4, 0, 8, 3}, whole},   // destination right of its pixmap
        {{0, -3, 4, 0}, whole},  // destination above it
        {{1, 1, 1, 3}, {1, 1, 1, 3}},  // empty
        {whole, {-4, 0, 0, 3}},  // source left of its pixmap
        {whole, {0, 3, 4, 6}},   // source below it
    };
    for (const auto& pair : away)
    {
        FRect d = pair[0], s = pair[1];
        PixmapBlt(dst.Pixmap(), &d, src.Pixmap(), &s);
        PixmapBltWithWarning(dst.Pixmap(), &d, src.Pixmap(), &s, 300, 0, FUiColor{}, FUiColor{});
    }
    EXPECT_TRUE(dst.Bytes() == untouched);
}

TEST(PixmapBltTest, WarningTintsShadowsFirstThenHighlights)
{
    struct Case
    {
        Argb pixel;
        int shadowLimit, highlightLimit;
        FUiColor shadow, highlight;  // R, G, B, A
        Argb expected;
    };
    const FUiColor blue{0, 0, 200, 255};
    const FUiColor yellow{255, 255, 0, 255};
    const Case cases[] = {
        // Y = trunc(3 + 11 + 4.5 + 0.5) = 19: a shadow.
        {{7, 10, 20, 30}, 20, 250, blue, yellow, {255, 0, 0, 200}},
        {{7, 10, 20, 30}, 19, 250, blue, yellow, {255, 0, 0, 200}},
        {{7, 10, 20, 30}, 18, 250, blue, yellow, {7, 10, 20, 30}},
        // Strength 0 keeps the colour, but the pixel becomes opaque.
        {{7, 10, 20, 30}, 20, 250, {0, 0, 200, 0}, yellow, {255, 10, 20, 30}},
        // Y = 75 with one channel at the highlight limit.
        {{7, 251, 0, 0}, 20, 250, blue, yellow, {255, 255, 255, 0}},
        {{7, 251, 0, 0}, 75, 250, blue, yellow, {255, 0, 0, 200}},
        {{7, 0, 0, 250}, 20, 250, blue, yellow, {255, 255, 255, 0}},
        {{7, 100, 100, 100}, 20, 250, blue, yellow, {7, 100, 100, 100}},
        // blend(p, c, a) = (v + (v >> 8) + 1) >> 8 with v = p (255 - a) + c a.
        {{7, 100, 100, 100}, 200, 250, {200, 0, 100, 128}, yellow, {255, 150, 49, 100}},
    };
    for (const Case& c : cases)
    {
        Picture src(3, 2), dst(3, 2);
        src.Fill({9, 1, 1, 1});
        src.Set(1, 1, c.pixel);
        dst.Fill(kSentinel);
        FRect d{0, 0, 3, 2}, s{0, 0, 3, 2};
        PixmapBltWithWarning(dst.Pixmap(), &d, src.Pixmap(), &s, c.shadowLimit, c.highlightLimit, c.shadow,
                             c.highlight);
        EXPECT_EQ(dst.At(1, 1), c.expected) << c.pixel << " limits " << c.shadowLimit << ", " << c.highlightLimit;
    }
}

TEST(PixmapBltTest, RectanglesOfDifferentSizesScaleAndPaintNoWarning)
{
    Picture src(2, 2), warned(4, 4), plain(4, 4);
    src.Fill({255, 10, 20, 30});  // a shadow at any limit above 19
    FRect d{0, 0, 4, 4}, s{0, 0, 2, 2};
    PixmapBltWithWarning(warned.Pixmap(), &d, src.Pixmap(), &s, 100, 250, FUiColor{0, 0, 200, 255},
                         FUiColor{255, 255, 0, 255});
    PixmapBlt(plain.Pixmap(), &d, src.Pixmap(), &s);
    EXPECT_TRUE(warned == plain);
    EXPECT_EQ(warned.At(3, 3), (Argb{255, 10, 20, 30}));
}

// Every branch of the scaling fills the whole destination rectangle and
// nothing else; a flat colour stays flat within the rounding of its weights
// (cubic weights sum to 32768 +/- 1, bilinear ones to 32767 twice).
TEST(PixmapBltTest, EveryScalingPathFillsExactlyTheDestinationRectangle)
{
    struct Case
    {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {
        {6, 4, 6, 9},   // taller: cubic down the columns
        {6, 9, 6, 4},   // shorter: rows dropped
        {9, 4, 4, 4},   // narrower: columns dropped
        {9, 3, 4, 8},   // narrower and taller
        {9, 8, 4, 3},   // narrower and shorter: bilinear
        {3, 4, 9, 4},   // wider: cubic along the rows
        {3, 8, 9, 4},   // wider and shorter
        {3, 3, 9, 8},   // wider and taller
    };
    const Argb flat{255, 120, 60, 200};
    for (const Case& c : cases)
    {
        Picture src(c.sw + 2, c.sh + 2), dst(c.dw + 3, c.dh + 2);
        src.Fill({0, 0, 0, 0});
        FRect s{1, 1, 1 + c.sw, 1 + c.sh};
        for (int y = s.top; y < s.bottom; ++y)
            for (int x = s.left; x < s.right; ++x)
                src.Set(x, y, flat);
        dst.Fill(kSentinel);
        FRect d{2, 1, 2 + c.dw, 1 + c.dh};
        PixmapBlt(dst.Pixmap(), &d, src.Pixmap(), &s);
        for (int y = 0; y < dst.Rows(); ++y)
            for (int x = 0; x < dst.Cols(); ++x)
            {
                const Argb p = dst.At(x, y);
                if (!Contains(d, x, y))
                {
                    EXPECT_EQ(p, kSentinel) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " at " << x
                                            << ", " << y;
                    continue;
                }
                EXPECT_EQ(p.a, 255);
                EXPECT_TRUE(p.r >= flat.r - 2 && p.r <= flat.r && p.g >= flat.g - 2 && p.g <= flat.g &&
                            p.b >= flat.b - 2 && p.b <= flat.b)
                    << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " at " << x << ", " << y << ": " << p;
            }
    }
}

TEST(PixmapBltTest, ShrinkingOneAxisDropsColumnsOrRows)
{
    // Step (5 << 15) / 3: positions 0, 1.67 and 3.33 take columns 0, 1 and 3.
    Picture wide(6, 1), narrow(3, 1);
    for (int x = 0; x < 6; ++x)
        wide.Set(x, 0, {255, uint8_t(10 * x), 0, 0});
    FRect d{0, 0, 3, 1}, s{0, 0, 6, 1};
    PixmapBlt(narrow.Pixmap(), &d, wide.Pixmap(), &s);
    EXPECT_EQ(narrow.At(0, 0).r, 0);
    EXPECT_EQ(narrow.At(1, 0).r, 10);
    EXPECT_EQ(narrow.At(2, 0).r, 30);

    Picture tall(1, 6), shortened(1, 3);
    for (int y = 0; y < 6; ++y)
        tall.Set(0, y, {255, 0, uint8_t(10 * y), 0});
    d = {0, 0, 1, 3};
    s = {0, 0, 1, 6};
    PixmapBlt(shortened.Pixmap(), &d, tall.Pixmap(), &s);
    EXPECT_EQ(shortened.At(0, 0).g, 0);
    EXPECT_EQ(shortened.At(0, 1).g, 10);
    EXPECT_EQ(shortened.At(0, 2).g, 30);
}

TEST(PixmapBltTest, BilinearReductionWeighsWith32767AndIsOpaque)
{
    // 5 x 4 to 3 x 2: x steps (4 << 15) / 3, y steps (3 << 15) / 2.
    Picture src(5, 4), dst(3, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            src.Set(x, y, {0, uint8_t(50 * x), uint8_t(60 * y), 90});
    FRect d{0, 0, 3, 2}, s{0, 0, 5, 4};
    PixmapBlt(dst.Pixmap(), &d, src.Pixmap(), &s);
    // Column 1, fraction 10922: top = (50 * 21845 + 100 * 10922) >> 15 = 66,
    // then (66 * 32767) >> 15 = 65 (weights of 32768 would give 66).
    EXPECT_EQ(dst.At(1, 0), (Argb{255, 65, 0, 88}));
    EXPECT_EQ(dst.At(2, 0).r, 132);
    // Row 1, fraction 16384: top 60 -> 59, bottom 120 -> 119,
    // (119 * 16384 + 59 * 16383) >> 15 = 88 (with 32768: 90).
    EXPECT_EQ(dst.At(0, 1).g, 88);
}

// Reduces random pixels and checks every destination pixel against the
// formula.
void ExpectReductionFollowsTheFormula(int sw, int sh, int dw, int dh)
{
    Picture src(sw, sh), dst(dw, dh);
    src.FillRandom(7);
    FRect d{0, 0, dw, dh}, s{0, 0, sw, sh};
    PixmapBlt(dst.Pixmap(), &d, src.Pixmap(), &s);
    const int64_t stepX = (int64_t(sw - 1) << 15) / dw;
    const int64_t stepY = (int64_t(sh - 1) << 15) / dh;
    int mismatches = 0;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
        {
            const int r = int(y * stepY >> 15), col = int(x * stepX >> 15);
            const int fy = int(y * stepY & 32767), fx = int(x * stepX & 32767);
            const auto channel = [&](uint8_t Argb::*ch) {
                const int top = (src.At(col, r).*ch * (32767 - fx) + src.At(col + 1, r).*ch * fx) >> 15;
                const int bottom = (src.At(col, r + 1).*ch * (32767 - fx) + src.At(col + 1, r + 1).*ch * fx) >> 15;
                return uint8_t((bottom * fy + top * (32767 - fy)) >> 15);
            };
            const Argb expected{255, channel(&Argb::r), channel(&Argb::g), channel(&Argb::b)};
            if (dst.At(x, y) != expected && ++mismatches <= 5)
                ADD_FAILURE() << sw << "x" << sh << " at " << x << ", " << y << ": " << dst.At(x, y) << " instead of "
                              << expected;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(PixmapBltTest, BilinearReductionFollowsTheFormulaForAnyPixels)
{
    ExpectReductionFollowsTheFormula(11, 7, 5, 4);
}

// Large reductions run on bands of rows, each on a thread of its own.
TEST(PixmapBltConcurrency, BandedReductionFollowsTheFormula)
{
    ExpectReductionFollowsTheFormula(512, 400, 300, 260);
}

TEST(PixmapBltTest, CubicExpansionStartsAtFraction32767)
{
    // Two rows to four: the bottom row starts at phase 127 between the bottom
    // and the top row, so it is mostly the top row:
    // (-13 * 40 + 143 * 40 + 32776 * 200 - 138 * 200) >> 15 = 199.
    Picture src(1, 2), dst(1, 4);
    src.Set(0, 0, {255, 200, 200, 200});
    src.Set(0, 1, {255, 40, 40, 40});
    FRect d{0, 0, 1, 4}, s{0, 0, 1, 2};
    PixmapBlt(dst.Pixmap(), &d, src.Pixmap(), &s);
    EXPECT_EQ(dst.At(0, 3), (Argb{255, 199, 199, 199}));
    EXPECT_EQ(dst.At(0, 0).r, 200);

    // The same along a row, from the right end.
    Picture row(2, 1), wide(4, 1);
    row.Set(0, 0, {255, 200, 200, 200});
    row.Set(1, 0, {255, 40, 40, 40});
    d = {0, 0, 4, 1};
    s = {0, 0, 2, 1};
    PixmapBlt(wide.Pixmap(), &d, row.Pixmap(), &s);
    EXPECT_EQ(wide.At(3, 0), (Argb{255, 199, 199, 199}));
    EXPECT_EQ(wide.At(0, 0).r, 200);
}

// The combined cases write a first pass into the destination and expand it
// there; the result equals the two passes made through a separate picture.
TEST(PixmapBltTest, CombinedScalingInPlaceEqualsItsTwoSeparatePasses)
{
    struct Case
    {
        int sw, sh, dw, dh;
        int iw, ih;  // the size after the first pass
    };
    const Case cases[] = {
        {9, 5, 4, 12, 4, 5},    // narrower and taller: columns dropped, then rows grown
        {5, 11, 12, 6, 5, 6},   // wider and shorter: rows dropped, then columns grown
        {5, 4, 13, 10, 13, 4},  // wider and taller: columns grown, then rows
    };
    for (const Case& c : cases)
    {
        Picture src(c.sw, c.sh), once(c.dw, c.dh), between(c.iw, c.ih), twice(c.dw, c.dh);
        src.FillRandom(unsigned(c.sw * 100 + c.dw));
        FRect s{0, 0, c.sw, c.sh}, d{0, 0, c.dw, c.dh}, i{0, 0, c.iw, c.ih};
        PixmapBlt(once.Pixmap(), &d, src.Pixmap(), &s);
        PixmapBlt(between.Pixmap(), &i, src.Pixmap(), &s);
        PixmapBlt(twice.Pixmap(), &d, between.Pixmap(), &i);
        EXPECT_TRUE(once == twice) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
    }
}

// Positions and proportional clipping are 64-bit: a source wider than 65536
// columns and rectangles that reach far outside their pixmaps.
TEST(PixmapBltTest, WideSourcesAndFarRectanglesScaleWithoutOverflow)
{
    const int wide = 70000;
    Picture src(wide, 2), dst(3, 1);
    for (int x = 0; x < wide; ++x)
        for (int y = 0; y < 2; ++y)
            src.Set(x, y, {255, uint8_t(x >> 8), uint8_t(x), 0});
    FRect d{0, 0, 3, 1}, s{0, 0, wide, 1};
    PixmapBlt(dst.Pixmap(), &d, src.Pixmap(), &s);  // columns dropped
    // Step (69999 << 15) / 3: columns 0, 23333 and 46666.
    EXPECT_EQ(dst.At(1, 0), (Argb{255, uint8_t(23333 >> 8), uint8_t(23333), 0}));
    EXPECT_EQ(dst.At(2, 0), (Argb{255, uint8_t(46666 >> 8), uint8_t(46666), 0}));

    // Destination from -2^30 to 2^30 over 4 columns: the source's left edge
    // moves by 8 * 2^30 / 2^31 = 4 and its right edge back to 5.
    Picture small(8, 2), out(4, 2);
    small.FillWithPositions();
    out.Fill(kSentinel);
    d = {-(1 << 30), 0, 1 << 30, 2};
    s = {0, 0, 8, 2};
    PixmapBlt(out.Pixmap(), &d, small.Pixmap(), &s);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(out.At(x, 1), small.At(4, 1)) << x;
}
}  // namespace
