// Test helper of the raw image decoders: a pixmap over a byte buffer whose
// rows are padded and prefilled with a marker, so that a test can build the
// expected buffer pixel by pixel (untouched pixels and padding keep the
// marker) and compare the whole buffer after decoding. Also runs a decoder
// on image data held by an in-memory file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrkbFormat.h"
#include "FIFile.h"
#include "FPixmap.h"
#include "Support/K7RMemoryStorage.h"

namespace lvtest
{
class K7RDecodeCanvas
{
public:
    static constexpr uint8_t kMarker = 0xA5;
    static constexpr int kRowPadding = 6;

    // A pixmap of `type` (one of the decoders' output types); row bytes are
    // the pixels plus kRowPadding unless given.
    K7RDecodeCanvas(FPixmap::Type type, int cols, int rows, int rowBytes = 0)
        : m_Type(type), m_Cols(cols), m_Rows(rows), m_PixelBytes(PixelBytes(type)),
          m_RowBytes(rowBytes != 0 ? rowBytes : cols * PixelBytes(type) + kRowPadding),
          m_Bytes(static_cast<size_t>(m_RowBytes) * static_cast<size_t>(rows), kMarker)
    {
        switch (type)
        {
        case 3: m_Pixmap = Make<FPixelClass16Mono>(); break;
        case 7: m_Pixmap = Make<FPixelClass24RGB>(); break;
        case 10: m_Pixmap = Make<FPixelClass30RGB>(); break;
        case 15: m_Pixmap = Make<FPixelClass48RGB>(); break;
        case 16: m_Pixmap = Make<FPixelClass48SRGB>(); break;
        default: throw std::invalid_argument("no test pixmap of type " + std::to_string(type));
        }
    }

    static int PixelBytes(FPixmap::Type type)
    {
        switch (type)
        {
        case 3: return 2;
        case 7: return 3;
        case 10: return 4;
        default: return 6;
        }
    }

    FPixmap& Pixmap() { return *m_Pixmap; }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
    std::vector<uint8_t>& Bytes() { return m_Bytes; }
    int RowBytes() const { return m_RowBytes; }

    // Channel values of one pixel: 16-bit channels for the 48-bit and mono
    // types, bytes for 24RGB.
    void Set(int x, int y, std::initializer_list<int> channels)
    {
        uint8_t* p = At(x, y);
        for (int c : channels)
        {
            if (m_Type == 7)
            {
                *p++ = static_cast<uint8_t>(c);
            }
            else
            {
                *p++ = static_cast<uint8_t>(c);
                *p++ = static_cast<uint8_t>(static_cast<unsigned>(c) >> 8);
            }
        }
    }
    // The stored bytes of one pixel.
    void SetBytes(int x, int y, const uint8_t* bytes) { std::memcpy(At(x, y), bytes, m_PixelBytes); }
    // Channel c of a pixel (16-bit types).
    int Get(int x, int y, int c) const
    {
        const uint8_t* p = m_Bytes.data() + static_cast<size_t>(y) * m_RowBytes + static_cast<size_t>(x) * m_PixelBytes;
        if (m_Type == 7)
            return p[c];
        return p[2 * c] | p[2 * c + 1] << 8;
    }

private:
    template <class C>
    std::unique_ptr<FPixmap> Make()
    {
        return std::make_unique<FPixmapTemplate<C>>(m_Bytes.data(), m_Cols, m_Rows, m_RowBytes);
    }
    uint8_t* At(int x, int y)
    {
        return m_Bytes.data() + static_cast<size_t>(y) * m_RowBytes + static_cast<size_t>(x) * m_PixelBytes;
    }

    FPixmap::Type m_Type;
    int m_Cols;
    int m_Rows;
    int m_PixelBytes;
    int m_RowBytes;
    std::vector<uint8_t> m_Bytes;
    std::unique_ptr<FPixmap> m_Pixmap;
};

// The header of an image section for the decoders.
inline BRKbImageHeader3 K7RImageHeader(uint32_t format, uint32_t cols, uint32_t rows, uint32_t rowSize)
{
    BRKbImageHeader3 h;
    h.m_iSignature = kBrkbImageSignature;
    h.m_iVersion = kBrkbVersion2_0;
    h.m_iHeaderLength = kBrkbImageHeader2;
    h.m_iPixelFormat = format;
    h.m_iColumns = cols;
    h.m_iRows = rows;
    h.m_iRowSize = rowSize;
    return h;
}

// Bytes around the image data in the in-memory file: a decoder must start
// at the data and stay inside it.
constexpr size_t kK7RDataLead = 7;
constexpr size_t kK7RDataTrail = 64;
constexpr uint8_t kK7RFiller = 0xC3;

// Runs `decoder` (a decoder's signature) on `data` placed in an in-memory
// file between filler bytes; the data size passed is `dataSize` or, when
// that is SIZE_MAX, the data's length.
template <class Decoder>
bool K7RRunDecoder(Decoder decoder, FPixmap& pixmap, const BRKbImageHeader3& h, const std::vector<uint8_t>& data,
                   double* progress = nullptr, bool* cancel = nullptr, size_t dataSize = SIZE_MAX)
{
    std::vector<uint8_t> file(kK7RDataLead + data.size() + kK7RDataTrail, kK7RFiller);
    std::copy(data.begin(), data.end(), file.begin() + kK7RDataLead);
    const FUnicodeStr url = K7RMemoryStorage::Instance().Put("decode.k7r", std::move(file));
    struct Closer
    {
        void operator()(FIFile* f) const { f->Close(); }
    };
    std::unique_ptr<FIFile, Closer> handle(FFileSpace::CreateFileHandle(url.GetUnicodeString(), FIFile::kOpenRead));
    handle->Seek(kK7RDataLead);
    return decoder(pixmap, h, static_cast<unsigned>(dataSize == SIZE_MAX ? data.size() : dataSize), progress, cancel,
                   handle.get());
}
} // namespace lvtest
