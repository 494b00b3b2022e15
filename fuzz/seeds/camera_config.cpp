// Seeds of the configuration-area target: areas in both signature orders with
// no descriptor, with each descriptor type the host interprets, and with the
// most descriptors a record keeps; one seed per failing read position.
#include <cstdint>

#include "BrenikConfigurationRecord.h"
#include "Seeds.h"

namespace
{
using lvfuzz::AppendLE32;

// The memory image of an area: signature, count, two unused quadlets, then
// the descriptors.
lvfuzz::Bytes Area(uint8_t failingRead, u32 signature, const ProtocolDescriptor* descriptors, u32 count)
{
    lvfuzz::Bytes bytes{failingRead};
    AppendLE32(bytes, signature);
    AppendLE32(bytes, count);
    AppendLE32(bytes, 0);
    AppendLE32(bytes, 0);
    for (u32 i = 0; i < count; ++i)
    {
        AppendLE32(bytes, descriptors[i].type);
        AppendLE32(bytes, descriptors[i].version);
        AppendLE32(bytes, descriptors[i].parameter2);
        AppendLE32(bytes, descriptors[i].parameter3);
    }
    return bytes;
}
} // namespace

LV_FUZZ_SEEDS(camera_config)
{
    const ProtocolDescriptor interpreted[] = {
        {kProtocolTypeRegisterPage, 0x10000, 0x1009, 0},
        {kProtocolTypeReadCRC, 0x10001, 0, 0},
        {kProtocolTypeCameraDriven, 0x10000, 0x1008, 512},
        {kProtocolTypeReadPieceLimit, 0x10000, 0, 256},
        {kProtocolTypeWritePieceLimit, 0x10000, 0, 64},
    };
    seeds.Add("empty-area", Area(0xFF, kBrenikConfigurationSignature, nullptr, 0));
    seeds.Add("interpreted-types", Area(0xFF, kBrenikConfigurationSignature, interpreted, 5));
    seeds.Add("interpreted-types-reversed", Area(0xFF, kBrenikConfigurationSignatureReversed, interpreted, 5));
    seeds.Add("unknown-signature", Area(0xFF, 0x31333934u, interpreted, 5));

    ProtocolDescriptor many[kMostProtocolDescriptors];
    for (u32 i = 0; i < kMostProtocolDescriptors; ++i)
        many[i] = interpreted[i % 5];
    seeds.Add("most-descriptors", Area(0xFF, kBrenikConfigurationSignature, many, kMostProtocolDescriptors));
    for (uint8_t failing = 0; failing < 8; ++failing)
        seeds.Add("read-" + std::to_string(failing) + "-fails",
                  Area(failing, kBrenikConfigurationSignature, interpreted, 5));
}
