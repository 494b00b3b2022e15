// Fuzz target of the JPEG reader: the input is a JPEG stream. It is decoded
// from memory at every scale (1/1 to 1/8) into a pixmap of the reported size
// and type, and from a file opened by URL row by row into another pixel
// class; the EXIF data of the stream is read each time. The reader documents
// FExceptionIO (FExceptionJPEG for the library's failures) and
// FExceptionUnknownPixelType for colour layouts it cannot deliver; anything
// else is a finding.
#include <vector>

#include "FJPEGImageReader.h"
#include "FPropList.h"
#include "FuzzTarget.h"
#include "JPEGImageIO.h"

namespace
{
constexpr const char* kTarget = "jpeg_reader";

void DecodeAtScale(const uint8_t* data, size_t size, int scale)
{
    FJPEGImageReader reader(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    reader.SetDownscaleFactor(static_cast<FJPEGImageReader::eDownscaleFactor>(scale));
    int width = 0, height = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(width, height, type);
    FPropList props(nullptr, "jpeg");
    reader.ReadProperties(&props);
    lvfuzz::ImageHolder image = lvfuzz::MakeImage(width, height, type);
    if (image != nullptr)
        reader.ReadImage(*image->GetPixmap());
}

void DecodeRows(const FUnicodeStr& url)
{
    FJPEGImageReader reader(url.GetUnicodeString());
    int width = 0, height = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(width, height, type);
    // Colour rows go to 48-bit BGR, grey rows stay as they are.
    const FPixmap::Type rowType = type == 1 ? 1 : 17;
    lvfuzz::ImageHolder image = lvfuzz::MakeImage(width, height, rowType);
    if (image == nullptr)
        return;
    for (int row = 0; row < height; ++row)
        reader.ReadImageLine(row, image->GetPixmap()->GetRow(row), rowType);
    FPropList props(nullptr, "jpeg");
    reader.ReadEXIFData(&props);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    for (int scale = FJPEGImageReader::kScale8; scale >= FJPEGImageReader::kScale1; --scale)
        lvfuzz::Guard<FExceptionIO, FExceptionUnknownPixelType>(kTarget, [&] { DecodeAtScale(data, size, scale); });
    const FUnicodeStr url = lvfuzz::MemoryFile("fuzz.jpg", data, size);
    lvfuzz::Guard<FExceptionIO, FExceptionUnknownPixelType>(kTarget, [&] { DecodeRows(url); });
    return 0;
}
