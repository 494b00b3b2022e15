// The seed corpora of the fuzz targets, made by the program's own writers and
// the tests' fixture builders (and by libjpeg and libtiff for layouts our
// writers do not make), so that no input comes from elsewhere.
//
// Each fuzz/seeds/<target>.cpp registers one maker:
//
//   LV_FUZZ_SEEDS(k7r_reader)
//   {
//       seeds.Add("rgb48-8x4", bytes);
//   }
//
// The program fuzz_seeds runs every maker and writes the seeds as
// FOLDER/<target>/<name>. Makers that go through files use the tests' private
// temporary folder (lvtest::TempFolder) and "disk" URLs (lvtest::DiskURL).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lvfuzz
{
using Bytes = std::vector<uint8_t>;

class SeedSet
{
public:
    // A seed under a name unique within the target.
    void Add(const std::string& name, Bytes bytes);
    void Add(const std::string& name, const std::string& text);
    const std::vector<std::pair<std::string, Bytes>>& Seeds() const { return m_Seeds; }

private:
    std::vector<std::pair<std::string, Bytes>> m_Seeds;
};

using SeedMaker = void (*)(SeedSet& seeds);

// Registers a maker under the target's name; used by LV_FUZZ_SEEDS.
bool RegisterSeedMaker(const char* target, SeedMaker maker);

// Appends a little-endian field, as the targets read them (InputReader).
inline void AppendLE16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void AppendLE32(Bytes& out, uint32_t value)
{
    AppendLE16(out, value & 0xFFFF);
    AppendLE16(out, value >> 16);
}

} // namespace lvfuzz

#define LV_FUZZ_SEEDS(target)                                                                                   \
    static void MakeSeeds_##target(lvfuzz::SeedSet& seeds);                                                     \
    [[maybe_unused]] static const bool kSeedsRegistered_##target =                                              \
        lvfuzz::RegisterSeedMaker(#target, &MakeSeeds_##target);                                                \
    static void MakeSeeds_##target(lvfuzz::SeedSet& seeds)
