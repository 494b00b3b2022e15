// libFuzzer target: the camera's configuration area read into the host's
// record. The first byte names the quadlet read that fails (0xFF: none); the
// rest is the camera's memory from the area's first address on, as
// little-endian quadlets. Reads beyond the input fail like a transfer that did
// not answer. The record must keep at most 50 descriptors, read descriptors
// only behind the signature in one of its two orders, and answer every
// look-up from what it holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "BrenikConfigurationRecord.h"

namespace
{
struct CameraMemory
{
    const uint8_t* bytes;
    size_t size;
    u64 base;
    unsigned failingRead;
    unsigned reads;
};

bool ReadQuadlet(void* context, u64 address, u32* value)
{
    auto* memory = static_cast<CameraMemory*>(context);
    if (memory->reads++ == memory->failingRead)
        return false;
    if (address < memory->base || address - memory->base > memory->size || memory->size - (address - memory->base) < 4)
        return false;
    const uint8_t* p = memory->bytes + (address - memory->base);
    *value = static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
             static_cast<u32>(p[3]) << 24;
    return true;
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    BrenikConfigurationRecord defaults;
    InitializeBrenikConfigurationRecord(&defaults);

    CameraMemory memory{data + 1, size - 1, defaults.areaAddress, data[0] == 0xFF ? ~0u : data[0], 0};
    BrenikConfigurationRecord record;
    std::memset(&record, 0xA5, sizeof record);
    ReadBrenikConfigurationArea(&record, ReadQuadlet, &memory);

    Require(record.initialized == 1);
    Require(record.descriptorCount <= kMostProtocolDescriptors);
    // An unknown signature ends the reading before the count.
    Require(record.signature == kBrenikConfigurationSignature || record.descriptorCount == 0);
    Require(memory.reads <= 3 + 4 * kMostProtocolDescriptors);
    for (u32 type = 0; type <= 0x80000; type += 0x10000)
    {
        const ProtocolDescriptor* found = FindProtocolDescriptor(&record, type);
        Require(found == nullptr ||
                (found >= record.descriptors && found < record.descriptors + kMostProtocolDescriptors &&
                 found->type == type));
    }
    (void)IsBrenikConfigurationReversing(&record);
    return 0;
}
