// Fuzz target of the grid's thumbnail pictures: the input is a picture file
// (JPEG or TIFF, told apart by its first bytes) read through the file space.
// Nothing is documented to throw: every failure is an empty picture. Checks:
// a picture fits its limit on its long side and holds as many opaque pixels
// as its size says; the orientation read from the input as an EXIF block is
// 0 or a value from 1 to 8.
#include <algorithm>
#include <string>

#include "Exif.h"
#include "FPlatformThumbnail.h"
#include "FuzzTarget.h"

namespace
{
constexpr const char* kTarget = "platform_thumbnail";

void Check(const FPlatformThumbnail::Picture& picture, std::uint32_t limit)
{
    if (picture.empty())
        return;
    lvfuzz::Expect(picture.columns > 0 && picture.rows > 0, kTarget, "a picture without pixels");
    lvfuzz::Expect(std::max(picture.columns, picture.rows) <= limit, kTarget, "a picture beyond its limit");
    lvfuzz::Expect(picture.pixels.size() == std::size_t{picture.columns} * picture.rows, kTarget,
                   "pixels and size disagree");
    for (const std::uint32_t word : picture.pixels)
        lvfuzz::Expect(word >> 24 == 0xFF, kTarget, "a pixel that is not opaque");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lvfuzz::Guard<>(kTarget, [&] {
        const int orientation = GetExifImageFacts(data, size).orientation;
        lvfuzz::Expect(orientation >= 0 && orientation <= 8, kTarget, "an orientation out of range");
        const FUnicodeStr url = lvfuzz::MemoryFile("picture", data, size);
        const std::u16string text(reinterpret_cast<const char16_t*>(url.GetUnicodeString()), url.GetLength());
        FPlatformThumbnail::Facts facts;
        Check(FPlatformThumbnail::Create(text, 160, FPlatformThumbnail::Source::ThumbnailIfPresent, &facts), 160);
        lvfuzz::Expect(facts.orientation >= 0 && facts.orientation <= 8, kTarget, "an orientation out of range");
        Check(FPlatformThumbnail::Create(text, 40, FPlatformThumbnail::Source::AlwaysImage), 40);
    });
    return 0;
}
