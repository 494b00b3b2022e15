#include "FBrenikTag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "FString.h"

namespace
{

constexpr BrenikSignature kLens = MakeBrenikSignature("lens");
constexpr BrenikSignature kFocl = MakeBrenikSignature("focl");
constexpr BrenikSignature kIssd = MakeBrenikSignature("issd");
constexpr BrenikSignature kRawh = MakeBrenikSignature("rawh");
constexpr BrenikSignature kDish = MakeBrenikSignature("dish");

using Bytes = std::vector<unsigned char>;

// Serialises a record into a vector.
Bytes Serialise(FBrenikTag& tag, bool scramble)
{
    char* buffer = nullptr;
    int size = 0;
    EXPECT_TRUE(tag.GetBuffer(buffer, size, scramble));
    std::unique_ptr<char[]> owner(buffer);
    return Bytes(buffer, buffer + size);
}

std::uint32_t Word(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

void SetWord(Bytes& b, size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

bool Load(FBrenikTag& tag, Bytes bytes)
{
    return tag.SetBuffer(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), false);
}

std::string TagText(const FBrenikTag& tag, BrenikSignature signature)
{
    FString text;
    text = "<none>";
    tag.GetTag(signature, text);
    return static_cast<const char*>(text);
}

// The integers of an array entry, taken by its data length in bytes.
std::vector<int> Ints(FBrenikTag& tag, BrenikSignature signature)
{
    int* values = nullptr;
    int bytes = -1;
    if (!tag.GetTag(signature, values, bytes))
        return {-999};
    EXPECT_EQ(bytes % 4, 0);
    return std::vector<int>(values, values + bytes / 4);
}

TEST(FBrenikTagTest, EmptyRecordSerialisesToHeaderAndCount)
{
    FBrenikTag tag;
    const Bytes b = Serialise(tag, false);
    ASSERT_EQ(b.size(), 68u);
    EXPECT_EQ(0, memcmp(b.data(), "1rev", 4));
    EXPECT_EQ(Word(b, 4), 68u);
    EXPECT_EQ(Word(b, 8), 0u);
    for (size_t at = 12; at < 68; ++at)
        EXPECT_EQ(b[at], 0) << at;
}

TEST(FBrenikTagTest, LensAndFocalLengthGiveTheEntryLayout)
{
    FBrenikTag tag;
    ASSERT_TRUE(tag.SetTag(kLens, "ABC"));
    ASSERT_TRUE(tag.SetTag(kFocl, 50.0));
    const Bytes b = Serialise(tag, false);
    ASSERT_EQ(b.size(), 104u);
    EXPECT_EQ(Word(b, 4), 104u);
    EXPECT_EQ(Word(b, 64), 2u);
    EXPECT_EQ(Word(b, 68), 0x6C656E73u); // lens
    EXPECT_EQ(Word(b, 72), 92u);
    EXPECT_EQ(Word(b, 76), 4u);
    EXPECT_EQ(Word(b, 80), kFocl);
    EXPECT_EQ(Word(b, 84), 96u);
    EXPECT_EQ(Word(b, 88), 8u);
    const unsigned char abc[] = {'A', 'B', 'C', 0};
    EXPECT_EQ(0, memcmp(&b[92], abc, 4));
    const unsigned char fifty[] = {0, 0, 0, 0, 0, 0, 0x49, 0x40}; // 50.0, little-endian IEEE
    EXPECT_EQ(0, memcmp(&b[96], fifty, 8));
}

TEST(FBrenikTagTest, StringsArePaddedToWholeWords)
{
    const struct
    {
        const char* text;
        size_t bytes;
    } cases[] = {{"", 4}, {"ABC", 4}, {"ABCD", 8}, {"ABCDEFG", 8}, {"ABCDEFGH", 12}};
    for (const auto& c : cases)
    {
        FBrenikTag tag;
        ASSERT_TRUE(tag.SetTag(kLens, c.text));
        const Bytes b = Serialise(tag, false);
        EXPECT_EQ(Word(b, 76), c.bytes) << c.text;
        ASSERT_EQ(b.size(), 80 + c.bytes);
        EXPECT_EQ(0, memcmp(&b[80], c.text, strlen(c.text)));
        for (size_t at = 80 + strlen(c.text); at < b.size(); ++at)
            EXPECT_EQ(b[at], 0);
    }
}

TEST(FBrenikTagTest, SettingAgainKeepsThePlaceAndTakesTheNewValue)
{
    FBrenikTag tag;
    ASSERT_TRUE(tag.SetTag(kLens, "first lens"));
    ASSERT_TRUE(tag.SetTag(kFocl, 35.0));
    ASSERT_TRUE(tag.SetTag(kLens, "B"));
    int raw[] = {1, 2, 3};
    ASSERT_TRUE(tag.SetTag(kRawh, raw, 3));
    ASSERT_TRUE(tag.SetTag(kRawh, raw, 1));
    const Bytes b = Serialise(tag, false);
    ASSERT_EQ(Word(b, 64), 3u);
    EXPECT_EQ(Word(b, 68), kLens);
    EXPECT_EQ(Word(b, 76), 4u);
    EXPECT_EQ(Word(b, 80), kFocl);
    EXPECT_EQ(Word(b, 92), kRawh);
    EXPECT_EQ(Word(b, 100), 4u);
    EXPECT_EQ(TagText(tag, kLens), "B");
    EXPECT_EQ(Ints(tag, kRawh), std::vector<int>{1});
}

TEST(FBrenikTagTest, UnknownSignaturesAndWrongKindsAreRefused)
{
    FBrenikTag tag;
    int ints[] = {1};
    double doubles[] = {1.0};
    EXPECT_FALSE(tag.SetTag(MakeBrenikSignature("abcd"), 1));
    EXPECT_FALSE(tag.SetTag(MakeBrenikSignature("abcd"), "text"));
    EXPECT_FALSE(tag.SetTag(kLens, 5));      // lens holds text
    EXPECT_FALSE(tag.SetTag(kIssd, 1.5));    // issd holds an integer
    EXPECT_FALSE(tag.SetTag(kFocl, "50"));   // focl holds a double
    EXPECT_FALSE(tag.SetTag(kFocl, doubles, 1));
    EXPECT_FALSE(tag.SetTag(kLens, ints, 1));
    EXPECT_FALSE(tag.SetTag(kLens, static_cast<const char*>(nullptr)));
    EXPECT_FALSE(tag.SetTag(kRawh, ints, -1));
    EXPECT_FALSE(tag.SetTag(kRawh, static_cast<int*>(nullptr), 2));
    EXPECT_FALSE(tag.TagExists(kLens));
    EXPECT_FALSE(tag.TagExists(kFocl));
    EXPECT_EQ(Serialise(tag, false).size(), 68u);

    // Reading with the wrong kind or an absent signature leaves the output.
    ASSERT_TRUE(tag.SetTag(kIssd, 125));
    double d = -1.0;
    int i = -1;
    EXPECT_FALSE(tag.GetTag(kIssd, d));
    EXPECT_EQ(d, -1.0);
    EXPECT_FALSE(tag.GetTag(kFocl, d));
    EXPECT_FALSE(tag.GetTag(kLens, i));
    EXPECT_EQ(i, -1);
    EXPECT_EQ(TagText(tag, kLens), "<none>");
    EXPECT_TRUE(tag.GetTag(kIssd, i));
    EXPECT_EQ(i, 125);
    EXPECT_TRUE(tag.TagExists(kIssd));
}

// A record of every kind, written plain and scrambled, reads back equal.
TEST(FBrenikTagTest, PlainAndScrambledBuffersReadBackEqual)
{
    FBrenikTag tag;
    int ints[] = {-7, 0, 1 << 30};
    double doubles[] = {0.5, -1e300, 3.25};
    ASSERT_TRUE(tag.SetTag(kLens, "Zoom 24-70"));
    ASSERT_TRUE(tag.SetTag(kFocl, 50.0));
    ASSERT_TRUE(tag.SetTag(kIssd, -125));
    ASSERT_TRUE(tag.SetTag(kRawh, ints, 3));
    ASSERT_TRUE(tag.SetTag(kDish + 5, doubles, 3));
    ASSERT_TRUE(tag.SetTag(MakeBrenikSignature("exst"), ""));
    const Bytes plain = Serialise(tag, false);
    const Bytes scrambled = Serialise(tag, true);
    ASSERT_EQ(plain.size(), scrambled.size());
    EXPECT_EQ(Word(scrambled, 8), 1u);
    for (size_t at = 0; at < 64; ++at)
    {
        if (at < 8 || at >= 12)
        {
            EXPECT_EQ(plain[at], scrambled[at]) << at;
        }
    }
    for (size_t at = 64; at < plain.size(); at += 4)
        EXPECT_NE(Word(plain, at), Word(scrambled, at)) << at;

    for (const Bytes* source : {&plain, &scrambled})
    {
        FBrenikTag back;
        ASSERT_TRUE(Load(back, *source));
        EXPECT_EQ(TagText(back, kLens), "Zoom 24-70");
        EXPECT_EQ(TagText(back, MakeBrenikSignature("exst")), "");
        double focal = 0;
        ASSERT_TRUE(back.GetTag(kFocl, focal));
        EXPECT_EQ(focal, 50.0);
        int exposure = 0;
        ASSERT_TRUE(back.GetTag(kIssd, exposure));
        EXPECT_EQ(exposure, -125);
        EXPECT_EQ(Ints(back, kRawh), std::vector<int>(ints, ints + 3));
        double* backDoubles = nullptr;
        int bytes = 0;
        ASSERT_TRUE(back.GetTag(kDish + 5, backDoubles, bytes));
        ASSERT_EQ(bytes, 24);
        EXPECT_EQ(0, memcmp(backDoubles, doubles, sizeof doubles));
        // Written again, it is the same record.
        EXPECT_EQ(Serialise(back, false), plain);
    }
}

TEST(FBrenikTagTest, ReadingAScrambledBufferLeavesTheCallersBytes)
{
    FBrenikTag tag;
    ASSERT_TRUE(tag.SetTag(kLens, "ABC"));
    Bytes scrambled = Serialise(tag, true);
    const Bytes copy = scrambled;
    FBrenikTag first(reinterpret_cast<char*>(scrambled.data()), static_cast<int>(scrambled.size()));
    EXPECT_EQ(scrambled, copy);
    FBrenikTag second;
    ASSERT_TRUE(second.SetBuffer(reinterpret_cast<char*>(scrambled.data()), static_cast<int>(scrambled.size()), true));
    EXPECT_EQ(TagText(first, kLens), "ABC");
    EXPECT_EQ(TagText(second, kLens), "ABC");
}

// The base record for the malformed-buffer cases: lens "ABC" (data at 116),
// focl 50 (120), issd 125 (128), rawh {1, 2} (132).
Bytes BaseRecord()
{
    FBrenikTag tag;
    int raw[] = {1, 2};
    EXPECT_TRUE(tag.SetTag(kLens, "ABC"));
    EXPECT_TRUE(tag.SetTag(kFocl, 50.0));
    EXPECT_TRUE(tag.SetTag(kIssd, 125));
    EXPECT_TRUE(tag.SetTag(kRawh, raw, 2));
    return Serialise(tag, false);
}

size_t Slot(int entry)
{
    return 68 + 12 * entry;
}

struct MalformedTagCase
{
    const char* name;
    std::function<void(Bytes&)> spoil;
    bool result;
    std::vector<BrenikSignature> kept; // in order
};

TEST(FBrenikTagTest, MalformedRecordsDropEntriesOrAreRefused)
{
    const MalformedTagCase cases[] = {
        {"intact", [](Bytes&) {}, true, {kLens, kFocl, kIssd, kRawh}},
        {"double with 4 bytes", [](Bytes& b) { SetWord(b, Slot(1) + 8, 4); }, true, {kLens, kIssd, kRawh}},
        {"integer with 8 bytes", [](Bytes& b) { SetWord(b, Slot(2) + 8, 8); }, true, {kLens, kFocl, kRawh}},
        {"unknown signature", [](Bytes& b) { SetWord(b, Slot(0), MakeBrenikSignature("abcd")); }, true,
         {kFocl, kIssd, kRawh}},
        {"data beyond the end", [](Bytes& b) { SetWord(b, Slot(2) + 4, static_cast<std::uint32_t>(b.size())); }, true,
         {kLens, kFocl, kRawh}},
        {"data running past the end", [](Bytes& b) { SetWord(b, Slot(3) + 8, 12); }, true, {kLens, kFocl, kIssd}},
        {"offset and length wrapping around", [](Bytes& b) {
             SetWord(b, Slot(3) + 4, 0xFFFFFFF8u);
             SetWord(b, Slot(3) + 8, 0x10);
         },
         true, {kLens, kFocl, kIssd}},
        {"huge string length", [](Bytes& b) { SetWord(b, Slot(0) + 8, 0x7FFFFFFC); }, true, {kFocl, kIssd, kRawh}},
        {"more entries than slots", [](Bytes& b) { SetWord(b, 64, 0x7FFFFFFF); }, true, {kLens, kFocl, kIssd, kRawh}},
        {"count 2", [](Bytes& b) { SetWord(b, 64, 2); }, true, {kLens, kFocl}},
        {"negative count", [](Bytes& b) { SetWord(b, 64, 0xFFFFFFFFu); }, true, {}},
        {"array of 6 bytes", [](Bytes& b) { SetWord(b, Slot(3) + 8, 6); }, true, {kLens, kFocl, kIssd, kRawh}},
        {"size not a multiple of 4", [](Bytes& b) {
             b.push_back(0);
             SetWord(b, 4, static_cast<std::uint32_t>(b.size()));
         },
         false, {}},
        {"shorter than header and count", [](Bytes& b) {
             b.resize(64);
             SetWord(b, 4, 64);
         },
         false, {}},
    };
    for (const MalformedTagCase& c : cases)
        for (bool scramble : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (scramble ? " scrambled" : " plain"));
            Bytes b = BaseRecord();
            c.spoil(b);
            if (scramble && b.size() >= 68 && b.size() % 4 == 0)
            {
                // Scramble the spoiled record the way the writer does: from a
                // plain record of the same size, take the key stream.
                FBrenikTag sized;
                std::vector<int> filler((b.size() - 80) / 4, 0);
                ASSERT_TRUE(sized.SetTag(kRawh, filler.data(), static_cast<int>(filler.size())));
                const Bytes p = Serialise(sized, false), s = Serialise(sized, true);
                ASSERT_EQ(p.size(), b.size());
                for (size_t at = 64; at < b.size(); ++at)
                    b[at] ^= p[at] ^ s[at];
                SetWord(b, 8, 1);
            }
            FBrenikTag tag;
            EXPECT_EQ(Load(tag, b), c.result);
            for (BrenikSignature sig : {kLens, kFocl, kIssd, kRawh})
                EXPECT_EQ(tag.TagExists(sig), std::find(c.kept.begin(), c.kept.end(), sig) != c.kept.end()) << sig;
            const Bytes again = Serialise(tag, false);
            ASSERT_EQ(Word(again, 64), c.kept.size());
            for (size_t i = 0; i < c.kept.size(); ++i)
                EXPECT_EQ(Word(again, Slot(static_cast<int>(i))), c.kept[i]);
            EXPECT_EQ(again.size() % 4, 0u);
        }
}

TEST(FBrenikTagTest, KeptValuesOfSpoiledRecordsStayInTheirData)
{
    // A text without its zero stops at its length.
    Bytes b = BaseRecord();
    memcpy(&b[Word(b, Slot(0) + 4)], "WXYZ", 4);
    FBrenikTag tag;
    ASSERT_TRUE(Load(tag, b));
    EXPECT_EQ(TagText(tag, kLens), "WXYZ");
    // An array length that is not whole elements keeps the whole elements.
    b = BaseRecord();
    SetWord(b, Slot(3) + 8, 6);
    FBrenikTag array;
    ASSERT_TRUE(Load(array, b));
    EXPECT_EQ(Ints(array, kRawh), std::vector<int>{1});
}

TEST(FBrenikTagTest, SizeAndVersionFaultsThrowAndLeaveTheRecordEmpty)
{
    const struct
    {
        const char* name;
        int sizeDelta;
        bool spoilVersion;
        const char* message;
    } cases[] = {
        {"four bytes short", -4, false, "BrenikTag SetBuffer() header size mismatch"},
        {"four bytes long", 4, false, "BrenikTag SetBuffer() header size mismatch"},
        {"unknown version", 0, true, "BrenikTag SetBuffer() Unknown version"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes b = BaseRecord();
        b.resize(b.size() + 4);
        if (c.spoilVersion)
            b[0] = '2';
        const int size = static_cast<int>(b.size()) - 4 + c.sizeDelta;
        FBrenikTag tag;
        ASSERT_TRUE(tag.SetTag(kIssd, 1));
        try
        {
            tag.SetBuffer(reinterpret_cast<char*>(b.data()), size, false);
            ADD_FAILURE() << "no exception";
        }
        catch (const FExceptionBrenikTag&)
        {
            ADD_FAILURE() << "a plain FException is expected";
        }
        catch (const FException& e)
        {
            EXPECT_STREQ(e.Why(), c.message);
            EXPECT_STREQ(e.What(), "Brenik exception");
        }
        EXPECT_FALSE(tag.TagExists(kIssd));
        EXPECT_FALSE(tag.TagExists(kLens));
        EXPECT_THROW(FBrenikTag(reinterpret_cast<char*>(b.data()), size), FException);
    }
    FBrenikTag tag;
    EXPECT_FALSE(tag.SetBuffer(nullptr, 68, false));
}

TEST(FBrenikTagTest, JammedStringsSplitBack)
{
    FString list[3];
    list[0] = "a";
    list[1] = "b";
    list[2] = "c";
    const FString jammed = FBrenikTag::StringJam(3, list);
    EXPECT_STREQ(jammed, "a\x8b"
                         "b\x8b"
                         "c");
    EXPECT_EQ(jammed.GetLength(), 5);
    EXPECT_STREQ(FBrenikTag::StringJam(0, list), "");
    EXPECT_STREQ(FBrenikTag::StringJam(1, list), "a");

    const struct
    {
        const char* text;
        int max;
        std::vector<const char*> pieces;
    } cases[] = {
        {"a\x8b"
         "b\x8b"
         "c",
         2, {"a", "b"}},
        {"a\x8b"
         "b\x8b"
         "c",
         9, {"a", "b", "c"}},
        {"\x8b\x8bkey\x8b\x8bvalue\x8b", 9, {"key", "value"}},
        {"", 3, {}},
        {"\x8b", 3, {}},
        {"one", 1, {"one"}},
    };
    for (const auto& c : cases)
    {
        FString out[10];
        for (FString& s : out)
            s = "untouched";
        const int n = FBrenikTag::StringUnJam(c.text, out, c.max);
        ASSERT_EQ(n, static_cast<int>(c.pieces.size())) << c.text;
        for (int i = 0; i < n; ++i)
            EXPECT_STREQ(out[i], c.pieces[i]);
        EXPECT_STREQ(out[n], "untouched");
    }
    FString out[1];
    EXPECT_EQ(FBrenikTag::StringUnJam(nullptr, out, 1), 0);
}

TEST(FBrenikTagTest, TagTableHoldsTheAcceptedSignatures)
{
    std::set<BrenikSignature> seen;
    for (const BrenikTagInfo& row : TagInfo)
        seen.insert(row.signature);
    EXPECT_EQ(seen.size(), 193u);

    const struct
    {
        BrenikSignature signature;
        int type;
    } cases[] = {
        {kLens, kBrenikTagString},          {kFocl, kBrenikTagDouble},
        {kIssd, kBrenikTagInt},             {MakeBrenikSignature("exsu"), kBrenikTagInt},
        {MakeBrenikSignature("nptx"), kBrenikTagInt}, {MakeBrenikSignature("ndat"), kBrenikTagString},
        {kRawh, kBrenikTagIntArray},        {MakeBrenikSignature("ffsp"), kBrenikTagDouble},
        {kDish + 0, kBrenikTagIntArray},    {kDish + 1, kBrenikTagInt},
        {kDish + 4, kBrenikTagDouble},      {kDish + 5, kBrenikTagDoubleArray},
        {kDish + 66, kBrenikTagString},     {kDish + 67, kBrenikTagDoubleArray},
        {kDish + 138, kBrenikTagString},    {kDish + 145, kBrenikTagDoubleArray},
        {kDish + 150, kBrenikTagInt},       {kDish + 159, kBrenikTagDoubleArray},
        {kDish + 160, kBrenikTagUnknown},   {kDish - 1, kBrenikTagUnknown},
        {MakeBrenikSignature("abcd"), kBrenikTagUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrenikSignatureType(c.signature), c.type) << std::hex << c.signature;
    EXPECT_EQ(MakeBrenikSignature("lens"), 0x6C656E73u);
}

} // namespace
