/*
 * Ends the run on a finding and gives targets size-limited images and in-memory files; MakeImage
 * relies on PixelBytes both to turn away unknown types and to convert the byte limit into a pixel
 * limit.
 */
#include "FuzzTarget.h"

#include "Support/K7RMemoryStorage.h"

namespace lvfuzz
{
void Finding(const char* target, const char* what, const char* why)
{
    std::fprintf(stderr, "\n== fuzz finding in %s: %s\n== %s\n", target, what != nullptr ? what : "",
                 why != nullptr ? why : "");
    std::fflush(stderr);
    std::abort();
}

void Consume(unsigned value)
{
    static volatile unsigned sink;
    sink = sink + value;
}

int PixelBytes(int type)
{
    // The image classes know their pixel sizes; a one-pixel image asks them.
    if (type < 1 || type > 17)
        return 0;
    const ImageHolder probe(new FImage(1, 1, type, 1));
    return probe->GetBytesPerPixel();
}

ImageHolder MakeImage(int cols, int rows, int type)
{
    const int bytes = PixelBytes(type);
    if (bytes == 0 || cols < 1 || rows < 1)
        return nullptr;
    // The division needs the zero check above; at 3 bytes a pixel, 8388608 / 3 lets up to 2796202
    // pixels through.
    if (static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows) > kMaxPixmapBytes / bytes)
        return nullptr;
    return ImageHolder(new FImage(cols, rows, type, 1));
}

FUnicodeStr MemoryFile(const char* name, const uint8_t* data, std::size_t size)
{
    return lvtest::K7RMemoryStorage::Instance().Put(name, std::vector<uint8_t>(data, data + size));
}
} // namespace lvfuzz
