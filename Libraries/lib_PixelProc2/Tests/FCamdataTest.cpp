// The calibration block parser: blocks of every kind in both byte orders,
// the texts of its refusals, the block-level faults that drop a section, and
// the malformed corpus of the test builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FCamdata.h"
#include "FException.h"
#include "FPropList.h"
#include "FPropPair.h"
#include "Support/CamdataBuilder.h"
#include "Support/FileTestSupport.h"

namespace
{
using lvtest::CamdataBuilder;
using lvtest::CamElem;
using lvtest::CamOrder;
using Bytes = std::vector<uint8_t>;

// Supplies the readable half of test names: the parameterised suites append "little" or "big", so
// a failing case shows its byte order.
const char* OrderName(CamOrder order)
{
    return order == CamOrder::Little ? "little" : "big";
}

// A calibration file with a block of every kind in two sections.
CamdataBuilder EveryKind()
{
    // Nine blocks in all: four in the first section and five after NewSection(). ExpectEveryKind
    // counts on that total and on these exact values, so a change here has to be repeated there.
    CamdataBuilder b;
    b.Props("Props", {{"Model", "KR24"}, {"Serial", "0042"}, {"Empty", ""}});
    b.Text("Notes", "linear below 4000");
    b.Binary("Blob", {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
    // Signed values and both ends of the 16-bit range show up a missing sign or a wrong element
    // width after swapping: -2 has to come back as -2, not as 65534.
    b.Matrix("LinLUTs", CamElem::Int16, {3, 4}, {0, 1, -2, 3, 100, -101, 102, -103, 32767, -32768, 5, 6});
    b.NewSection();
    b.Matrix("Int32", CamElem::Int32, {2}, {-70000, 2147483647});
    b.Matrix("UInt32", CamElem::UInt32, {3}, {0, 1, 4294967295.0});
    b.Matrix("Float", CamElem::Float32, {3, 3}, {1, 0.5, -0.25, 0, 1, 0, 0, 0, 1});
    b.Matrix("Bytes", CamElem::UInt8, {5}, {0, 1, 127, 128, 255});
    b.Matrix("UInt16", CamElem::UInt16, {2}, {65535, 1});
    return b;
}

// Copies the matrix's elements out as T without checking the stored type. The caller has to name
// the T that matches the block, as int16_t for CamElem::Int16, and pass a matrix that was found,
// because the pointer is dereferenced at once.
template <class T>
std::vector<T> Elements(const FCamMatrix* matrix)
{
    const T* data = static_cast<const T*>(matrix->GetData());
    return std::vector<T>(data, data + matrix->GetNumElements());
}

// Follows the list's links from its head and keeps their order, so a comparison with the result
// also checks the order in which the properties were added.
std::vector<std::pair<std::string, std::string>> Pairs(const FPropList& list)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (FPropPair* p = list.m_pPropPairs; p != nullptr; p = p->m_pNextPair)
        pairs.emplace_back(p->m_Key.GetASCIIString(), p->m_Value.GetASCIIString());
    return pairs;
}

// Collects names in a set, so neither the order of the index nor a repeated name shows. Entries
// without a name are skipped, which is why tests that need the number of blocks ask
// GetBlockCount() itself.
std::set<std::string> Names(const FCamdata& camdata)
{
    std::set<std::string> names;
    for (unsigned i = 0; i < camdata.GetBlockCount(); ++i)
        if (const char* name = camdata.GetBlockName(i))
            names.insert(name);
    return names;
}

// Shared by all tests that parse EveryKind(). A failed ASSERT leaves just this helper, and the
// calling test runs on with the failure recorded.
void ExpectEveryKind(const FCamdata& camdata)
{
    EXPECT_EQ(camdata.GetBlockCount(), 9u);

    // The look-ups here spell the names in another case than the builder did ("props" for "Props",
    // "NOTES" for "Notes", "linluts" for "LinLUTs"), so they hold only while names are matched
    // without regard to case.
    FPropList list(nullptr, "cam");
    ASSERT_TRUE(camdata.ReadPropList("props", &list));
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(Pairs(list), (std::vector<P>{{"Model", "KR24"}, {"Serial", "0042"}, {"Empty", ""}}));

    // Starts at a value no block has, so that a look-up which leaves the length unwritten fails
    // the comparison below.
    unsigned length = 99;
    const char* text = camdata.FindTextBlock("NOTES", length);
    ASSERT_NE(text, nullptr);
    // The string is built from pointer and length, so the test does not rely on a terminating zero
    // after the text.
    EXPECT_EQ(std::string(text, length), "linear below 4000");

    const unsigned lutSizes[] = {3, 4};
    const FCamMatrix* lut = camdata.FindMatrix("linluts", FCamMatrix::kInt16, 2, lutSizes);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(Elements<int16_t>(lut), (std::vector<int16_t>{0, 1, -2, 3, 100, -101, 102, -103, 32767, -32768, 5, 6}));
    EXPECT_EQ(Elements<int32_t>(camdata.FindMatrix("Int32")), (std::vector<int32_t>{-70000, 2147483647}));
    EXPECT_EQ(Elements<uint32_t>(camdata.FindMatrix("UInt32")), (std::vector<uint32_t>{0, 1, 4294967295u}));
    EXPECT_EQ(Elements<float>(camdata.FindMatrix("Float")),
              (std::vector<float>{1, 0.5f, -0.25f, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(Elements<uint8_t>(camdata.FindMatrix("Bytes")), (std::vector<uint8_t>{0, 1, 127, 128, 255}));
    EXPECT_EQ(Elements<uint16_t>(camdata.FindMatrix("UInt16")), (std::vector<uint16_t>{65535, 1}));
    EXPECT_EQ(camdata.FindMatrix("Float")->GetDimSizes(), (std::vector<uint32_t>{3, 3}));

    // Each kind answers only its own look-up.
    EXPECT_EQ(camdata.FindMatrix("Blob"), nullptr);
    EXPECT_EQ(camdata.FindTextBlock("Blob", length), nullptr);
    // Still 17 from "linear below 4000" before the failed look-up, so the zero proves that a miss
    // resets the caller's length.
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(camdata.ReadPropList("Notes", &list));
    EXPECT_EQ(camdata.FindTextBlock("Props", length), nullptr);
    EXPECT_EQ(camdata.FindMatrix("Missing"), nullptr);
    EXPECT_EQ(camdata.FindMatrix(nullptr), nullptr);
}

class FCamdataOrderTest : public ::testing::TestWithParam<CamOrder>
{
};

TEST_P(FCamdataOrderTest, ParsesEveryKindOfBlock)
{
    // The vector is not const, so data() gives a writable pointer. A big-endian buffer needs that,
    // since parsing swaps it in place.
    Bytes bytes = EveryKind().BuildFile(GetParam());
    FCamdata camdata(bytes.data(), bytes.size());
    EXPECT_EQ(camdata.WasReversed(), GetParam() == CamOrder::Big);
    ExpectEveryKind(camdata);
}

TEST_P(FCamdataOrderTest, BareBlockListParsesLikeAFile)
{
    // The same blocks without file header or sections. The parser has to recognise the byte order
    // from the list itself, and the blocks of both sections are expected to be found as before.
    Bytes bytes = EveryKind().BuildBlockList(GetParam());
    FCamdata camdata(bytes.data(), bytes.size());
    ExpectEveryKind(camdata);
}

TEST_P(FCamdataOrderTest, ParsedBufferIsNativeAndAnotherParseWritesNothing)
{
    // The little-endian build is the reference: once parsed, a buffer of either order has to equal
    // it byte for byte.
    const Bytes native = EveryKind().BuildFile(CamOrder::Little);
    Bytes bytes = EveryKind().BuildFile(GetParam());
    if (GetParam() == CamOrder::Big)
    {
        EXPECT_EQ(bytes[0], 'b');
    }  // the file signature reversed: b, M, C, F
    {
        // The parser is used for its effect on the buffer alone, and its scope ends before the
        // bytes are compared.
        FCamdata first(bytes.data(), bytes.size());
    }
    // Every word, text length and element is in native order now.
    EXPECT_EQ(bytes, native);
    // Taken after the first parse, so the last comparison isolates what the second parse writes,
    // which has to be nothing.
    const Bytes before = bytes;
    FCamdata second(bytes.data(), bytes.size());
    EXPECT_FALSE(second.WasReversed());
    ExpectEveryKind(second);
    EXPECT_EQ(bytes, before);
}

TEST_P(FCamdataOrderTest, ReadOnlyBufferParsesOnlyWhenNative)
{
    const Bytes bytes = EveryKind().BuildFile(GetParam());
    // The pointer to const decides the behaviour under test: through it the parser may read but
    // not swap, so little-endian data parses and big-endian data is refused.
    const uint8_t* shared = bytes.data();
    if (GetParam() == CamOrder::Little)
    {
        FCamdata camdata(shared, bytes.size());
        ExpectEveryKind(camdata);
        return;
    }
    try
    {
        FCamdata camdata(shared, bytes.size());
        ADD_FAILURE() << "a reversed shared buffer was parsed";
    }
    catch (const FException& e)
    {
        EXPECT_STREQ(e.Why(), "FCamdata: CAMb data in the reversed byte order cannot be parsed in place.\n");
    }
    // The refusal has to come before the first write, so the bytes still equal a fresh big-endian
    // build.
    EXPECT_EQ(bytes, EveryKind().BuildFile(CamOrder::Big));
}

TEST_P(FCamdataOrderTest, NormalizeByteOrderTurnsOnlyReversedBuffersNative)
{
    Bytes bytes = EveryKind().BuildFile(GetParam());
    const Bytes before = bytes;
    // The return value tells whether the buffer was reversed: true for the big-endian build, false
    // for the little-endian one, which is left as it was.
    EXPECT_EQ(FCamdata::NormalizeByteOrder(bytes.data(), bytes.size()), GetParam() == CamOrder::Big);
    EXPECT_EQ(bytes, EveryKind().BuildFile(CamOrder::Little));
    if (GetParam() == CamOrder::Little)
    {
        EXPECT_EQ(bytes, before);
    }

    // A bare block list goes through the same conversion, although it has no file header to show
    // its order.
    Bytes list = EveryKind().BuildBlockList(GetParam());
    FCamdata::NormalizeByteOrder(list.data(), list.size());
    EXPECT_EQ(list, EveryKind().BuildBlockList(CamOrder::Little));
}

TEST_P(FCamdataOrderTest, SixtyFourBitMatrixIsKeptNativeAndRefusedReversed)
{
    CamdataBuilder b;
    // MatrixBits takes whole 64-bit patterns. The first one spans bits 56 down to 3, which is 54
    // significant bits, one more than a double can hold, so it could not be passed exactly as a
    // double.
    b.MatrixBits("Wide", CamElem::Bits64, {2}, {0x0102030405060708ull, 42});
    Bytes bytes = b.BuildFile(GetParam());
    if (GetParam() == CamOrder::Little)
    {
        FCamdata camdata(bytes.data(), bytes.size());
        // The dimension count has to be 1 here, while the null pointer leaves the sizes themselves
        // unchecked.
        const FCamMatrix* wide = camdata.FindMatrix("Wide", FCamMatrix::k64Bit, 1, nullptr);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(Elements<uint64_t>(wide), (std::vector<uint64_t>{0x0102030405060708ull, 42}));
        return;
    }
    try
    {
        FCamdata camdata(bytes.data(), bytes.size());
        ADD_FAILURE() << "a reversed 64-bit matrix was accepted";
    }
    catch (const FException& e)
    {
        const std::string why = e.Why();
        // The text carries a source line number between its start and its tail. Comparing the two
        // ends keeps the test valid when the implementation's lines move.
        EXPECT_EQ(why.rfind("FCamdataImpl.cpp Line ", 0), 0u) << why;
        const std::string tail = ": Don't know how to endian swap 64 bit types.";
        EXPECT_EQ(why.substr(why.size() - tail.size()), tail) << why;
    }
}

TEST_P(FCamdataOrderTest, BlockOfSize12EndsItsListAndKeepsTheBlocksBefore)
{
    CamdataBuilder b;
    b.Text("First", "kept");
    b.Matrix("Second", CamElem::Int32, {1}, {7});
    // Overrides the size stored for this block alone. It ends the first section's list, so
    // "Ignored" is not reached, while "Other" is found because the next section has a list of its
    // own.
    b.Text("Short", "x").knobs.size = 12;
    b.Text("Ignored", "after the short block");
    b.NewSection();
    b.Text("Other", "next section");
    Bytes bytes = b.BuildFile(GetParam());
    lvtest::DebugCapture debug;
    FCamdata camdata(bytes.data(), bytes.size());
    EXPECT_EQ(Names(camdata), (std::set<std::string>{"First", "Second", "Other"}));
    // Blocks are first counted and then parsed, and each pass meets the short block once. One line
    // from each shows that both passes stop at the same place and do not go on behind it.
    EXPECT_EQ(debug.LinesStartingWith("FCamdataImpl::CountBlocks found block with invalid size.\n").size(), 1u);
    EXPECT_EQ(debug.LinesStartingWith("FCamdataImpl::ParseBlocks found block with invalid size.\n").size(), 1u);
}

TEST(FCamdataTest, ReversedListEndedByItsFirstBlockIsNativeAfterOneParse)
{
    // The first block's size reaches beyond the list: no block, and the
    // block's head is turned native, so that the buffer reads as native
    // from then on and no later parse writes to it.
    CamdataBuilder b;
    // The list holds two short texts, far fewer than 65536 bytes, so this size cannot fit and the
    // walk ends before any block is indexed.
    b.Text("First", "too long").knobs.size = 65536;
    b.Text("Second", "never reached");
    Bytes bytes = b.BuildBlockList(CamOrder::Big);
    {
        FCamdata first(bytes.data(), bytes.size());
        EXPECT_TRUE(first.WasReversed());
        EXPECT_EQ(first.GetBlockCount(), 0u);
    }
    // The snapshot is taken after the first parse has turned the head, so the final comparison
    // covers the second parse only.
    const Bytes parsed = bytes;
    FCamdata second(bytes.data(), bytes.size());
    EXPECT_FALSE(second.WasReversed());
    EXPECT_EQ(second.GetBlockCount(), 0u);
    EXPECT_EQ(bytes, parsed);
}

TEST_P(FCamdataOrderTest, FirstBlockOfANameWins)
{
    CamdataBuilder b;
    // The text takes the name "twice" for every kind of look-up. FindMatrix finds that block
    // first, sees that it is no matrix and returns null, even though a matching matrix of the same
    // name follows.
    b.Text("Twice", "a text");
    b.Matrix("TWICE", CamElem::Int32, {1}, {5});
    b.Matrix("Matrix", CamElem::Int32, {1}, {1});
    b.Matrix("matrix", CamElem::Int32, {1}, {2});
    Bytes bytes = b.BuildFile(GetParam());
    FCamdata camdata(bytes.data(), bytes.size());
    EXPECT_EQ(camdata.FindMatrix("twice"), nullptr);
    EXPECT_EQ(camdata.FindMatrix("twice", FCamMatrix::kInt32, 0, nullptr), nullptr);
    // Two matrices whose names differ only in case count as one name, and the value 1 shows that
    // the earlier one answers.
    EXPECT_EQ(Elements<int32_t>(camdata.FindMatrix("MATRIX")), (std::vector<int32_t>{1}));
}

TEST_P(FCamdataOrderTest, UnknownBlockKindsAndVersionsAreIndexedButNotRead)
{
    CamdataBuilder b;
    // A block of unknown version or kind still has a usable name and size, so the walk can step
    // over it and reach "Plain". It is listed by name, but its content is not handed out.
    b.Text("Future", "a text of version 2").version = 2;
    CamdataBuilder::Block& other = b.Binary("Strange", {1, 2, 3});
    other.kind = "CMbX";
    b.Text("Plain", "readable");
    Bytes bytes = b.BuildFile(GetParam());
    FCamdata camdata(bytes.data(), bytes.size());
    EXPECT_EQ(Names(camdata), (std::set<std::string>{"Future", "Strange", "Plain"}));
    unsigned length = 0;
    EXPECT_EQ(camdata.FindTextBlock("Future", length), nullptr);
    EXPECT_NE(camdata.FindTextBlock("Plain", length), nullptr);
    // Eight characters of "readable". The look-up of "Future" just before must not leave its own
    // length behind.
    EXPECT_EQ(length, 8u);
}

INSTANTIATE_TEST_SUITE_P(Orders, FCamdataOrderTest, ::testing::Values(CamOrder::Little, CamOrder::Big),
                         [](const auto& info) { return std::string(OrderName(info.param)); });

TEST(FCamdataTest, MatrixLookUpChecksTypeCountAndSizes)
{
    CamdataBuilder b;
    b.Matrix("M34", CamElem::Float32, {3, 4}, std::vector<double>(12, 1.0));
    b.Matrix("M33i", CamElem::Int16, {3, 3}, std::vector<double>(9, 1.0));
    b.Matrix("V3", CamElem::Float32, {3}, {1, 2, 3});
    Bytes bytes = b.BuildFile(CamOrder::Little);
    FCamdata camdata(bytes.data(), bytes.size());

    const unsigned s33[] = {3, 3};
    const unsigned s34[] = {3, 4};
    // Each refusal changes one condition: here the second size is 3 instead of 4, on the next line
    // the sizes fit but the element type does not.
    EXPECT_EQ(camdata.FindMatrix("M34", FCamMatrix::kFloat32, 2, s33), nullptr);
    EXPECT_EQ(camdata.FindMatrix("M33i", FCamMatrix::kFloat32, 2, s33), nullptr);
    EXPECT_NE(camdata.FindMatrix("M34", FCamMatrix::kFloat32, 2, s34), nullptr);
    // A dimension count of 0 accepts a matrix of any count, whereas 1 is compared with the
    // matrix's 2 and refused.
    EXPECT_NE(camdata.FindMatrix("M34", FCamMatrix::kFloat32, 0, nullptr), nullptr);
    EXPECT_EQ(camdata.FindMatrix("M34", FCamMatrix::kFloat32, 1, nullptr), nullptr);
    // Only the matrix's own count of sizes is compared.
    const unsigned s3x[] = {3, 99};
    EXPECT_NE(camdata.FindMatrix("V3", FCamMatrix::kFloat32, 0, s3x), nullptr);
    EXPECT_EQ(camdata.FindMatrix(nullptr, FCamMatrix::kFloat32, 0, nullptr), nullptr);
}

TEST(FCamdataTest, ReadPropListRefusesNullArguments)
{
    CamdataBuilder b;
    b.Props("Props", {{"a", "b"}});
    Bytes bytes = b.BuildFile(CamOrder::Little);
    FCamdata camdata(bytes.data(), bytes.size());
    FPropList list(nullptr, "x");
    EXPECT_FALSE(camdata.ReadPropList(nullptr, &list));
    EXPECT_FALSE(camdata.ReadPropList("Props", nullptr));
    EXPECT_FALSE(camdata.ReadPropList("Missing", &list));
    // None of the three refused calls may have added a pair, so the list is still empty at the
    // end.
    EXPECT_EQ(list.m_pPropPairs, nullptr);
}

// --- refusals ------------------------------------------------------------------

struct RefusalCase
{
    const char* name;
    Bytes bytes;
    // Kept apart from bytes.size() so that a case can pair a null pointer with a size of 16, or
    // eight real bytes with a size of 0. The parser has to refuse both.
    std::size_t size;  // of the buffer handed over
    const char* message;
};

class FCamdataRefusalTest : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(FCamdataRefusalTest, ThrowsItsText)
{
    // A copy, because the parameter is const and the writable constructor is the one under test.
    RefusalCase c = GetParam();
    try
    {
        // data() of an empty vector need not be null, so the null pointer is passed explicitly.
        FCamdata camdata(c.bytes.empty() ? nullptr : c.bytes.data(), c.size);
        ADD_FAILURE() << "accepted";
    }
    catch (const FException& e)
    {
        EXPECT_STREQ(e.Why(), c.message);
    }
}

// Sets the whole 32-bit version word. The cases use 3u << 16, a 3 in the upper half, and plain 2,
// which leaves the upper half zero. Both have to be refused.
Bytes WithVersion(uint32_t word)
{
    CamdataBuilder b;
    b.Text("T", "t");
    b.File().versionWord = word;
    return b.BuildFile(CamOrder::Little);
}

// Cuts a big-endian file short. With 27 bytes the signature is still complete but the header is
// one byte short of its 28, so the header check has to refuse it.
Bytes Truncated(std::size_t size)
{
    CamdataBuilder b;
    b.Text("T", "t");
    Bytes bytes = b.BuildFile(CamOrder::Big);
    bytes.resize(size);
    return bytes;
}

std::vector<RefusalCase> Refusals()
{
    // Eight bytes, so the buffer passes the length check that stops "ThreeBytes" and is refused
    // for its signature.
    const Bytes unknown = {'X', 'Y', 'Z', 'W', 0, 0, 0, 0};
    return {
        {"Null", {}, 16, "FCamdata: initialized with NULL pointer or empty buffer."},
        {"Empty", Bytes(8, 0), 0, "FCamdata: initialized with NULL pointer or empty buffer."},
        {"ThreeBytes", Bytes{'F', 'C', 'M'}, 3, "FCamdata: insufficient data for CAMb data.\n"},
        {"UnknownSignature", unknown, unknown.size(), "FCamdata: cam data is not CAMb file or CAMb data blocks."},
        {"Version3", WithVersion(3u << 16), WithVersion(3u << 16).size(), "FCamdata: Incompatible version.\n"},
        {"VersionInLowHalf", WithVersion(2), WithVersion(2).size(), "FCamdata: Incompatible version.\n"},
        {"Header27Bytes", Truncated(27), 27, "FCamdata: Insufficient data for header.\n"},
    };
}

INSTANTIATE_TEST_SUITE_P(Refusals, FCamdataRefusalTest, ::testing::ValuesIn(Refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FCamdataTest, RefusesBuffersAbove64MiB)
{
    CamdataBuilder b;
    b.Text("T", "t");
    Bytes bytes = b.BuildBlockList(CamOrder::Little);
    // One byte above the limit, filled up with zeros. The same buffer then serves for the accepted
    // case, where only the size handed over is one smaller.
    bytes.resize(FCamdata::kMaxBufferSize + 1, 0);
    EXPECT_THROW(FCamdata(bytes.data(), bytes.size()), FException);
    EXPECT_THROW(FCamdata::NormalizeByteOrder(bytes.data(), bytes.size()), FException);
    // At the limit the trailing zeros end the list.
    FCamdata camdata(bytes.data(), FCamdata::kMaxBufferSize);
    EXPECT_EQ(Names(camdata), std::set<std::string>{"T"});
}

TEST(FCamdataTest, EmptyCamfileHasNoEntries)
{
    CamdataBuilder b;  // one section without blocks
    for (CamOrder order : {CamOrder::Little, CamOrder::Big})
    {
        Bytes bytes = b.BuildFile(order);
        // Created before the parser, because the message is written while the constructor runs.
        lvtest::DebugCapture debug;
        FCamdata camdata(bytes.data(), bytes.size());
        EXPECT_EQ(debug.LinesStartingWith("FCamdata: Parsed an empty camfile.\n").size(), 1u);
        EXPECT_EQ(camdata.GetBlockCount(), 0u);
        unsigned length = 5;
        EXPECT_EQ(camdata.FindTextBlock("T", length), nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(camdata.FindMatrix("T"), nullptr);
        FPropList list(nullptr, "x");
        EXPECT_FALSE(camdata.ReadPropList("T", &list));
    }
    // A header whose first section starts at the end holds no section.
    Bytes header = b.BuildFile(CamOrder::Little);
    header.resize(28);
    // Byte 8 is the low byte of the little-endian word that says where the first section starts.
    // Setting it to 28, the length of the shortened buffer, leaves no room for a section.
    header[8] = 28;
    lvtest::DebugCapture debug;
    FCamdata camdata(header.data(), header.size());
    EXPECT_EQ(camdata.GetBlockCount(), 0u);
    EXPECT_EQ(debug.LinesStartingWith("FCamdata: Parsed an empty camfile.\n").size(), 1u);
}

TEST(FCamdataTest, FailedBlocksWriteTheirConsoleLines)
{
    struct Case
    {
        const char* name;
        // Adds one block and spoils one of its fields. The lambdas below capture nothing, which
        // lets them convert to this plain function pointer.
        void (*add)(CamdataBuilder&);
        // Compared with the whole of standard output, so an empty string demands silence there.
        // The debug text is only searched for, and a null pointer skips that check.
        const char* console;
        const char* debug;
    };
    const Case cases[] = {
        {"props", [](CamdataBuilder& b) { b.Props("P", {{"k", "v"}}).knobs.versionWord = 2u << 16; },
         "CAMB: Error parsing property list.\r", nullptr},
        {"matrix", [](CamdataBuilder& b) { b.Matrix("M", CamElem::Int32, {1}, {1}).knobs.versionWord = 1u << 16; },
         "FCamdataImpl::ParseBlocks: Error parsing matrix.\r", nullptr},
        {"type", [](CamdataBuilder& b) { b.Matrix("M", CamElem::Int32, {1}, {1}).knobs.elementType = 7; },
         "FCamdataImpl::ParseBlocks: Error parsing matrix.\r", ": Found CAMb matrix of unrecognized type.\n"},
        {"text", [](CamdataBuilder& b) { b.Text("T", "t").knobs.length = 999; }, "",
         "FCamdataImpl::ParseBlocks found block with invalid size.\n"},
    };
    for (const Case& c : cases)
    {
        CamdataBuilder b;
        c.add(b);
        Bytes bytes = b.BuildFile(CamOrder::Little);
        lvtest::DebugCapture debug;
        ::testing::internal::CaptureStdout();
        FCamdata camdata(bytes.data(), bytes.size());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console) << c.name;
        // The damaged block is the only one in the file, so an empty set shows that a failed block
        // is not indexed, not even by name.
        EXPECT_EQ(Names(camdata), std::set<std::string>{}) << c.name;
        if (c.debug != nullptr)
        {
            const std::string text = debug.Text();
            EXPECT_NE(text.find(c.debug), std::string::npos) << c.name << ": " << text;
            if (std::string(c.name) == "type")
            {
                // Of these messages, only the unrecognised type is checked for a source position
                // in front. Its line number is left open.
                EXPECT_EQ(text.rfind("FCamdataImpl.cpp Line ", 0), 0u) << text;
            }
        }
    }
}

// --- the malformed corpus ------------------------------------------------------

struct CorpusParam
{
    CamOrder order;
    // Position in Corpus(order). The test and the name generator both fetch the case through it,
    // so the order of a corpus must not change while the program runs.
    std::size_t index;
};

// Built once per byte order: the parameters and their names are made when the
// test program starts, which CTest does once for every test it runs.
const std::vector<lvtest::CamdataMalformedCase>& Corpus(CamOrder order)
{
    // Both corpora are built during the first call, whichever order it asks for. Later calls
    // return references to the same vectors, which stay valid until the program ends.
    static const std::vector<lvtest::CamdataMalformedCase> little = lvtest::CamdataMalformedCorpus(CamOrder::Little);
    static const std::vector<lvtest::CamdataMalformedCase> big = lvtest::CamdataMalformedCorpus(CamOrder::Big);
    return order == CamOrder::Little ? little : big;
}

std::vector<CorpusParam> CorpusParams()
{
    std::vector<CorpusParam> params;
    for (CamOrder order : {CamOrder::Little, CamOrder::Big})
        for (std::size_t i = 0; i < Corpus(order).size(); ++i)
            params.push_back({order, i});
    return params;
}

class FCamdataMalformedTest : public ::testing::TestWithParam<CorpusParam>
{
};

TEST_P(FCamdataMalformedTest, ThrowsOrDropsTheBrokenSection)
{
    const lvtest::CamdataMalformedCase& c = Corpus(GetParam().order).at(GetParam().index);
    SCOPED_TRACE(c.name);
    // Cases named "bare-..." have no sections around the fault, so there are no neighbours to look
    // up and no names expected by default.
    const bool bare = c.name.rfind("bare-", 0) == 0;
    // The parser may rewrite its buffer, while the corpus is shared by all tests. Each test
    // therefore works on its own copy and keeps a second one for comparison.
    Bytes bytes = c.bytes;
    const Bytes stored = bytes;

    lvtest::DebugCapture debug;
    ::testing::internal::CaptureStdout();
    // Filled inside the try block, as the parser does not live beyond it, and compared once the
    // outcome is known.
    std::set<std::string> names;
    bool threw = false;
    try
    {
        FCamdata camdata(bytes.data(), bytes.size());
        names = Names(camdata);
        if (!bare)
        {
            // The sections around the broken one are whole.
            const FCamMatrix* before = camdata.FindMatrix("BeforeMatrix", FCamMatrix::kFloat32, 1, nullptr);
            ASSERT_NE(before, nullptr);
            EXPECT_EQ(Elements<float>(before), (std::vector<float>{1, 2, 3}));
            FPropList list(nullptr, "after");
            EXPECT_TRUE(camdata.ReadPropList("After", &list));
        }
    }
    catch (const FException&)
    {
        threw = true;
    }
    ::testing::internal::GetCapturedStdout();

    using Outcome = lvtest::CamdataMalformedCase::Outcome;
    // Fatal, because the checks below make sense only if the parser accepted or refused as the
    // case demands. After an expected refusal the buffer's content is not examined.
    ASSERT_EQ(threw, c.outcome == Outcome::kThrows);
    if (threw)
        return;
    std::set<std::string> expected = bare ? std::set<std::string>{} : std::set<std::string>{"Before", "BeforeMatrix", "After"};
    // When a fault merely ends the list, the block "Same" ahead of it stays. In the other accepted
    // cases the whole section is dropped and "Same" goes with it.
    if (c.outcome == Outcome::kListEnds)
        expected.insert("Same");
    EXPECT_EQ(names, expected);

    if (GetParam().order == CamOrder::Little)
    {
        EXPECT_EQ(bytes, stored);  // a native buffer is only read
    }
    else
    {
        // The rewritten buffer parses the same again, writing nothing more.
        const Bytes rewritten = bytes;
        FCamdata again(bytes.data(), bytes.size());
        EXPECT_EQ(Names(again), expected);
        EXPECT_EQ(bytes, rewritten);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FCamdataMalformedTest, ::testing::ValuesIn(CorpusParams()), [](const auto& info) {
    std::string name = std::string(OrderName(info.param.order)) + "_" +
                       Corpus(info.param.order).at(info.param.index).name;
    // Test names may hold only letters, digits and underscores, so a case such as "bare-x" becomes
    // "little_bare_x". The corpus keeps its hyphens, on which the prefix check in the test
    // depends.
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});
} // namespace
