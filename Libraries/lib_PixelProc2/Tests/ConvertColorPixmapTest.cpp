// Pixel-format conversion: channel order and precision of every source and
// destination type, crops, and the refusals that must leave the destination
// untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ConvertColorPixmap.h"
#include "FException.h"
#include "FPixelClassFlt32.h"

namespace ConvertColorPixmapTestSupport
{
using FPixelProc2::ConvertColorPixmap;
using Bytes = std::vector<uint8_t>;

// A pixmap of any type over a buffer of its own, rows padded by `pad` bytes
// so that a converter that assumes packed rows reads the wrong pixels.
class Image
{
public:
    // Each pixmap starts filled with 0xEE, padding included, and the tests later read that byte as
    // "not written". With the default pad, a row of 5 three-byte pixels takes 18 bytes.
    Image(FPixmap::Type type, int cols, int rows, int pad = 3)
    {
        // The argument is a null pointer used only through decltype to carry the pixmap class into
        // the lambda; it is not dereferenced.
        const auto make = [&](auto* p) {
            using P = std::remove_pointer_t<decltype(p)>;
            m_iPixelBytes = int(sizeof(typename P::PixelClass));
            const int rowBytes = cols * m_iPixelBytes + pad;
            // The buffer must have its final size before the pixmap takes data(), because the
            // pixmap is built over this memory and a later reallocation would leave it pointing at
            // freed bytes.
            m_Buffer.assign(size_t(rowBytes) * size_t(rows), 0xEE);
            m_pPixmap = std::make_unique<P>(m_Buffer.data(), cols, rows, rowBytes);
        };
        // The two float classes are matched here by their own Type() values; the remaining types
        // go through FPixmapClassForType, and a false result is reported as a test failure without
        // stopping the constructor.
        if (type == FPixelClassFlt32RGB::Type())
            make(static_cast<FPixmapTemplate<FPixelClassFlt32RGB>*>(nullptr));
        else if (type == FPixelClassFlt32Mono::Type())
            make(static_cast<FPixmapTemplate<FPixelClassFlt32Mono>*>(nullptr));
        else
            EXPECT_TRUE(FPixmapClassForType(type, make)) << type;
    }
    FPixmap* Get() { return m_pPixmap.get(); }

    // The column offset comes from bytes.size(), so the caller must pass exactly one whole pixel
    // of this image's type: three bytes at x = 2 land at offsets 6 to 8 of the row. The position
    // must lie inside the image.
    void SetPixel(int x, int y, const Bytes& bytes)
    {
        std::memcpy(m_pPixmap->GetRow(y) + size_t(x) * bytes.size(), bytes.data(), bytes.size());
    }
    Bytes Pixel(int x, int y) const
    {
        const uint8_t* p = m_pPixmap->GetRow(y) + size_t(x) * size_t(m_iPixelBytes);
        return Bytes(p, p + m_iPixelBytes);
    }
    // Row padding is part of this buffer, so comparing it whole also catches writes past the last
    // pixel of a row.
    const Bytes& Buffer() const { return m_Buffer; }

private:
    int m_iPixelBytes = 0;
    Bytes m_Buffer;
    // Declared after m_Buffer so that it is destroyed first, while the memory it was built over
    // still exists.
    std::unique_ptr<FPixmap> m_pPixmap;
};

// Little-endian bytes of 16-bit and 32-bit words.
Bytes W16(std::initializer_list<uint16_t> words)
{
    Bytes b;
    for (uint16_t w : words)
    {
        // Low byte first, whatever the host's own order: 0x1234 becomes 0x34, 0x12.
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    }
    return b;
}
Bytes W32(uint32_t w)
{
    return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}

// Builds 1 x 1 images and converts without a crop, so the result depends only on the two types and
// the pixel's bytes.
Bytes ConvertOne(FPixmap::Type srcType, const Bytes& pixel, FPixmap::Type dstType)
{
    Image src(srcType, 1, 1);
    src.SetPixel(0, 0, pixel);
    Image dst(dstType, 1, 1);
    ConvertColorPixmap(src.Get(), dst.Get(), nullptr);
    return dst.Pixel(0, 0);
}

// Returns the reason text of the refusal. When nothing is thrown, the placeholder text matches
// none of the expected messages, so the caller's comparison fails.
std::string ThrownText(FPixmap* src, FPixmap* dst, const FRect* crop)
{
    try
    {
        ConvertColorPixmap(src, dst, crop);
    }
    catch (const FException& e)
    {
        // The catch also takes derived exceptions; comparing What() with that of a fresh
        // FException exposes one that reports a different name.
        EXPECT_STREQ(e.What(), FException("").What());  // a plain FException
        return e.Why();
    }
    return "(nothing thrown)";
}
} // namespace ConvertColorPixmapTestSupport

using namespace ConvertColorPixmapTestSupport;

TEST(ConvertColorPixmapTest, DocumentedPixelsConvert)
{
    struct Case
    {
        FPixmap::Type src;
        Bytes pixel;
        FPixmap::Type dst;
        Bytes expected;
    };
    // 4660 is 0x1234, so its 8-bit form is 0x12 = 18. For type 8 the low byte gathers the leftover
    // bits: 145 & 7 = 1 goes to bit 5 for red and to bit 2 for green, and 72 & 3 = 0 for blue,
    // which makes 32 + 4 = 36.
    const Case cases[] = {
        {3, W16({4660}), 7, {18, 18, 18}},
        {3, W16({4660}), 15, W16({4660, 4660, 4660})},
        // 11 bits 145 for red and green, blue at 10 bits 72.
        {3, W16({4660}), 8, {36, 18, 18, 18}},
        {1, {200}, 11, {255, 200, 200, 200}},
        {1, {200}, 17, W16({51200, 51200, 51200})},
        {7, {10, 20, 30}, 15, W16({2560, 5120, 7680})},
        {7, {10, 20, 30}, 13, {30, 20, 10, 255}},
        {16, W16({0xFFFF, 0, 0x8000}), 7, {255, 0, 128}},
        {11, {0, 1, 2, 3}, 13, {3, 2, 1, 255}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertOne(c.src, c.pixel, c.dst), c.expected) << c.src << " -> " << c.dst;
}

TEST(ConvertColorPixmapTest, EverySourceTypeReadsItsChannelsAtItsPrecision)
{
    // Each source holds one colour; its 48-bit RGB result shows where every
    // channel was read and how it was widened.
    struct Case
    {
        FPixmap::Type src;
        Bytes pixel;
        uint16_t r, g, b;
    };
    // Widening shifts left and leaves the low bits zero: 12 bits 0xABC give 0xABC0, 11 bits 0x123
    // give 0x2460, 10 bits 0x2A5 give 0xA940. Type 10 is packed from the top bit of byte 0 on: 10
    // bits of blue, 11 of green, 11 of red.
    const Case cases[] = {
        {1, {0xAB}, 0xAB00, 0xAB00, 0xAB00},
        {2, W16({0xFABC}), 0xABC0, 0xABC0, 0xABC0},  // high 4 bits ignored
        {3, W16({0xABCD}), 0xABCD, 0xABCD, 0xABCD},
        {4, W16({0xFFFE}), 0xFFFE, 0xFFFE, 0xFFFE},  // −2 keeps its pattern
        {5, W32(0x12345ABC), 0xABC0, 0xABC0, 0xABC0},
        {6, {1, 2, 3}, 0x0300, 0x0200, 0x0100},
        {7, {1, 2, 3}, 0x0100, 0x0200, 0x0300},
        // R 11 bits 0x7FF, G 0x123, B 10 bits 0x2A5.
        {8, W32((0xFFu << 24) | (0x24u << 16) | (0xA9u << 8) | (7u << 5) | (3u << 2) | 1u), 0xFFE0, 0x2460, 0xA940},
        {9, W32((0xA9u << 24) | (0x24u << 16) | (0xFFu << 8) | (7u << 5) | (3u << 2) | 1u), 0xFFE0, 0x2460, 0xA940},
        {10, {0xA9, 0x49, 0x1F, 0xFF}, 0xFFE0, 0x2460, 0xA940},
        {11, {9, 1, 2, 3}, 0x0100, 0x0200, 0x0300},
        {12, {9, 1, 2, 3}, 0x0300, 0x0200, 0x0100},
        {13, {1, 2, 3, 9}, 0x0300, 0x0200, 0x0100},
        {14, {1, 2, 3, 9}, 0x0100, 0x0200, 0x0300},
        {15, W16({1, 2, 3}), 1, 2, 3},
        {16, W16({0xFFFF, 2, 0x8000}), 0xFFFF, 2, 0x8000},
        {17, W16({1, 2, 3}), 3, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertOne(c.src, c.pixel, 15), W16({c.r, c.g, c.b})) << "source type " << c.src;
}

TEST(ConvertColorPixmapTest, EveryDestinationTypeWritesItsLayout)
{
    // Three different high bytes make any swapped channels visible. Narrowing truncates: 0x5678 >>
    // 5 is 691 and 0x9ABC >> 6 is 618. In type 8 the low bits 1, 3 and 2 of R, G and B pack to 32
    // + 12 + 2 = 0x2E.
    const Bytes pixel = W16({0x1234, 0x5678, 0x9ABC});
    struct Case
    {
        FPixmap::Type dst;
        Bytes expected;
    };
    // At 11/11/10 bits: R 145, G 691, B 618.
    const Case cases[] = {
        {6, {0x9A, 0x56, 0x12}},
        {7, {0x12, 0x56, 0x9A}},
        {8, W32(0x12569A2E)},
        {10, {0x9A, 0x95, 0x98, 0x91}},
        {11, {0xFF, 0x12, 0x56, 0x9A}},
        {13, {0x9A, 0x56, 0x12, 0xFF}},
        {15, W16({0x1234, 0x5678, 0x9ABC})},
        {17, W16({0x9ABC, 0x5678, 0x1234})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertOne(15, pixel, c.dst), c.expected) << "destination type " << c.dst;
}

TEST(ConvertColorPixmapTest, ThirtyBitTypesConvertAmongThemselvesWithoutLoss)
{
    // Every value of every channel passes 30RGBL -> 30RGB -> 30RGBL and
    // 30BGRL -> 30RGBL -> 30RGB -> 48RGB unchanged.
    constexpr int kCols = 2048;
    Image rgbl(8, kCols, 1);
    Image bgrl(9, kCols, 1);
    for (uint32_t v = 0; v < kCols; ++v)
    {
        // Red rises and green falls through all 2048 values. Since 7 is odd, v * 7 modulo 1024
        // visits every 10-bit blue value, each one twice over the row.
        const uint32_t r = v, g = 2047 - v, b = (v * 7) & 1023;
        rgbl.SetPixel(int(v), 0,
                      W32(((r >> 3) << 24) | ((g >> 3) << 16) | ((b >> 2) << 8) | ((r & 7) << 5) | ((g & 7) << 2) |
                          (b & 3)));
        // The same colours as in rgbl, with the high bytes of red and blue exchanged; the low byte
        // keeps the same bit order in both layouts.
        bgrl.SetPixel(int(v), 0,
                      W32(((b >> 2) << 24) | ((g >> 3) << 16) | ((r >> 3) << 8) | ((r & 7) << 5) | ((g & 7) << 2) |
                          (b & 3)));
    }
    Image packed(10, kCols, 1);
    Image back(8, kCols, 1);
    ConvertColorPixmap(rgbl.Get(), packed.Get(), nullptr);
    ConvertColorPixmap(packed.Get(), back.Get(), nullptr);
    // The buffers match only if the padding also still agrees, since both images started with the
    // same fill.
    EXPECT_EQ(back.Buffer(), rgbl.Buffer());

    ConvertColorPixmap(bgrl.Get(), back.Get(), nullptr);
    EXPECT_EQ(back.Buffer(), rgbl.Buffer());

    Image wide(15, kCols, 1);
    ConvertColorPixmap(packed.Get(), wide.Get(), nullptr);
    // Samples 22 columns. At v = 97 the words are 97 << 5 = 3104, 1950 << 5 = 62400 and 679 << 6 =
    // 43456.
    for (uint32_t v = 0; v < kCols; v += 97)
        EXPECT_EQ(wide.Pixel(int(v), 0), W16({uint16_t(v << 5), uint16_t((2047 - v) << 5), uint16_t(((v * 7) & 1023) << 6)}))
            << v;
}

TEST(ConvertColorPixmapTest, WholeImagesAndCropsTakeTheirRows)
{
    // A 5 x 4 24-bit RGB source whose pixel (x, y) is (x, y, 100).
    Image src(7, 5, 4);
    // Storing the position in the pixel lets each check below name the source column and row it
    // was read from.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            src.SetPixel(x, y, {uint8_t(x), uint8_t(y), 100});

    Image whole(11, 5, 4);
    ConvertColorPixmap(src.Get(), whole.Get(), nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(whole.Pixel(x, y), Bytes({255, uint8_t(x), uint8_t(y), 100}));

    // A narrower destination takes the left part of every row.
    Image narrow(7, 3, 4);
    ConvertColorPixmap(src.Get(), narrow.Get(), nullptr);
    EXPECT_EQ(narrow.Pixel(2, 3), Bytes({2, 3, 100}));

    // A crop starts at its left edge and top row, into destination row 0;
    // destination rows below the crop's height are not written.
    Image cropped(7, 3, 3);
    // Right and bottom are exclusive, so this is 3 columns by 2 rows: destination (2, 1) reads
    // source (1 + 2, 2 + 1) = (3, 3), and row 2 keeps its fill.
    const FRect crop{1, 2, 4, 4};
    ConvertColorPixmap(src.Get(), cropped.Get(), &crop);
    EXPECT_EQ(cropped.Pixel(0, 0), Bytes({1, 2, 100}));
    EXPECT_EQ(cropped.Pixel(2, 1), Bytes({3, 3, 100}));
    EXPECT_EQ(cropped.Pixel(0, 2), Bytes({0xEE, 0xEE, 0xEE}));

    // A crop narrower than the destination: the destination's full width is
    // read from the crop's left edge.
    Image wider(7, 4, 1);
    // Four columns from x = 1 end at column 4, the source's last. One more would be refused, as
    // the refusal test shows for a crop whose left edge plus the destination's width runs past the
    // source.
    const FRect thin{1, 0, 2, 1};
    ConvertColorPixmap(src.Get(), wider.Get(), &thin);
    EXPECT_EQ(wider.Pixel(3, 0), Bytes({4, 0, 100}));

    // An empty crop converts nothing.
    Image untouched(7, 2, 2);
    // Zero width and height inside the source is accepted silently, while an inverted rectangle
    // such as {2, 2, 1, 1} is refused.
    const FRect empty{1, 1, 1, 1};
    ConvertColorPixmap(src.Get(), untouched.Get(), &empty);
    EXPECT_EQ(untouched.Buffer(), Bytes(untouched.Buffer().size(), 0xEE));
}

TEST(ConvertColorPixmapTest, RefusalsThrowBeforeAnythingIsWritten)
{
    Image rgb(7, 4, 4);
    Image mono(3, 4, 4);
    Image floats(18, 4, 4);
    struct Case
    {
        FPixmap* src;
        FPixmap::Type dstType;
        int dstCols, dstRows;
        FRect crop;
        // Separates "no crop" (a null pointer) from an empty rectangle, which the default FRect in
        // the table could not express.
        bool useCrop;
        const char* text;
    };
    const char* kLarger = "The output pixmap is larger than the input pixmap: ConvertColorPixmap.";
    const char* kOutside = "The crop region reaches outside the input pixmap: ConvertColorPixmap.";
    const char* kUnknownDst = "Unknown destination pixel type in ConvertColorPixmap";
    // Types 9, 12, 14 and 16 are readable as sources in the tests above yet refused here as
    // destinations. The oversized-crop message names a different function for a mono source than
    // for a colour one. In the {2, 0, 4, 2} case the destination needs columns 2 to 4 of a source
    // that ends at column 3.
    const Case cases[] = {
        {rgb.Get(), 7, 5, 4, {}, false, kLarger},
        {rgb.Get(), 7, 4, 5, {}, false, kLarger},
        {floats.Get(), 7, 4, 4, {}, false, "Unknown source pixel type in ConvertColorPixmap"},
        {mono.Get(), 7, 2, 2, {0, 0, 3, 2}, true, "The crop region is larger than the output pixmap: ConvertMonoPixmap."},
        {rgb.Get(), 7, 2, 2, {0, 0, 2, 3}, true, "The crop region is larger than the output pixmap: ConvertColorPixmap."},
        {rgb.Get(), 7, 2, 2, {-1, 0, 1, 2}, true, kOutside},
        {rgb.Get(), 7, 2, 2, {0, -1, 2, 1}, true, kOutside},
        {rgb.Get(), 7, 2, 2, {3, 3, 5, 5}, true, kOutside},
        {rgb.Get(), 7, 2, 2, {2, 2, 1, 1}, true, kOutside},
        // The crop lies inside, but the destination's width from its left
        // edge does not.
        {mono.Get(), 7, 3, 2, {2, 0, 4, 2}, true, kOutside},
        {rgb.Get(), 7, 4, 3, {}, false,
         "The output pixmap has fewer rows than the input pixmap: ConvertColorPixmap."},
        {rgb.Get(), 16, 4, 4, {}, false, kUnknownDst},
        {rgb.Get(), 9, 4, 4, {}, false, kUnknownDst},
        {rgb.Get(), 12, 4, 4, {}, false, kUnknownDst},
        {mono.Get(), 14, 4, 4, {}, false, kUnknownDst},
        {mono.Get(), 1, 4, 4, {}, false, kUnknownDst},
        {mono.Get(), 19, 4, 4, {}, false, kUnknownDst},
    };
    for (const Case& c : cases)
    {
        // A fresh destination for every case, so the fill check after one refusal cannot be
        // affected by another.
        Image dst(c.dstType, c.dstCols, c.dstRows);
        EXPECT_EQ(ThrownText(c.src, dst.Get(), c.useCrop ? &c.crop : nullptr), c.text) << c.text;
        EXPECT_EQ(dst.Buffer(), Bytes(dst.Buffer().size(), 0xEE)) << c.text;
    }
    // Each null check is tried with the other pixmap valid, so the message shows which argument
    // was refused.
    EXPECT_EQ(ThrownText(rgb.Get(), nullptr, nullptr), "The output pixmap has not been initialized: ConvertColorPixmap");
    EXPECT_EQ(ThrownText(nullptr, rgb.Get(), nullptr), "The input pixmap has not been initialized: ConvertColorPixmap");

    // Each half refuses the other half's sources.
    Image dst(7, 4, 4);
    EXPECT_THROW(FPixelProc2::ConvertMonoToColorPixmap(rgb.Get(), dst.Get(), nullptr), FException);
    EXPECT_THROW(FPixelProc2::ConvertColorToColorPixmap(mono.Get(), dst.Get(), nullptr), FException);
    // Both refused calls share this destination, so one comparison covers them.
    EXPECT_EQ(dst.Buffer(), Bytes(dst.Buffer().size(), 0xEE));
}
