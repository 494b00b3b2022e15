// Self-test of the calibration builder: fields at their offsets in either
// byte order, so the parser is not tested only against a mirror of itself.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Support/CamdataBuilder.h"

namespace
{
using lvtest::CamdataBuilder;
using lvtest::CamElem;
using lvtest::CamOrder;
using Bytes = std::vector<uint8_t>;

uint32_t LE(const Bytes& b, std::size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

uint32_t BE(const Bytes& b, std::size_t at)
{
    return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 |
           uint32_t(b.at(at + 3));
}

std::string Text(const Bytes& b, std::size_t at, std::size_t n)
{
    return std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

TEST(CamdataBuilderTest, FileOfOneMatrixHasItsFieldsAtTheirOffsets)
{
    CamdataBuilder b;
    b.Matrix("M", CamElem::Int16, {1, 2}, {-2, 3});
    for (CamOrder order : {CamOrder::Little, CamOrder::Big})
    {
        const Bytes f = b.BuildFile(order);
        auto word = [&](std::size_t at) { return order == CamOrder::Little ? LE(f, at) : BE(f, at); };
        // Header: the signature as a word, so big-endian files begin b, M, C, F.
        EXPECT_EQ(Text(f, 0, 4), order == CamOrder::Little ? "FCMb" : "bMCF");
        EXPECT_EQ(word(4), 2u << 16);
        EXPECT_EQ(word(8), 28u);
        // Section at 28, its block list at 48 (a multiple of 8).
        EXPECT_EQ(word(28), 0x48624D43u);  // "CMbH"
        EXPECT_EQ(word(28 + 4), 1u << 16);
        EXPECT_EQ(word(28 + 16), 20u);
        EXPECT_EQ(word(28 + 8), f.size() - 28);
        // Block: head, name "M" at 20, data at 24, two records, elements at 56.
        const std::size_t block = 48;
        EXPECT_EQ(word(block + 8), f.size() - block);
        EXPECT_EQ(word(block + 12), 20u);
        EXPECT_EQ(word(block + 16), 24u);
        EXPECT_EQ(Text(f, block + 20, 2), std::string("M\0", 2));
        EXPECT_EQ(word(block + 24), 0u);  // int16
        EXPECT_EQ(word(block + 28), 2u);  // two dimensions
        EXPECT_EQ(word(block + 32), 64u);
        EXPECT_EQ(word(block + 36), 1u);
        EXPECT_EQ(word(block + 48), 2u);
        const Bytes minusTwo = order == CamOrder::Little ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
        EXPECT_EQ(Bytes(f.begin() + block + 64, f.begin() + block + 66), minusTwo);
    }
}

TEST(CamdataBuilderTest, PropertyListAndTextLayouts)
{
    CamdataBuilder b;
    b.Props("P", {{"k", "vv"}});
    b.Text("T", "abc");
    const Bytes list = b.BuildBlockList(CamOrder::Little);
    // "CMbP": count 1, string area after the one pair: 24 + 8 + 8 = 40.
    EXPECT_EQ(Text(list, 0, 4), "CMbP");
    EXPECT_EQ(LE(list, 24), 1u);
    EXPECT_EQ(LE(list, 28), 40u);
    EXPECT_EQ(LE(list, 32), 0u);
    EXPECT_EQ(LE(list, 36), 2u);
    EXPECT_EQ(Text(list, 40, 5), std::string("k\0vv\0", 5));
    const std::size_t text = LE(list, 8);
    EXPECT_EQ(text, 48u);
    EXPECT_EQ(Text(list, text, 4), "CMbT");
    EXPECT_EQ(LE(list, text + 24), 3u);
    EXPECT_EQ(Text(list, text + 28, 3), "abc");
}

TEST(CamdataBuilderTest, KnobsReplaceTheirFieldsOnly)
{
    CamdataBuilder b;
    CamdataBuilder::Block& block = b.Text("T", "abc");
    block.knobs.size = 12;
    block.knobs.length = 99;
    block.knobs.kind = "XXXX";
    const Bytes list = b.BuildBlockList(CamOrder::Big);
    EXPECT_EQ(Text(list, 0, 4), "XXXX");
    EXPECT_EQ(BE(list, 8), 12u);
    EXPECT_EQ(BE(list, 24), 99u);
    EXPECT_EQ(Text(list, 28, 3), "abc");
    EXPECT_EQ(list.size(), 32u);
}

TEST(CamdataBuilderTest, CorpusNamesAreUnique)
{
    for (CamOrder order : {CamOrder::Little, CamOrder::Big})
    {
        const auto corpus = lvtest::CamdataMalformedCorpus(order);
        std::set<std::string> names;
        for (const auto& c : corpus)
            EXPECT_TRUE(names.insert(c.name).second) << c.name;
    }
}
} // namespace
