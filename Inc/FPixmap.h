// Pixmaps: typed views of rows of pixels in memory, and the pixel classes
// that type them.
//
// A pixmap never owns its buffer. Row r starts at buffer + r * row bytes;
// pixels within a row are packed without gaps. Multi-byte channels are
// stored in host byte order, which is little-endian on every supported host.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 8, "LumiVane builds for 64-bit hosts only");
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel layouts assume a little-endian host");
#endif

class FPixmap
{
public:
    // The pixel type number: 1 to 17 are the classes below (the ones an FImage
    // can hold); the pixel passes add 18 to 20. 0 means "no type yet".
    using Type = int;

    FPixmap(void* buffer, int cols, int rows, int rowBytes)
        : m_pBuffer(static_cast<unsigned char*>(buffer)), m_iCols(cols), m_iRows(rows), m_iRowBytes(rowBytes)
    {
    }
    virtual ~FPixmap() = default;

    virtual Type GetPixelType() const = 0;

    unsigned char* GetBuffer() const { return m_pBuffer; }
    int GetCols() const { return m_iCols; }
    int GetRows() const { return m_iRows; }
    int GetRowBytes() const { return m_iRowBytes; }

    // First byte of row `row`; the offset is computed in pointer width so that
    // images above 2 GB address correctly.
    unsigned char* GetRow(int row) const
    {
        return m_pBuffer + static_cast<std::ptrdiff_t>(row) * static_cast<std::ptrdiff_t>(m_iRowBytes);
    }

    unsigned char* m_pBuffer;  // first byte of row 0
    int m_iCols;
    int m_iRows;
    int m_iRowBytes;  // distance from one row to the next, at least cols * bytes per pixel
};

// Pixel classes: plain packed structures of their channels in memory order.
// Type() gives the FPixmap::Type number, BitsPerChannel() the significant bits.
#pragma pack(push, 1)

struct FPixelClass8Mono
{
    uint8_t V;
    static constexpr FPixmap::Type Type() { return 1; }
    static constexpr int BitsPerChannel() { return 8; }
};

// One 16-bit value holding 12 significant bits.
struct FPixelClass12Mono
{
    uint16_t V;
    static constexpr FPixmap::Type Type() { return 2; }
    static constexpr int BitsPerChannel() { return 12; }
};

struct FPixelClass16Mono
{
    uint16_t V;
    static constexpr FPixmap::Type Type() { return 3; }
    static constexpr int BitsPerChannel() { return 16; }
};

struct FPixelClass16SMono
{
    int16_t V;
    static constexpr FPixmap::Type Type() { return 4; }
    static constexpr int BitsPerChannel() { return 16; }
};

// One 32-bit value of which the low 12 bits are significant.
struct FPixelClass32Mono
{
    uint32_t V;
    static constexpr FPixmap::Type Type() { return 5; }
    static constexpr int BitsPerChannel() { return 12; }
};

struct FPixelClass24BGR
{
    uint8_t B, G, R;
    static constexpr FPixmap::Type Type() { return 6; }
    static constexpr int BitsPerChannel() { return 8; }
};

struct FPixelClass24RGB
{
    uint8_t R, G, B;
    static constexpr FPixmap::Type Type() { return 7; }
    static constexpr int BitsPerChannel() { return 8; }
};

// One host-order 32-bit word: bits 31-24 the high 8 of an 11-bit red, 23-16
// the high 8 of an 11-bit green, 15-8 the high 8 of a 10-bit blue, 7-5 the
// low 3 of red, 4-2 the low 3 of green, 1-0 the low 2 of blue.
struct FPixelClass30RGBL
{
    uint32_t W;
    static constexpr FPixmap::Type Type() { return 8; }
    static constexpr int BitsPerChannel() { return 11; }
};

// One host-order 32-bit word: bits 31-24, 23-16 and 15-8 the high 8 bits of
// blue, green and red; the low byte as in FPixelClass30RGBL.
struct FPixelClass30BGRL
{
    uint32_t W;
    static constexpr FPixmap::Type Type() { return 9; }
    static constexpr int BitsPerChannel() { return 11; }
};

// Four bytes forming a big-endian 32-bit word: red (11 bits) in bits 0-10,
// green (11 bits) in bits 11-21, blue (10 bits) in bits 22-31.
struct FPixelClass30RGB
{
    uint8_t Byte[4];
    static constexpr FPixmap::Type Type() { return 10; }
    static constexpr int BitsPerChannel() { return 11; }
};

struct FPixelClass32ARGB
{
    uint8_t A, R, G, B;
    static constexpr FPixmap::Type Type() { return 11; }
    static constexpr int BitsPerChannel() { return 8; }
};

struct FPixelClass32ABGR
{
    uint8_t A, B, G, R;
    static constexpr FPixmap::Type Type() { return 12; }
    static constexpr int BitsPerChannel() { return 8; }
};

struct FPixelClass32BGRA
{
    uint8_t B, G, R, A;
    static constexpr FPixmap::Type Type() { return 13; }
    static constexpr int BitsPerChannel() { return 8; }
};

struct FPixelClass32RGBA
{
    uint8_t R, G, B, A;
    static constexpr FPixmap::Type Type() { return 14; }
    static constexpr int BitsPerChannel() { return 8; }
};

struct FPixelClass48RGB
{
    uint16_t R, G, B;
    static constexpr FPixmap::Type Type() { return 15; }
    static constexpr int BitsPerChannel() { return 16; }
};

// The working image of the raw development.
struct FPixelClass48SRGB
{
    int16_t R, G, B;
    static constexpr FPixmap::Type Type() { return 16; }
    static constexpr int BitsPerChannel() { return 16; }
};

struct FPixelClass48BGR
{
    uint16_t B, G, R;
    static constexpr FPixmap::Type Type() { return 17; }
    static constexpr int BitsPerChannel() { return 16; }
};

#pragma pack(pop)

static_assert(sizeof(FPixelClass8Mono) == 1);
static_assert(sizeof(FPixelClass12Mono) == 2);
static_assert(sizeof(FPixelClass16Mono) == 2);
static_assert(sizeof(FPixelClass16SMono) == 2);
static_assert(sizeof(FPixelClass32Mono) == 4);
static_assert(sizeof(FPixelClass24BGR) == 3);
static_assert(sizeof(FPixelClass24RGB) == 3);
static_assert(sizeof(FPixelClass30RGBL) == 4);
static_assert(sizeof(FPixelClass30BGRL) == 4);
static_assert(sizeof(FPixelClass30RGB) == 4);
static_assert(sizeof(FPixelClass32ARGB) == 4);
static_assert(sizeof(FPixelClass32ABGR) == 4);
static_assert(sizeof(FPixelClass32BGRA) == 4);
static_assert(sizeof(FPixelClass32RGBA) == 4);
static_assert(sizeof(FPixelClass48RGB) == 6);
static_assert(sizeof(FPixelClass48SRGB) == 6);
static_assert(sizeof(FPixelClass48BGR) == 6);

// A pixmap typed by one pixel class. A row bytes of 0 means packed rows:
// columns times the pixel size.
template <class C>
class FPixmapTemplate : public FPixmap
{
public:
    using PixelClass = C;

    FPixmapTemplate(void* buffer, int cols, int rows, int rowBytes)
        : FPixmap(buffer, cols, rows, rowBytes != 0 ? rowBytes : cols * static_cast<int>(sizeof(C)))
    {
    }

    Type GetPixelType() const override { return C::Type(); }

    // Row `row` as pixels; the classes are packed, so any address is valid.
    C* GetPixelRow(int row) const { return reinterpret_cast<C*>(GetRow(row)); }
};

// The display pixmap of results: 32-bit alpha, red, green, blue.
class FPixmap_Display : public FPixmapTemplate<FPixelClass32ARGB>
{
public:
    FPixmap_Display(void* buffer, int cols, int rows, int rowBytes)
        : FPixmapTemplate<FPixelClass32ARGB>(buffer, cols, rows, rowBytes)
    {
    }
};

// Calls `f` with a null pointer typed as the pixmap class of `type`
// (FPixmap_Display for 11, FPixmapTemplate of the pixel class for the others)
// and returns true; for a number without a class it returns false without
// calling `f`. Code that builds or sizes a pixmap from a type number goes
// through here, so the table of numbers and classes exists once.
template <class F>
bool FPixmapClassForType(FPixmap::Type type, F&& f)
{
    switch (type)
    {
    case 1: f(static_cast<FPixmapTemplate<FPixelClass8Mono>*>(nullptr)); return true;
    case 2: f(static_cast<FPixmapTemplate<FPixelClass12Mono>*>(nullptr)); return true;
    case 3: f(static_cast<FPixmapTemplate<FPixelClass16Mono>*>(nullptr)); return true;
    case 4: f(static_cast<FPixmapTemplate<FPixelClass16SMono>*>(nullptr)); return true;
    case 5: f(static_cast<FPixmapTemplate<FPixelClass32Mono>*>(nullptr)); return true;
    case 6: f(static_cast<FPixmapTemplate<FPixelClass24BGR>*>(nullptr)); return true;
    case 7: f(static_cast<FPixmapTemplate<FPixelClass24RGB>*>(nullptr)); return true;
    case 8: f(static_cast<FPixmapTemplate<FPixelClass30RGBL>*>(nullptr)); return true;
    case 9: f(static_cast<FPixmapTemplate<FPixelClass30BGRL>*>(nullptr)); return true;
    case 10: f(static_cast<FPixmapTemplate<FPixelClass30RGB>*>(nullptr)); return true;
    case 11: f(static_cast<FPixmap_Display*>(nullptr)); return true;
    case 12: f(static_cast<FPixmapTemplate<FPixelClass32ABGR>*>(nullptr)); return true;
    case 13: f(static_cast<FPixmapTemplate<FPixelClass32BGRA>*>(nullptr)); return true;
    case 14: f(static_cast<FPixmapTemplate<FPixelClass32RGBA>*>(nullptr)); return true;
    case 15: f(static_cast<FPixmapTemplate<FPixelClass48RGB>*>(nullptr)); return true;
    case 16: f(static_cast<FPixmapTemplate<FPixelClass48SRGB>*>(nullptr)); return true;
    case 17: f(static_cast<FPixmapTemplate<FPixelClass48BGR>*>(nullptr)); return true;
    default: return false;
    }
}
