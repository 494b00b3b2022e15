// Fuzz target of the EXIF edit after a quarter turn of a JPEG stream: the
// input is a JPEG stream (its markers up to the first scan are walked, the
// first EXIF APP1 block is edited in place). Nothing is documented to throw.
// Checks: a stream that cannot be walked comes back unchanged, and an edited
// stream never grows (the block only loses its thumbnail at its end).
#include <algorithm>
#include <vector>

#include "FuzzTarget.h"
#include "JpegExifTurn.h"

namespace
{
constexpr const char* kTarget = "exif_turn";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lvfuzz::Guard<>(kTarget, [&] {
        std::vector<unsigned char> stream(data, data + size);
        const bool walked = AdjustExifAfterQuarterTurn(stream, 48, 64);
        if (!walked)
            lvfuzz::Expect(stream.size() == size && std::equal(stream.begin(), stream.end(), data), kTarget,
                           "a stream that could not be walked was changed");
        lvfuzz::Expect(stream.size() <= size, kTarget, "the stream grew");
        for (const unsigned char byte : stream)
            lvfuzz::Consume(byte);
    });
    return 0;
}
