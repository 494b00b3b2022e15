// Fuzz target of the EXIF reader: the input is an EXIF block as it follows
// the APP1 identifier of a JPEG file, starting with its TIFF header ("II" or
// "MM", 42, the offset of IFD0). The thumbnail finder and the directory
// reader run on it, the reader in the header's byte order and in the other
// one. Neither documents an exception: broken blocks are skipped, so any
// exception is a finding, and so is a thumbnail placed outside the block.
#include "Exif.h"
#include "FPropList.h"
#include "FuzzTarget.h"

namespace
{
constexpr const char* kTarget = "exif_reader";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    const unsigned int length = static_cast<unsigned int>(size);
    lvfuzz::Guard<>(kTarget, [&] {
        unsigned int offset = 0, thumbLength = 0;
        GetExifThumbnailInfo(data, length, offset, thumbLength);
        if (thumbLength != 0)
        {
            lvfuzz::Expect(offset <= length && thumbLength <= length - offset, kTarget,
                           "the thumbnail lies outside the block");
            lvfuzz::Consume(data[offset] ^ data[offset + thumbLength - 1]);
        }

        if (length < 8)
            return;
        const bool bigEndian = data[0] == 'M';
        const std::uint32_t ifd0 = Get32u(data + 4, bigEndian);
        if (ifd0 >= length)
            return;
        for (const bool order : {bigEndian, !bigEndian})
        {
            FPropList list(nullptr, "exif");
            ProcessExifDirAt(data + ifd0, ifd0, length - ifd0, order, &list);
        }
        // The same directory with its origin given as a pointer.
        FPropList list(nullptr, "exif");
        ProcessExifDir(data + ifd0, data, length - ifd0, bigEndian, &list);
    });
    return 0;
}
