// The built-in ICC profiles: their headers and tags as Little CMS and
// exiftool read them, the sRGB transfer curve, and the writer's layout.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FICCProfileWriter.h"
#include "ICCProfiles.h"
#include "Support/FileTestSupport.h"

namespace
{
struct XYZ
{
    double X, Y, Z;
};

// One row of expectations for a built-in profile. The data pointer refers to the profile's global
// array, so a case may be copied freely but owns no bytes. The size is listed twice on purpose:
// the array's own size and the literal it must match.
struct ProfileCase
{
    const char* name;
    const uint8_t* data;
    std::size_t size;
    std::size_t expectedSize;
    XYZ white;
    XYZ red, green, blue;
    // Exponents are written as n / 256 because a curve element with a single entry stores its
    // gamma as an unsigned 8.8 fixed-point number: 461 / 256 is 1.80078125 and 563 / 256 is
    // 2.19921875.
    double gamma;  // 0: the sRGB curve
    // Signatures expected besides the seven that every case shares: the white point, three
    // colorants and three curves.
    std::vector<std::string> otherTags;
};

constexpr XYZ kD65{0.9505, 1.0, 1.0891};
constexpr XYZ kROMMRed{0.7977, 0.2880, 0.0}, kROMMGreen{0.1352, 0.7119, 0.0}, kROMMBlue{0.0313, 0.0001, 0.8249};

std::vector<ProfileCase> Profiles()
{
    return {
        {"sRGB", ICCProfile_sRGB.data(), ICCProfile_sRGB.size(), 3144, kD65, {0.4361, 0.2225, 0.0139},
         {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}, 0.0,
         {"cprt", "desc", "bkpt", "dmnd", "dmdd", "vued", "view", "lumi", "meas", "tech"}},
        {"ColorMatch RGB", ICCProfile_ColorMatchRGB.data(), ICCProfile_ColorMatchRGB.size(), 560,
         {0.9643, 1.0, 0.8251}, {0.5094, 0.2749, 0.0243}, {0.3208, 0.6581, 0.1087}, {0.1339, 0.0670, 0.6919},
         461 / 256.0, {"cprt", "desc", "bkpt"}},
        {"Apple RGB", ICCProfile_AppleRGB.data(), ICCProfile_AppleRGB.size(), 552, kD65, {0.4755, 0.2552, 0.0184},
         {0.3397, 0.6726, 0.1133}, {0.1490, 0.0723, 0.6931}, 461 / 256.0, {"cprt", "desc", "bkpt"}},
        {"Adobe RGB (1998)", ICCProfile_AdobeRGB.data(), ICCProfile_AdobeRGB.size(), 560, kD65,
         {0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}, 563 / 256.0,
         {"cprt", "desc", "bkpt"}},
        {"ROMM RGB", ICCProfile_ROMMRGB.data(), ICCProfile_ROMMRGB.size(), 940, {0.9642, 1.0, 0.8249}, kROMMRed,
         kROMMGreen, kROMMBlue, 461 / 256.0, {"cprt", "desc", "dmnd", "dmdd", "mmod"}},
        {"RIMM RGB", ICCProfile_RIMMRGB.data(), ICCProfile_RIMMRGB.size(), 1000, {0.8581, 0.8900, 0.7341}, kROMMRed,
         kROMMGreen, kROMMBlue, 1.0, {"cprt", "desc", "dmnd", "dmdd", "mmod", "lvtx", "calt"}},
    };
}

// Reads four bytes, most significant first, without a bounds check. Each byte is widened to
// uint32_t before its shift, since shifting a promoted int by 24 could reach the sign bit. The
// bytes 02 10 00 00 give 0x02100000.
uint32_t BE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Decodes the signed 16.16 numbers of ICC XYZ values. The cast to int32_t restores the sign before
// the division: 0xFFFFC000 becomes -16384, and -16384 / 65536 is -0.25.
double Fixed16(const uint8_t* p)
{
    return int32_t(BE32(p)) / 65536.0;
}

// The tag table: signature → (offset, size).
std::map<std::string, std::pair<uint32_t, uint32_t>> TagTable(const uint8_t* data)
{
    std::map<std::string, std::pair<uint32_t, uint32_t>> tags;
    // The ICC header takes 128 bytes, the tag count the next four, and the 12-byte entries start
    // at 132. The count is trusted as the loop limit, so the data must hold a complete table.
    const uint32_t count = BE32(data + 128);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* entry = data + 132 + 12 * i;
        // The key keeps all four signature bytes. A signature that occurs twice would overwrite
        // its first entry, which makes the map smaller than the count in the file.
        tags[std::string(reinterpret_cast<const char*>(entry), 4)] = {BE32(entry + 4), BE32(entry + 8)};
    }
    return tags;
}

// Compares one XYZ tag as Little CMS decodes it. The returned pointer belongs to the profile, so
// it is not freed and must not be used after the profile is closed. A failed ASSERT here leaves
// only this helper; the calling test goes on. The tolerance covers expected values rounded to four
// decimals as well as the 1/65536 step of the stored numbers.
void ExpectXYZ(cmsHPROFILE profile, cmsTagSignature tag, const XYZ& expected, const char* what)
{
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
    ASSERT_NE(xyz, nullptr) << what;
    EXPECT_NEAR(xyz->X, expected.X, 1e-4) << what;
    EXPECT_NEAR(xyz->Y, expected.Y, 1e-4) << what;
    EXPECT_NEAR(xyz->Z, expected.Z, 1e-4) << what;
}

// The IEC 61966-2-1 transfer function, encoded to linear.
double SRGBToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Checks each profile twice over: first the raw header bytes at their fixed offsets, then the same
// data through Little CMS, and finally the tag table parsed by hand, which shows element sharing
// that the library hides.
TEST(ICCProfilesTest, EveryProfileOpensWithItsHeaderAndTags)
{
    for (const ProfileCase& c : Profiles())
    {
        SCOPED_TRACE(c.name);
        // A wrong size ends the whole test, because the reads below use fixed offsets and the
        // later bounds check relies on this size.
        ASSERT_EQ(c.size, c.expectedSize);
        EXPECT_EQ(BE32(c.data), c.expectedSize);  // the size field
        EXPECT_EQ(std::memcmp(c.data + 36, "acsp", 4), 0);
        EXPECT_EQ(BE32(c.data + 64), 0u);  // perceptual
        // Offsets 68, 72 and 76 hold the X, Y and Z of the connection space illuminant. It is D50
        // in all the profiles, whatever their own media white point is.
        EXPECT_NEAR(Fixed16(c.data + 68), 0.9642, 1e-4);
        EXPECT_NEAR(Fixed16(c.data + 72), 1.0, 1e-4);
        EXPECT_NEAR(Fixed16(c.data + 76), 0.8249, 1e-4);

        cmsHPROFILE profile = cmsOpenProfileFromMem(c.data, static_cast<cmsUInt32Number>(c.size));
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(cmsGetEncodedICCversion(profile), 0x02100000u);
        EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
        EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
        EXPECT_EQ(cmsGetPCS(profile), cmsSigXYZData);
        // For an RGB profile this needs the three colorant tags and the three curve tags together.
        EXPECT_TRUE(cmsIsMatrixShaper(profile));
        ExpectXYZ(profile, cmsSigMediaWhitePointTag, c.white, "wtpt");
        ExpectXYZ(profile, cmsSigRedColorantTag, c.red, "rXYZ");
        ExpectXYZ(profile, cmsSigGreenColorantTag, c.green, "gXYZ");
        ExpectXYZ(profile, cmsSigBlueColorantTag, c.blue, "bXYZ");

        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
        ASSERT_NE(curve, nullptr);
        // 0.02 lies below the 0.04045 break and so tests the linear part of the sRGB curve, where
        // 0.02 / 12.92 is about 0.00155; the other three values fall on its power part.
        for (double v : {0.02, 0.2, 0.5, 0.9})
        {
            // The exact comparison with 0.0 is sound because the marker is a literal in the table
            // and not a computed value. An exponent of 1.0 expects v itself.
            const double expected = c.gamma == 0.0 ? SRGBToLinear(v) : std::pow(v, c.gamma);
            EXPECT_NEAR(cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v)), expected, 2e-4) << v;
        }
        cmsCloseProfile(profile);

        // One curve element serves the three channels; every other tag of
        // the table is there, and nothing more.
        const auto tags = TagTable(c.data);
        ASSERT_EQ(tags.count("rTRC"), 1u);
        EXPECT_EQ(tags.at("gTRC"), tags.at("rTRC"));
        EXPECT_EQ(tags.at("bTRC"), tags.at("rTRC"));
        EXPECT_EQ(tags.size(), 7 + c.otherTags.size());  // wtpt, colorants, curves
        for (const std::string& tag : c.otherTags)
            EXPECT_EQ(tags.count(tag), 1u) << tag;
        // Each element starts on a four-byte boundary and ends inside the array. The end may equal
        // the size, as it does for a last element without padding.
        for (const auto& [tag, where] : tags)
        {
            EXPECT_EQ(where.first % 4, 0u) << tag;
            EXPECT_LE(where.first + where.second, c.size) << tag;
        }
    }
}

TEST(ICCProfilesTest, SRGBCurveSamplesTheIECTransferFunction)
{
    const uint8_t* data = ICCProfile_sRGB.data();
    const auto tags = TagTable(data);
    const auto [offset, size] = tags.at("rTRC");
    // A curve element has 12 bytes before its samples: the type signature, four reserved bytes and
    // the count. With 1024 two-byte samples that makes 2060 bytes.
    ASSERT_EQ(size, 12u + 2 * 1024);
    EXPECT_EQ(std::memcmp(data + offset, "curv", 4), 0);
    ASSERT_EQ(BE32(data + offset + 8), 1024u);
    for (int i = 0; i < 1024; ++i)
    {
        const uint8_t* p = data + offset + 12 + 2 * i;
        const int entry = (p[0] << 8) | p[1];
        // Dividing by 1023 puts the last sample at exactly 1.0, so it is 65535. The added 0.5
        // rounds to nearest: sample 1 is about 4.96 before rounding and is stored as 5.
        ASSERT_EQ(entry, static_cast<int>(SRGBToLinear(i / 1023.0) * 65535.0 + 0.5)) << i;
    }

    cmsHPROFILE profile = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(ICCProfile_sRGB.size()));
    ASSERT_NE(profile, nullptr);
    char text[64] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, "sRGB IEC61966-2.1");
    const auto* tech = static_cast<const cmsTechnologySignature*>(cmsReadTag(profile, cmsSigTechnologyTag));
    ASSERT_NE(tech, nullptr);
    EXPECT_EQ(*tech, cmsSigCRTDisplay);
    // The luminance is the D65 white scaled to Y = 80, for instance X = 0.9505 * 80 = 76.04.
    ExpectXYZ(profile, cmsSigLuminanceTag, {76.04, 80.0, 87.12}, "lumi");
    ExpectXYZ(profile, cmsSigMediaBlackPointTag, {0, 0, 0}, "bkpt");
    cmsCloseProfile(profile);
}

// exiftool reads the header and the tags of each profile written to a file.
TEST(ICCProfilesTest, ExiftoolReadsEachProfile)
{
    // The shell prints nothing for a command it cannot find, so empty output means the tool is
    // absent and the test is skipped instead of failing.
    if (lvtest::RunTool("command -v exiftool").out.empty())
        GTEST_SKIP() << "exiftool is not installed";
    lvtest::TempFolder folder;
    int index = 0;
    for (const ProfileCase& c : Profiles())
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder / ("profile" + std::to_string(index++) + ".icc");
        lvtest::WriteFileBytes(path, lvtest::Bytes(c.data, c.data + c.size));
        // The -n option asks for stored numbers instead of descriptive text, which the comparisons
        // below depend on. Error output is merged in so that it appears in the failure messages.
        const std::string json = lvtest::RunTool("exiftool -j -n " + lvtest::Quote(path) + " 2>&1").out;
        const auto field = [&](const std::string& key) {
            const std::string tagged = "\"" + key + "\": ";
            const std::size_t at = json.find(tagged);
            if (at == std::string::npos)
                return std::string();
            std::size_t begin = at + tagged.size();
            std::size_t end = json.find_first_of(",\n", begin);
            std::string value = json.substr(begin, end - begin);
            if (!value.empty() && value.front() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        };
        // The three coordinates arrive as one string separated by spaces, so fewer than three
        // parsed numbers means a missing or malformed tag. The ASSERT returns from this lambda
        // only.
        const auto xyz = [&](const std::string& key, const XYZ& expected) {
            double x = 0, y = 0, z = 0;
            ASSERT_EQ(std::sscanf(field(key).c_str(), "%lf %lf %lf", &x, &y, &z), 3) << key << "\n" << json;
            EXPECT_NEAR(x, expected.X, 1e-4) << key;
            EXPECT_NEAR(y, expected.Y, 1e-4) << key;
            EXPECT_NEAR(z, expected.Z, 1e-4) << key;
        };
        EXPECT_EQ(field("FileType"), "ICC") << json;
        // 528 is 0x0210, the upper half of the version field 0x02100000.
        EXPECT_EQ(field("ProfileVersion"), "528");  // 2.1.0
        EXPECT_EQ(field("ProfileClass"), "mntr");
        EXPECT_EQ(field("ColorSpaceData"), "RGB ");
        EXPECT_EQ(field("ProfileConnectionSpace"), "XYZ ");
        EXPECT_EQ(field("RenderingIntent"), "0");
        xyz("ConnectionSpaceIlluminant", {0.9642, 1.0, 0.8249});
        xyz("MediaWhitePoint", c.white);
        xyz("RedMatrixColumn", c.red);
        xyz("GreenMatrixColumn", c.green);
        xyz("BlueMatrixColumn", c.blue);
        EXPECT_FALSE(field("ProfileDescription").empty());
        EXPECT_FALSE(field("ProfileCopyright").empty());
    }
}

TEST(ICCProfilesTest, WriterLaysOutTagsOnFourByteBoundariesAndRefusesAWrongSize)
{
    using namespace FPixelProc2;
    // Builds a small profile whose offsets can be worked out by hand, then reads it back with the
    // helpers above.
    FICCProfileWriter w(ICCSignature("mntr"), ICCSignature("RGB "), ICCSignature("XYZ "), {2026, 2, 3, 4, 5, 6});
    w.AddText(ICCSignature("cprt"), "ab");            // 8 + 3 bytes, padded to 12
    w.AddXYZ(ICCSignature("wtpt"), {0.5, 1.0, -0.25});
    w.AddShared(ICCSignature("lumi"), ICCSignature("wtpt"));
    // The header, count and three table entries take 168 bytes, the padded text 12 and the XYZ
    // element 20, which gives 200. The shared tag adds a table entry but no data.
    EXPECT_EQ(w.Size(), 128 + 4 + 3 * 12 + 12 + 20u);
    const auto bytes = w.Finish<200>();
    EXPECT_EQ(BE32(bytes.data() + 8), 0x02100000u);
    EXPECT_EQ(bytes[24], 0x07);  // 2026, big-endian
    EXPECT_EQ(bytes[25], 0xEA);
    const auto tags = TagTable(bytes.data());
    // The table records the unpadded length of 11, while the next element starts after the
    // padding, at 168 + 12 = 180.
    EXPECT_EQ(tags.at("cprt"), std::make_pair(168u, 11u));
    EXPECT_EQ(tags.at("wtpt"), std::make_pair(180u, 20u));
    EXPECT_EQ(tags.at("lumi"), tags.at("wtpt"));
    // An XYZ element has eight bytes before its numbers, so X is at 180 + 8 = 188 and Z at 196.
    // Both values are exact in 16.16, hence the strict comparison.
    EXPECT_DOUBLE_EQ(Fixed16(bytes.data() + 188), 0.5);
    EXPECT_DOUBLE_EQ(Fixed16(bytes.data() + 196), -0.25);

    // The template argument must equal the size of the laid-out profile, here 200.
    EXPECT_THROW(w.Finish<204>(), std::logic_error);
    // Sharing needs a tag that was added earlier, and a signature may be added only once.
    EXPECT_THROW(w.AddShared(ICCSignature("bkpt"), ICCSignature("none")), std::logic_error);
    EXPECT_THROW(w.AddXYZ(ICCSignature("wtpt"), {}), std::logic_error);
}
} // namespace
