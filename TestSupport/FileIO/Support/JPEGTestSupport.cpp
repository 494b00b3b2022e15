/*
 * Makes deterministic test pictures, drives libjpeg directly in both directions and handles JPEG
 * streams as plain bytes. The encoder and decoder share one error scheme: a library error jumps
 * back into the calling function, which records a test failure and returns an empty result. The
 * marker functions need no library: ReadMarkers splits a stream into segments, MarkersWithCode
 * filters its list, and InsertMarkerAfterSOI splices a new segment in. ExifPayload builds the
 * bytes for such a segment from U16 and U32 pieces in either byte order.
 */
#include "Support/JPEGTestSupport.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace lvtest
{
Bytes GradientRGB(int width, int height)
{
    Bytes pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            // Red runs from 0 in the first column to 255 in the last; the max keeps a picture one
            // pixel wide from dividing by zero.
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
            // The cast keeps the low 8 bits, so blue wraps once x - y reaches 512: 128 + 128 = 256
            // is stored as 0.
            p[2] = static_cast<uint8_t>(128 + (x - y) / 4);
        }
    }
    return pixels;
}

Bytes GradientGray(int width, int height)
{
    Bytes pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((x + 2 * y) & 0xFF);
    return pixels;
}

Bytes NoiseRGB(int width, int height, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes pixels(static_cast<size_t>(width) * height * 3);
    // Takes the low byte of each generator output. The C++ standard fixes the mt19937 sequence, so
    // a seed gives the same picture on every platform.
    for (uint8_t& b : pixels)
        b = static_cast<uint8_t>(rng());
    return pixels;
}

namespace
{
// pub has to stay the first member: the library only keeps a pointer to it, and DirectErrorExit
// casts that pointer back to the whole struct.
struct DirectErrors
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps to the setjmp of the running
// encode or decode.
void DirectErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<DirectErrors*>(cinfo->err)->jump, 1);
}

void DirectSilent(j_common_ptr)
{
}
} // namespace

// The caller must supply at least width * height * components bytes, as rows are read from pixels
// without a bounds check.
Bytes EncodeDirect(const Bytes& pixels, int width, int height, int components, int colorSpace, int quality,
                   bool progressive)
{
    jpeg_compress_struct c{};
    DirectErrors errors{};
    c.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = DirectErrorExit;
    errors.pub.output_message = DirectSilent;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // The jump target must be set before the first library call, because creating the compressor
    // can already report an error.
    if (setjmp(errors.jump) != 0)
    {
        jpeg_destroy_compress(&c);
        std::free(out);
        ADD_FAILURE() << "direct encoding failed";
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = static_cast<J_COLOR_SPACE>(colorSpace);
    // The defaults depend on in_color_space, so the colour space has to be set before this call,
    // and quality and progression after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    const size_t stride = static_cast<size_t>(width) * components;
    // jpeg_write_scanlines advances next_scanline itself, which ends the loop.
    while (c.next_scanline < c.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[c.next_scanline * stride]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Finishing flushes the last bytes and stores the final buffer address and length in out and
    // size; they are not valid earlier.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes stream(out, out + size);
    std::free(out);
    return stream;
}

DecodedImage DecodeDirect(const Bytes& stream, int scaleExponent)
{
    jpeg_decompress_struct d{};
    DirectErrors errors{};
    d.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = DirectErrorExit;
    errors.pub.output_message = DirectSilent;
    // Declared ahead of setjmp, so a jump back does not skip its construction or destruction.
    DecodedImage image;
    if (setjmp(errors.jump) != 0)
    {
        jpeg_destroy_decompress(&d);
        ADD_FAILURE() << "direct decoding failed";
        return {};
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), stream.size());
    jpeg_read_header(&d, TRUE);
    // Reading the header resets the scale to its default, so the scale is set after it and before
    // decompression starts.
    d.scale_num = 1;
    d.scale_denom = 1u << scaleExponent;
    jpeg_start_decompress(&d);
    // The output size is known only after the start call and is rounded up: 100 columns at
    // exponent 3 give 13.
    image.width = static_cast<int>(d.output_width);
    image.height = static_cast<int>(d.output_height);
    image.components = d.output_components;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * image.components);
    while (d.output_scanline < d.output_height)
    {
        JSAMPROW row = &image.pixels[static_cast<size_t>(d.output_scanline) * image.width * image.components];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return image;
}

std::vector<int> LibraryLuminanceTable(int quality)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // No picture is compressed: setting the quality already fills the tables, and slot 0 holds
    // luminance. The 64 values are copied out because destroying the compressor frees the table.
    std::vector<int> table(c.quant_tbl_ptrs[0]->quantval, c.quant_tbl_ptrs[0]->quantval + 64);
    jpeg_destroy_compress(&c);
    return table;
}

int MaxDifference(const Bytes& a, const Bytes& b)
{
    // Unequal lengths record a failure but do not stop the test; the loop then compares the common
    // part only.
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

std::vector<JpegMarker> ReadMarkers(const Bytes& stream)
{
    std::vector<JpegMarker> markers;
    if (stream.size() < 2 || stream[0] != 0xFF || stream[1] != 0xD8)
        return markers;
    markers.push_back({0xD8, {}});
    size_t at = 2;
    while (at + 4 <= stream.size() && stream[at] == 0xFF)
    {
        const uint8_t code = stream[at + 1];
        // The big-endian length counts its own two bytes but not the FF and code bytes. FF E1 00
        // 08 therefore has 6 payload bytes, and the next marker starts 10 bytes after this one.
        const size_t length = (size_t(stream[at + 2]) << 8) | stream[at + 3];
        // A length below 2 or a segment running past the end stops the walk; the markers found so
        // far are still returned.
        if (length < 2 || at + 2 + length > stream.size())
            break;
        markers.push_back({code, Bytes(stream.begin() + at + 4, stream.begin() + at + 2 + length)});
        at += 2 + length;
        // Entropy-coded data follows the start-of-scan header and has no length to step over.
        if (code == 0xDA)
            break;
    }
    return markers;
}

std::vector<Bytes> MarkersWithCode(const Bytes& stream, uint8_t code)
{
    std::vector<Bytes> found;
    for (const JpegMarker& m : ReadMarkers(stream))
        if (m.code == code)
            found.push_back(m.payload);
    return found;
}

// The stream needs at least 2 bytes, and the payload at most 65533 so that its length plus 2 fits
// 16 bits.
Bytes InsertMarkerAfterSOI(const Bytes& stream, uint8_t code, const Bytes& payload)
{
    Bytes out(stream.begin(), stream.begin() + 2);
    const size_t length = payload.size() + 2;
    out.push_back(0xFF);
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), stream.begin() + 2, stream.end());
    return out;
}

Bytes U16(uint16_t value, bool bigEndian)
{
    return bigEndian ? Bytes{uint8_t(value >> 8), uint8_t(value)} : Bytes{uint8_t(value), uint8_t(value >> 8)};
}

Bytes U32(uint32_t value, bool bigEndian)
{
    // Splits the value into halves and orders them like the bytes: 8 becomes 00 00 00 08 or 08 00
    // 00 00.
    Bytes high = U16(uint16_t(value >> 16), bigEndian);
    Bytes low = U16(uint16_t(value), bigEndian);
    Bytes out = bigEndian ? high : low;
    const Bytes& second = bigEndian ? low : high;
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

IfdEntry AsciiEntry(uint16_t tag, const std::string& text)
{
    // The count includes the terminator: "AB" gives count 3 and three value bytes, which
    // ExifPayload stores inline.
    IfdEntry entry{tag, 2, uint32_t(text.size() + 1), Bytes(text.begin(), text.end())};
    entry.value.push_back(0);
    return entry;
}

Bytes ExifPayload(const std::string& identifier, bool bigEndian, const std::vector<IfdEntry>& entries,
                  uint32_t ifdOffset, uint16_t magic)
{
    Bytes out(identifier.begin(), identifier.end());
    // Forces the identifier to 6 bytes: "Exif" gains two zeros, and a longer text is cut.
    out.resize(6, 0);
    // Offsets inside the block count from here, not from the start of the payload.
    const size_t tiff = out.size();
    auto append = [&](const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    append(bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'});
    append(U16(magic, bigEndian));
    append(U32(ifdOffset, bigEndian));
    append(U16(uint16_t(entries.size()), bigEndian));
    // Header 8, entry count 2, 12 per entry and next-IFD offset 4: with two entries the long
    // values start at 38.
    uint32_t valueOffset = uint32_t(8 + 2 + 12 * entries.size() + 4);
    Bytes values;
    for (const IfdEntry& e : entries)
    {
        append(U16(e.tag, bigEndian));
        append(U16(e.type, bigEndian));
        append(U32(e.count, bigEndian));
        if (e.value.size() <= 4)
        {
            // A value of up to 4 bytes sits in the offset field itself, at its start, with zeros
            // behind it.
            Bytes inline4 = e.value;
            inline4.resize(4, 0);
            append(inline4);
        }
        else
        {
            append(U32(valueOffset + uint32_t(values.size()), bigEndian));
            values.insert(values.end(), e.value.begin(), e.value.end());
        }
    }
    append(U32(0, bigEndian));
    append(values);
    EXPECT_EQ(out.size() - tiff, valueOffset + values.size());
    return out;
}
} // namespace lvtest
