// The typed getters of calibration values: each shape found, each default
// when absent or mis-shaped, and the tables over the calibration buffer.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "CambUtils.h"
#include "CamdataKeyTypes.h"
#include "FCamdata.h"
#include "Support/CamdataBuilder.h"

namespace
{
using namespace FPixelProc2;
using lvtest::CamdataBuilder;
using lvtest::CamElem;
using lvtest::CamOrder;

// A parsed calibration file that keeps its buffer.
class Calibration
{
public:
    // Serialises the builder's blocks in the given byte order and parses them from the buffer held
    // here. The FCamdata is given the address of m_Bytes' storage, and pointers taken from it by
    // the tests lead into that storage, so a Calibration has to live as long as anything borrowed
    // from it.
    explicit Calibration(const CamdataBuilder& builder, CamOrder order = CamOrder::Big)
        : m_Bytes(builder.BuildFile(order)), m_Camdata(m_Bytes.data(), m_Bytes.size())
    {
    }
    const FCamdata* operator->() const { return &m_Camdata; }
    const FCamdata* get() const { return &m_Camdata; }

private:
    // Must stay declared before m_Camdata: members are initialised in declaration order, and the
    // parser's constructor reads this vector's data and size. Destruction runs the other way
    // round, so the buffer outlives the parser.
    std::vector<uint8_t> m_Bytes;
    FCamdata m_Camdata;
};

// One set of blocks shared by the tests below. Many serve twice, as the right shape for one getter
// and as a near miss for another, so changing a type or a dimension here can turn a refusal
// elsewhere into a success.
CamdataBuilder Values()
{
    CamdataBuilder b;
    b.Text("Notes", "calibrated");
    b.Scalar("U16", CamElem::UInt16, 65535);
    // Above INT_MAX, so a read through a signed type would give -294967296 instead.
    b.Scalar("U32", CamElem::UInt32, 4000000000.0);
    b.Scalar("I32", CamElem::Int32, -123456);
    // Same sixteen bits as the U16 block, so only the recorded element type can tell the two
    // apart.
    b.Scalar("I16", CamElem::Int16, -1);  // stored 0xFFFF
    b.Scalar("F", CamElem::Float32, 0.75);
    b.Matrix("Color", CamElem::Float32, {3}, {0.5, 1.0, 2.0});
    b.Matrix("Color1x3", CamElem::Float32, {1, 3}, {0.5, 1.0, 2.0});
    // 70000 does not fit 16 bits, so a narrowed read would be noticed.
    b.Matrix("ColorI32", CamElem::Int32, {3}, {-1, 70000, 3});
    b.Matrix("ColorI16", CamElem::Int16, {3}, {-2, 300, -32768});
    // The last two elements are the last column and row included in the area, not one past them.
    b.Matrix("Area", CamElem::Int32, {4}, {8, 2, 2291, 1535});
    // Adding one to these limits would overflow an int.
    b.Matrix("Wide", CamElem::Int32, {4}, {0, 0, INT_MAX, INT_MAX});
    b.Matrix("CamToXYZ", CamElem::Float32, {3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Each element is half its index, so a value read back tells which position it came from.
    std::vector<double> poly(27);
    for (int i = 0; i < 27; ++i)
        poly[i] = i * 0.5;
    b.Matrix("PostPoly", CamElem::Float32, {3, 9}, poly);
    // Counts up in storage order with the last dimension running fastest: element
    // [end][channel][term] holds 6 * end + 2 * channel + term + 1.
    b.Matrix("Drift", CamElem::Float32, {2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    b.Matrix("VecF", CamElem::Float32, {4}, {1.5, 2.5, 3.5, 4.5});
    b.Matrix("VecU32", CamElem::UInt32, {2}, {7, 4294967295.0});
    b.Matrix("VecU8", CamElem::UInt8, {3}, {1, 2, 255});
    // Each pixel is packed in 32 bits with the row from bit 20, the column from bit 8 and the
    // neighbours in the low byte. The first is row 300, column 1000, neighbours 24; the second has
    // only row 1 set. A double holds both words exactly.
    b.Matrix("Bad", CamElem::UInt32, {2}, {double((300u << 20) + (1000u << 8) + 24u), double(1u << 20)});
    return b;
}

TEST(CambUtilsTest, ScalarsAreReadFromTheirType)
{
    Calibration cam(Values());
    bool found = false;
    // The block is named "U16": the lookup ignores case.
    EXPECT_EQ(GetUint16FromCamfile("u16", cam.get(), &found), 65535);
    EXPECT_TRUE(found);
    EXPECT_EQ(GetUint16FromCamfile("U16", cam.get(), nullptr), 65535);
    EXPECT_EQ(GetUint32FromCamfile("U32", cam.get()), 4000000000u);
    EXPECT_EQ(GetInt32FromCamfile("I32", cam.get()), -123456);
    EXPECT_EQ(GetInt16FromCamfile("I16", cam.get(), 7), -1);
    EXPECT_EQ(GetFloatFromCamfile("F", cam.get()), 0.75f);
    EXPECT_EQ(GetFloatFromCamfile("F", cam.get(), 9.0f), 0.75f);
    unsigned length = 0;
    const char* text = GetTextFromCamfile("notes", cam.get(), length);
    ASSERT_NE(text, nullptr);
    // The text is taken by pointer and length, so the check does not rely on a terminating zero.
    EXPECT_EQ(std::string(text, length), "calibrated");
}

TEST(CambUtilsTest, ScalarsOfAnotherTypeOrMissingGiveTheirDefaults)
{
    Calibration cam(Values());
    // Starts true, and is set back to true before the next call, so that false proves the getter
    // wrote it.
    bool found = true;
    EXPECT_EQ(GetUint16FromCamfile("I16", cam.get(), &found), 0);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(GetUint16FromCamfile("Missing", cam.get(), &found), 0);
    EXPECT_FALSE(found);
    // Equal width is not enough: a signed block is not reinterpreted as unsigned, nor the reverse
    // on the next line.
    EXPECT_EQ(GetUint32FromCamfile("I32", cam.get()), 0u);
    EXPECT_EQ(GetInt32FromCamfile("U32", cam.get()), 0);
    EXPECT_EQ(GetInt16FromCamfile("U16", cam.get(), 7), 7);  // a uint16 block is no int16
    EXPECT_EQ(GetInt16FromCamfile("Missing", cam.get(), 7), 7);
    EXPECT_EQ(GetFloatFromCamfile("Color", cam.get(), 2.5f), 2.5f);  // three elements are no scalar
    EXPECT_EQ(GetFloatFromCamfile("Missing", cam.get()), 0.0f);
    // Non-zero beforehand, to show that a failed text lookup clears the length. The vector
    // getters, by contrast, leave their count alone.
    unsigned length = 9;
    EXPECT_EQ(GetTextFromCamfile("F", cam.get(), length), nullptr);
    EXPECT_EQ(length, 0u);
    // A null calibration is one without the key.
    EXPECT_EQ(GetInt16FromCamfile("I16", nullptr, 7), 7);
    EXPECT_EQ(GetTextFromCamfile("Notes", nullptr, length), nullptr);
}

TEST(CambUtilsTest, ColoursAndRectangles)
{
    Calibration cam(Values());
    EXPECT_EQ(GetFColorFloatFromCamfile("Color", cam.get()), (FColorFloat{0.5, 1.0, 2.0}));
    // A 1 x 3 block has another dimension count: no colour.
    const FColorFloat fallback{9, 8, 7};
    EXPECT_EQ(GetFColorFloatFromCamfile("Color1x3", cam.get(), fallback), fallback);
    EXPECT_EQ(GetFColorFloatFromCamfile("Color1x3", cam.get()), FColorFloat{});
    EXPECT_EQ(GetFColorInt32FromCamfile("ColorI32", cam.get()), (FColorInt{-1, 70000, 3}));
    EXPECT_EQ(GetFColorInt16FromCamfile("ColorI16", cam.get()), (FColorInt{-2, 300, -32768}));
    // A wider block is refused as a whole rather than cut down to 16 bits.
    EXPECT_EQ(GetFColorInt16FromCamfile("ColorI32", cam.get()), FColorInt{});
    EXPECT_EQ(GetFColorInt32FromCamfile("Missing", cam.get()), FColorInt{});

    // The inclusive corner 2291, 1535 becomes an exclusive one by adding one to each.
    EXPECT_EQ(GetRectFromCamfile("Area", cam.get()), (FRect{8, 2, 2292, 1536}));
    // At INT_MAX the added one is dropped, so the corner saturates instead of wrapping to a
    // negative number.
    EXPECT_EQ(GetRectFromCamfile("Wide", cam.get()), (FRect{0, 0, INT_MAX, INT_MAX}));
    EXPECT_EQ(GetRectFromCamfile("ColorI32", cam.get()), FRect{});
}

TEST(CambUtilsTest, MatricesPolynomialAndDrift)
{
    Calibration cam(Values());
    // Elements are stored row by row: [1][2] is index 1 * 3 + 2 = 5, which holds 6.
    const FColorMatrix m = GetColorMatrixFromCamfile("CamToXYZ", cam.get());
    EXPECT_EQ(m.m[0][0], 1.0);
    EXPECT_EQ(m.m[1][2], 6.0);
    EXPECT_EQ(m.m[2][1], 8.0);
    EXPECT_EQ(GetColorMatrixFromCamfile("PostPoly", cam.get()), FColorMatrix{});

    const FPostPolyMatrix poly = GetPostPolyFromCamfile("PostPoly", cam.get());
    EXPECT_EQ(poly.m_fCoef[0][0], 0.0f);
    EXPECT_EQ(poly.m_fCoef[1][FPostPolyMatrix::kRG], 6.0f);  // element 12
    // The last of the 27 elements, index 26, at half its index.
    EXPECT_EQ(poly.m_fCoef[2][FPostPolyMatrix::kBBB], 13.0f);
    const FPostPolyMatrix none = GetPostPolyFromCamfile("CamToXYZ", cam.get());
    for (const auto& row : none.m_fCoef)
        for (float c : row)
            EXPECT_EQ(c, 0.0f);

    // The outer dimension picks top or bottom, the middle one the channel, and the inner one slope
    // then offset. Top therefore takes the pairs (1, 2), (3, 4), (5, 6) for red, green and blue.
    const FDriftCorrection<FColorFloat> drift = GetDarkDriftFromCamfile("Drift", cam.get());
    EXPECT_EQ(drift.m_Top.m_Slope, (FColorFloat{1, 3, 5}));
    EXPECT_EQ(drift.m_Top.m_Offset, (FColorFloat{2, 4, 6}));
    EXPECT_EQ(drift.m_Bottom.m_Slope, (FColorFloat{7, 9, 11}));
    EXPECT_EQ(drift.m_Bottom.m_Offset, (FColorFloat{8, 10, 12}));
    const FDriftCorrection<FColorFloat> zero = GetDarkDriftFromCamfile("CamToXYZ", cam.get());
    EXPECT_EQ(zero.m_Bottom.m_Offset, FColorFloat{});
}

TEST(CambUtilsTest, VectorsPointIntoTheBufferAndKeepTheCountWhenMissing)
{
    Calibration cam(Values());
    unsigned count = 0;
    const float* f = GetVectorFloatFromCamfile("VecF", cam.get(), count);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(f[3], 4.5f);
    const uint32_t* u = GetVectorUINT32FromCamfile("VecU32", cam.get(), count);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(u[1], 4294967295u);
    const uint8_t* bytes = GetVectorUINT8FromCamfile("VecU8", cam.get(), count);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(bytes[2], 255);
    // The unsigned 32-bit words are viewed as packed FBadPixel entries, so the count is one per
    // word.
    const FBadPixel* bad = GetBadPixelPtrFromCamfile("Bad", cam.get(), count);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(bad[0].Row(), 300u);
    EXPECT_EQ(bad[0].Column(), 1000u);
    EXPECT_EQ(bad[0].Neighbours(), 24u);
    EXPECT_EQ(bad[1].Row(), 1u);

    // A marker value: none of the refused calls below may touch it, so a caller must test the
    // pointer and not the count.
    count = 42;
    EXPECT_EQ(GetVectorFloatFromCamfile("Missing", cam.get(), count), nullptr);
    EXPECT_EQ(GetVectorFloatFromCamfile("VecU32", cam.get(), count), nullptr);
    EXPECT_EQ(GetVectorUINT32FromCamfile("CamToXYZ", cam.get(), count), nullptr);
    EXPECT_EQ(GetVectorUINT8FromCamfile("VecF", cam.get(), count), nullptr);
    EXPECT_EQ(GetBadPixelPtrFromCamfile("VecF", cam.get(), count), nullptr);
    EXPECT_EQ(count, 42u);
}

TEST(CambUtilsTest, CLUTBorrowsThreeChannelsOfAPowerOfTwo)
{
    CamdataBuilder b;
    // Three channels of 4096 entries, each holding its index less 1000 times its channel. The
    // values run from -2000 to 4095, within int16, and identify both channel and index.
    std::vector<double> lut(3 * 4096);
    for (std::size_t i = 0; i < lut.size(); ++i)
        lut[i] = double(int(i % 4096) - int(i / 4096) * 1000);
    b.Matrix("LinLUTs", CamElem::Int16, {3, 4096}, lut);
    // Each of these breaks one condition: three entries are no power of two, a single entry is
    // refused although 1 is one, and then come four channels, float elements and a single
    // dimension.
    b.Matrix("Three", CamElem::Int16, {3, 3}, std::vector<double>(9, 1.0));
    b.Matrix("One", CamElem::Int16, {3, 1}, {1, 2, 3});
    b.Matrix("Four", CamElem::Int16, {4, 4}, std::vector<double>(16, 1.0));
    b.Matrix("Float", CamElem::Float32, {3, 4}, std::vector<double>(12, 1.0));
    b.Matrix("Flat", CamElem::Int16, {12}, std::vector<double>(12, 1.0));
    Calibration cam(b);

    std::unique_ptr<FCLUT> clut = CreateCLUTFromCamfile("linluts", cam.get());
    ASSERT_NE(clut, nullptr);
    // The mask is the size less one, which selects an index by its low bits only when the size is
    // a power of two.
    EXPECT_EQ(clut->GetMask(), 4095u);
    EXPECT_EQ(clut->GetSize(), 4096u);
    // The table only borrows its entries, so it must not be used after the calibration that holds
    // them is gone.
    EXPECT_FALSE(clut->m_bOwnsData);
    EXPECT_EQ(clut->m_pGreen, clut->m_pRed + 4096);
    EXPECT_EQ(clut->m_pBlue, clut->m_pRed + 8192);
    EXPECT_EQ(clut->Red(5), 5);
    EXPECT_EQ(clut->Green(5), 5 - 1000);
    // Indices are masked: -1 & 4095 is 4095, the last blue entry, which holds 4095 - 2000 = 2095.
    EXPECT_EQ(clut->Blue(-1), 4095 - 2000);
    EXPECT_EQ(static_cast<const void*>(clut->m_pRed), cam->FindMatrix("LinLUTs")->GetData());

    for (const char* refused : {"Three", "One", "Four", "Float", "Flat", "Missing"})
        EXPECT_EQ(CreateCLUTFromCamfile(refused, cam.get()), nullptr) << refused;
}

TEST(CambUtilsTest, SpatialGainTableBorrowsRowsOfColours)
{
    CamdataBuilder b;
    std::vector<double> gains;
    for (int i = 0; i < 2 * 5 * 3; ++i)
        gains.push_back(i);
    b.Matrix("Gain", CamElem::Float32, {2, 5, 3}, gains);
    b.Matrix("NotRGB", CamElem::Float32, {2, 5, 4}, std::vector<double>(40, 1.0));
    b.Matrix("Empty", CamElem::Float32, {0, 5, 3}, {});
    // Has the same number of elements as Gain, yet is refused for having two dimensions instead of
    // three.
    b.Matrix("Flat", CamElem::Float32, {10, 3}, std::vector<double>(30, 1.0));
    Calibration cam(b);

    auto table = CreateSpatialGainFromCamfile("gain", cam.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->m_uiRows, 2u);
    EXPECT_EQ(table->m_uiCols, 5u);
    // Row 1, column 2 starts at element (1 * 5 + 2) * 3 = 21, and the gains equal their indices.
    EXPECT_EQ(table->At(1, 2), (FColorFloat32{21, 22, 23}));
    for (const char* refused : {"NotRGB", "Empty", "Flat", "Missing"})
        EXPECT_EQ(CreateSpatialGainFromCamfile(refused, cam.get()), nullptr) << refused;
}

TEST(CambUtilsTest, KeysOfFixedTypeAreReadOnlyInThatType)
{
    for (const FCamdataKeyType& key : kCamdataKeyTypes)
    {
        SCOPED_TRACE(key.m_pName);
        EXPECT_EQ(GetCamdataKeyType(key.m_pName), key.m_eType);
        // Written in its type, the key reads back; in any other it is absent.
        CamdataBuilder good;
        // The cast needs CamElem and the key's type enumeration to give the same type the same
        // number.
        good.Scalar(key.m_pName, static_cast<CamElem>(key.m_eType), 3);
        CamdataBuilder other;
        // Int16 stands in as the wrong type except for int16 keys, which get Int32, so the two
        // types differ for every key. The value 3 fits them all and differs from the default of 0.
        other.Scalar(key.m_pName, key.m_eType == FCamMatrix::kInt16 ? CamElem::Int32 : CamElem::Int16, 3);
        Calibration withKey(good);
        Calibration withOther(other);
        bool found = false;
        switch (key.m_eType)
        {
        case FCamMatrix::kUInt16:
            EXPECT_EQ(GetUint16FromCamfile(key.m_pName, withKey.get(), &found), 3);
            EXPECT_TRUE(found);
            EXPECT_EQ(GetUint16FromCamfile(key.m_pName, withOther.get(), &found), 0);
            EXPECT_FALSE(found);
            break;
        case FCamMatrix::kInt32:
            EXPECT_EQ(GetInt32FromCamfile(key.m_pName, withKey.get()), 3);
            EXPECT_EQ(GetInt32FromCamfile(key.m_pName, withOther.get()), 0);
            break;
        case FCamMatrix::kUInt32:
            EXPECT_EQ(GetUint32FromCamfile(key.m_pName, withKey.get()), 3u);
            EXPECT_EQ(GetUint32FromCamfile(key.m_pName, withOther.get()), 0u);
            break;
        // Makes the test fail when the key table gains a type that has no case above, instead of
        // passing without reading it.
        default:
            ADD_FAILURE() << "a key type without a getter";
        }
    }
    EXPECT_EQ(GetCamdataKeyType("NotAKey"), FCamMatrix::kNotSet);
}
} // namespace
