// Fuzz target of the tag record (FBrenikTag) the TIFF files carry: the input
// is a serialised record, scrambled or not. Every entry is read back by the
// kind of its signature, the record is serialised again (plain and
// scrambled), and the copy must read back to the same bytes. The record
// documents FException for a record whose size or version is wrong; any
// other exception and a round trip that changes the record are findings.
#include <cstring>
#include <memory>
#include <vector>

#include "FBrenikTag.h"
#include "FString.h"
#include "FuzzTarget.h"

namespace
{
constexpr const char* kTarget = "brenik_tag";

void ReadEntries(FBrenikTag& record)
{
    unsigned sum = 0;
    for (const BrenikTagInfo& info : TagInfo)
    {
        if (!record.TagExists(info.signature))
            continue;
        int number = 0, bytes = 0;
        double real = 0;
        int* numbers = nullptr;
        double* reals = nullptr;
        FString text;
        switch (info.type)
        {
        case kBrenikTagInt:
            record.GetTag(info.signature, number);
            break;
        case kBrenikTagDouble:
            record.GetTag(info.signature, real);
            break;
        case kBrenikTagString:
            if (record.GetTag(info.signature, text))
            {
                FString pieces[8];
                sum += static_cast<unsigned>(FBrenikTag::StringUnJam(text, pieces, 8));
            }
            break;
        case kBrenikTagIntArray:
            if (record.GetTag(info.signature, numbers, bytes) && bytes >= 4)
                sum += static_cast<unsigned>(numbers[0] ^ numbers[bytes / 4 - 1]);
            break;
        case kBrenikTagDoubleArray:
            if (record.GetTag(info.signature, reals, bytes) && bytes >= 8)
                real = reals[0] + reals[bytes / 8 - 1];
            break;
        }
        sum += static_cast<unsigned>(number) + static_cast<unsigned>(real != real);
    }
    lvfuzz::Consume(sum);
}

std::vector<char> Serialise(FBrenikTag& record, bool scramble)
{
    char* buffer = nullptr;
    int size = 0;
    lvfuzz::Expect(record.GetBuffer(buffer, size, scramble), kTarget, "a record read could not be written");
    std::unique_ptr<char[]> owner(buffer);
    return std::vector<char>(buffer, buffer + size);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    // SetBuffer takes a writable buffer; it must leave it as it was.
    std::vector<char> input(data, data + size);
    lvfuzz::Guard<FException>(kTarget, [&] {
        FBrenikTag record;
        if (!record.SetBuffer(input.data(), static_cast<int>(input.size())))
            return;
        lvfuzz::Expect(std::memcmp(input.data(), data, size) == 0, kTarget, "SetBuffer changed its input");
        ReadEntries(record);
        const std::vector<char> plain = Serialise(record, false);
        for (const bool scramble : {false, true})
        {
            std::vector<char> bytes = Serialise(record, scramble);
            FBrenikTag copy;
            lvfuzz::Expect(copy.SetBuffer(bytes.data(), static_cast<int>(bytes.size())), kTarget,
                           "a written record was refused");
            lvfuzz::Expect(Serialise(copy, false) == plain, kTarget, "a record changed on its way through a buffer");
        }
    });
    return 0;
}
