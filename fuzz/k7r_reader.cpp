// Fuzz target of the K7R raw-file reader: the input is a whole file, opened
// by URL from memory. The header getters, every image decoded into a pixmap
// of the reported size and type, every cam-file block and the property lists
// are read. The reader promises exceptions of the FExceptionIO family for
// malformed files; anything else is a finding.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FBrkbImageReader.h"
#include "FPropList.h"
#include "FuzzTarget.h"

namespace
{
constexpr const char* kTarget = "k7r_reader";
// Cam-file blocks are copied into at most this many bytes (the reader copies
// no more than the buffer holds, whatever size a block reports).
constexpr unsigned kMaxCamFileBytes = 1u << 20;

void ReadHeader(FBrkbImageReader& reader)
{
    const unsigned char* id = reader.GetUniqueID();
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
        sum += id[i];
    const FSize size = reader.GetExpectedImageSize();
    sum += static_cast<unsigned>(size.m_h + size.m_v) + reader.GetMarkBits() + reader.GetRotation();
    for (const char* label : {reader.GetWhiteBalance(), reader.GetColorMode()})
        if (label != nullptr)
            sum += static_cast<unsigned>(std::strlen(label));
    const unsigned slots = reader.GetExtendedDataCount();
    for (unsigned slot = 0; slot <= slots; ++slot)
        sum += reader.GetExtendedDataType(slot) + reader.GetExtendedData(slot);
    lvfuzz::Consume(sum);
}

void ReadImage(FBrkbImageReader& reader, unsigned n)
{
    FSize size;
    FPixmap::Type type = 0;
    BrkbImageType imageType = 0;
    reader.GetImageDimensions(n, size, type, imageType);
    reader.GetImagePixelFormat(n);
    lvfuzz::ImageHolder image = lvfuzz::MakeImage(size.m_h, size.m_v, type);
    if (image == nullptr)
        return;
    double progress = 0;
    bool cancel = false;
    reader.GetImage(n, *image->GetPixmap(), &progress, &cancel);
}

void ReadCamFile(FBrkbImageReader& reader, unsigned n)
{
    unsigned size = 0;
    BrkbCamFileType type = BRKB_CAMFILE_CAMB;
    reader.GetCamFileInfo(n, size, type);
    std::vector<unsigned char> buffer(std::min(size, kMaxCamFileBytes));
    const unsigned delivered = reader.GetCamFile(n, buffer.data(), static_cast<unsigned>(buffer.size()), nullptr,
                                                 nullptr);
    lvfuzz::Expect(delivered <= buffer.size(), kTarget, "a cam-file block passed its buffer");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FUnicodeStr url = lvfuzz::MemoryFile("fuzz.k7r", data, size);
    lvfuzz::Guard<FExceptionIO>(kTarget, [&] {
        FBrkbImageReader reader(url.GetUnicodeString());
        ReadHeader(reader);
        // Each part is read on its own, so that a failing image does not hide
        // the cam-file blocks and properties behind it.
        const unsigned images = reader.CountImageSections();
        for (unsigned n = 0; n < images; ++n)
            lvfuzz::Guard<FExceptionIO>(kTarget, [&] { ReadImage(reader, n); });
        const unsigned camFiles = reader.CountCamFileSections();
        for (unsigned n = 0; n < camFiles; ++n)
            lvfuzz::Guard<FExceptionIO>(kTarget, [&] { ReadCamFile(reader, n); });
        lvfuzz::Guard<FExceptionIO>(kTarget, [&] {
            FPropList list(nullptr, "properties");
            reader.GetProperties(&list);
        });
        // Asking past the end is refused, never read.
        bool refused = false;
        try
        {
            ReadImage(reader, images);
        }
        catch (const FExceptionIndexOutOfRange&)
        {
            refused = true;
        }
        lvfuzz::Expect(refused, kTarget, "an image past the last one was not refused");
    });
    return 0;
}
