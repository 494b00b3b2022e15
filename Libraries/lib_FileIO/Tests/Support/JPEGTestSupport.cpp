#include "Support/JPEGTestSupport.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <sys/wait.h>

#include "FFileSpace.h"
#include "SCDiskPosix.h"

namespace lvtest
{
void JPEGFileTest::SetUp()
{
    FUnicodeStr path;
    if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), path) == nullptr)
        RegisterStorageClassDisk();
}

FUnicodeStr JPEGFileTest::URLOfNative(const std::string& native)
{
    FUnicodeStr url;
    EXPECT_TRUE(FFileSpace::ConvertNativeToURL(FUnicodeStr(native.c_str()).GetUnicodeString(), url));
    return url;
}

FUnicodeStr JPEGFileTest::Put(const std::string& name, const Bytes& bytes) const
{
    WriteFileBytes(Native(name), bytes);
    return URL(name);
}

Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes GradientRGB(int width, int height)
{
    Bytes pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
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
    for (uint8_t& b : pixels)
        b = static_cast<uint8_t>(rng());
    return pixels;
}

namespace
{
struct DirectErrors
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void DirectErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<DirectErrors*>(cinfo->err)->jump, 1);
}

void DirectSilent(j_common_ptr)
{
}
} // namespace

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
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    const size_t stride = static_cast<size_t>(width) * components;
    while (c.next_scanline < c.image_height)
    {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[c.next_scanline * stride]);
        jpeg_write_scanlines(&c, &row, 1);
    }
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
    d.scale_num = 1;
    d.scale_denom = 1u << scaleExponent;
    jpeg_start_decompress(&d);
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

int MaxDifference(const Bytes& a, const Bytes& b)
{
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
        const size_t length = (size_t(stream[at + 2]) << 8) | stream[at + 3];
        if (length < 2 || at + 2 + length > stream.size())
            break;
        markers.push_back({code, Bytes(stream.begin() + at + 4, stream.begin() + at + 2 + length)});
        at += 2 + length;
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
    Bytes high = U16(uint16_t(value >> 16), bigEndian);
    Bytes low = U16(uint16_t(value), bigEndian);
    Bytes out = bigEndian ? high : low;
    const Bytes& second = bigEndian ? low : high;
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

IfdEntry AsciiEntry(uint16_t tag, const std::string& text)
{
    IfdEntry entry{tag, 2, uint32_t(text.size() + 1), Bytes(text.begin(), text.end())};
    entry.value.push_back(0);
    return entry;
}

Bytes ExifPayload(const std::string& identifier, bool bigEndian, const std::vector<IfdEntry>& entries,
                  uint32_t ifdOffset, uint16_t magic)
{
    Bytes out(identifier.begin(), identifier.end());
    out.resize(6, 0);
    const size_t tiff = out.size();
    auto append = [&](const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    append(bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'});
    append(U16(magic, bigEndian));
    append(U32(ifdOffset, bigEndian));
    append(U16(uint16_t(entries.size()), bigEndian));
    uint32_t valueOffset = uint32_t(8 + 2 + 12 * entries.size() + 4);
    Bytes values;
    for (const IfdEntry& e : entries)
    {
        append(U16(e.tag, bigEndian));
        append(U16(e.type, bigEndian));
        append(U32(e.count, bigEndian));
        if (e.value.size() <= 4)
        {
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

Bytes MakeICCProfile(size_t size, const std::string& description)
{
    auto be32 = [](Bytes& b, size_t at, uint32_t v) {
        b[at] = uint8_t(v >> 24);
        b[at + 1] = uint8_t(v >> 16);
        b[at + 2] = uint8_t(v >> 8);
        b[at + 3] = uint8_t(v);
    };
    auto put = [](Bytes& b, size_t at, const char* text) { std::memcpy(&b[at], text, std::strlen(text)); };
    // textDescriptionType: signature, reserved, ASCII count and text, then
    // empty Unicode (language, count) and ScriptCode (code, count, 67 bytes).
    Bytes desc(12);
    put(desc, 0, "desc");
    be32(desc, 8, uint32_t(description.size() + 1));
    desc.insert(desc.end(), description.begin(), description.end());
    desc.push_back(0);
    desc.resize(desc.size() + 8 + 2 + 1 + 67, 0);
    Bytes profile(std::max(size, 128 + 4 + 12 + desc.size()), 0);
    be32(profile, 0, uint32_t(profile.size()));
    put(profile, 4, "lcms");
    be32(profile, 8, 0x02100000);
    put(profile, 12, "mntr");
    put(profile, 16, "RGB ");
    put(profile, 20, "XYZ ");
    put(profile, 36, "acsp");
    be32(profile, 68, 0x0000F6D6); // D50 illuminant
    be32(profile, 72, 0x00010000);
    be32(profile, 76, 0x0000D32D);
    be32(profile, 128, 1); // one tag
    const size_t descAt = profile.size() - desc.size();
    put(profile, 132, "desc");
    be32(profile, 136, uint32_t(descAt));
    be32(profile, 140, uint32_t(desc.size()));
    std::copy(desc.begin(), desc.end(), profile.begin() + descAt);
    return profile;
}

uint16_t LE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

ToolResult RunTool(const std::string& command)
{
    ToolResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quote(const std::string& argument)
{
    std::string quoted = "'";
    for (char c : argument)
    {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

DebugCapture::DebugCapture()
{
    m_Previous = SetDebugPrintSink([this](const char* text) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.emplace_back(text);
    });
}

DebugCapture::~DebugCapture()
{
    SetDebugPrintSink(m_Previous);
}

std::vector<std::string> DebugCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
}

std::vector<std::string> DebugCapture::LinesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : Lines())
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}
} // namespace lvtest
