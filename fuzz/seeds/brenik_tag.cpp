// Seeds of the tag record: records made by FBrenikTag itself with one entry
// of every signature type (and one with every signature), plain and
// scrambled, and the empty record.
#include <memory>

#include "FBrenikTag.h"
#include "Seeds.h"

namespace
{
lvfuzz::Bytes Serialise(FBrenikTag& record, bool scramble)
{
    char* buffer = nullptr;
    int size = 0;
    if (!record.GetBuffer(buffer, size, scramble))
        return {};
    std::unique_ptr<char[]> owner(buffer);
    return lvfuzz::Bytes(buffer, buffer + size);
}

// Gives the entry a value of its signature's type.
void Fill(FBrenikTag& record, const BrenikTagInfo& info, int n)
{
    int ints[3] = {n, -n, 7};
    double doubles[2] = {n * 0.25, -1.5};
    switch (info.type)
    {
    case kBrenikTagInt: record.SetTag(info.signature, n); break;
    case kBrenikTagDouble: record.SetTag(info.signature, n / 3.0); break;
    case kBrenikTagString: record.SetTag(info.signature, n % 2 ? "Lens\x8bSerial" : "text"); break;
    case kBrenikTagIntArray: record.SetTag(info.signature, ints, 3); break;
    case kBrenikTagDoubleArray: record.SetTag(info.signature, doubles, 2); break;
    }
}
} // namespace

LV_FUZZ_SEEDS(brenik_tag)
{
    FBrenikTag empty;
    seeds.Add("empty", Serialise(empty, false));

    FBrenikTag each;
    bool seen[6] = {};
    for (const BrenikTagInfo& info : TagInfo)
    {
        if (info.type > 0 && info.type < 6 && !seen[info.type])
        {
            seen[info.type] = true;
            Fill(each, info, 5);
        }
    }
    seeds.Add("one-of-each-type", Serialise(each, false));
    seeds.Add("one-of-each-type-scrambled", Serialise(each, true));

    FBrenikTag all;
    int n = 0;
    for (const BrenikTagInfo& info : TagInfo)
        Fill(all, info, ++n);
    seeds.Add("every-signature-scrambled", Serialise(all, true));
}
