/*
 * Checks that the settings of a raw file pass unchanged between a property list and the records
 * that hold them: the FIPSettings and FNoiseSettings pair, and FIPManagerRequest. One table drives
 * the tests, giving each number's key, its value when the key is missing and accessors to its
 * field in both kinds of record. The read tests start from records filled with marker values, so a
 * field that a read skips stands out. The write test compares whole lists of pairs in order, then
 * reads one list back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FIPManagerRequest.h"
#include "FIPSettings.h"
#include "FNoiseSettings.h"
#include "FPropList.h"
#include "RawFileSettings.h"

namespace
{
// Every number a raw file carries: the key and missing value its readers
// have always used, and the field it fills in both kinds of record.
struct KeyCase
{
    RawFileSettings::Setting setting;
    const char* key;
    double missing;
    // Takes both records because the two noise values live in FNoiseSettings and the others in
    // FIPSettings; each accessor ignores the record it does not need. It returns a reference, so
    // one entry serves both to fill a field and to check it.
    double& (*field)(FIPSettings&, FNoiseSettings&);
    double& (*requestField)(FIPManagerRequest&);
};

// The order of the rows counts: the write test builds its expected list by walking this table, so
// moving a row makes that comparison fail.
const KeyCase kKeys[] = {
    {RawFileSettings::kExposure, "rpExposureCompensation", 0.0,
     [](FIPSettings& s, FNoiseSettings&) -> double& { return s.m_fExposure; },
     [](FIPManagerRequest& r) -> double& { return r.m_fExposure; }},
    {RawFileSettings::kContrast, "rpContrast", 0.0,
     [](FIPSettings& s, FNoiseSettings&) -> double& { return s.m_fContrast; },
     [](FIPManagerRequest& r) -> double& { return r.m_fContrast; }},
    {RawFileSettings::kShadow, "rpShadow", 0.0,
     [](FIPSettings& s, FNoiseSettings&) -> double& { return s.m_fBlackness; },
     [](FIPManagerRequest& r) -> double& { return r.m_fBlackness; }},
    {RawFileSettings::kHighlight, "rpHighlight", 0.0,
     [](FIPSettings& s, FNoiseSettings&) -> double& { return s.m_fHighlight; },
     [](FIPManagerRequest& r) -> double& { return r.m_fHighlight; }},
    {RawFileSettings::kSharpness, "rpSharpness", 0.0,
     [](FIPSettings& s, FNoiseSettings&) -> double& { return s.m_fSharpness; },
     [](FIPManagerRequest& r) -> double& { return r.m_fSharpness; }},
    {RawFileSettings::kSaturation, "rpSaturation", 0.0,
     [](FIPSettings& s, FNoiseSettings&) -> double& { return s.m_fSaturation; },
     [](FIPManagerRequest& r) -> double& { return r.m_fSaturation; }},
    {RawFileSettings::kFillLight, "rpFillFlash", 0.0,
     [](FIPSettings& s, FNoiseSettings&) -> double& { return s.m_fRetinex; },
     [](FIPManagerRequest& r) -> double& { return r.m_fRetinex; }},
    {RawFileSettings::kChromaNoise, "rpChromaNoise", 0.5,
     [](FIPSettings&, FNoiseSettings& n) -> double& { return n.m_fChroma; },
     [](FIPManagerRequest& r) -> double& { return r.m_fChromaNoise; }},
    {RawFileSettings::kLumaNoise, "rpLumaNoise", 0.5,
     [](FIPSettings&, FNoiseSettings& n) -> double& { return n.m_fLuma; },
     [](FIPManagerRequest& r) -> double& { return r.m_fLumaNoise; }},
};

// A value no default has, different for each key.
double Marked(const KeyCase& c)
{
    // Quarter steps are exact in binary and in four decimals, so the value can be compared with ==
    // even after a trip through text: a setting numbered 1 gives 1.5, written as "1.5000".
    return 1.25 + 0.25 * static_cast<int>(c.setting);
}

// Records filled with values that no read gives, to see what a read sets.
struct Records
{
    Records()
    {
        for (const KeyCase& c : kKeys)
        {
            c.field(settings, noise) = -7.0;
            c.requestField(request) = -7.0;
        }
        // Differs from the neutral gains of 1.0, so a read that leaves the colour adjust alone is
        // noticed.
        settings.m_cfColorAdjust = request.m_cfColorAdjust = FColorFloat{0.1, 0.2, 0.3};
        settings.m_ColorSpace = request.m_ColorSpace = kColorSpaceColorMatchRGB;
    }
    FIPSettings settings;
    FNoiseSettings noise;
    FIPManagerRequest request;
};

std::vector<std::pair<std::string, std::string>> Pairs(const FPropList& props)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // Follows the links from the head, so the result keeps the list's own order and a key present
    // twice would give two pairs. An empty list gives an empty vector.
    for (const FPropPair* pair = props.m_pPropPairs; pair != nullptr; pair = pair->m_pNextPair)
        pairs.emplace_back(pair->m_Key.GetASCIIString(), pair->m_Value.GetASCIIString());
    return pairs;
}
} // namespace

// Only one key is stored per round, so a value that lands in the wrong field shows up twice: its
// own field has the missing value and the other one has the marked value.
TEST(RawFileSettings, EveryKeyReadsIntoItsOwnFieldAndMissingKeysGiveTheirDefaults)
{
    for (const KeyCase& only : kKeys)
    {
        SCOPED_TRACE(only.key);
        EXPECT_STREQ(RawFileSettings::Key(only.setting), only.key);
        EXPECT_EQ(RawFileSettings::Missing(only.setting), only.missing);
        FPropList props(nullptr, "ImageProps");
        props.SetFloatPropValue(FUnicodeStr(only.key), Marked(only));
        Records r;
        RawFileSettings::Read(&props, &r.settings, &r.noise);
        RawFileSettings::Read(&props, r.request);
        for (const KeyCase& c : kKeys)
        {
            // Comparing addresses is enough to find the stored key, since both loops take
            // references into the same table.
            const double expected = &c == &only ? Marked(c) : c.missing;
            EXPECT_EQ(c.field(r.settings, r.noise), expected) << c.key;
            EXPECT_EQ(c.requestField(r.request), expected) << c.key;
        }
        // The list has no rpColorAdjust, so the read must replace the gains 0.1, 0.2, 0.3 with
        // neutral ones.
        EXPECT_EQ(r.settings.m_cfColorAdjust, (FColorFloat{1.0, 1.0, 1.0}));
        EXPECT_EQ(r.request.m_cfColorAdjust, (FColorFloat{1.0, 1.0, 1.0}));
        EXPECT_EQ(r.settings.m_ColorSpace, kColorSpaceColorMatchRGB) << "the colour space is no part of it";
        EXPECT_EQ(r.request.m_ColorSpace, kColorSpaceColorMatchRGB);
    }
}

TEST(RawFileSettings, NoPropertiesGiveEveryDefaultAndANullRecordIsLeftOut)
{
    Records r;
    // A null list has to act like an empty one and still overwrite the -7.0 in each number field.
    RawFileSettings::Read(nullptr, &r.settings, &r.noise);
    RawFileSettings::Read(nullptr, r.request);
    for (const KeyCase& c : kKeys)
    {
        EXPECT_EQ(c.field(r.settings, r.noise), c.missing) << c.key;
        EXPECT_EQ(c.requestField(r.request), c.missing) << c.key;
    }
    EXPECT_EQ(r.settings.m_cfColorAdjust, (FColorFloat{1.0, 1.0, 1.0}));

    FPropList props(nullptr, "ImageProps");
    props.SetFloatPropValue(FUnicodeStr("rpExposureCompensation"), 1.5);
    props.SetFloatPropValue(FUnicodeStr("rpLumaNoise"), 0.75);
    Records noiseOnly;
    // The list holds one key for each record, so a null record must drop its own value without
    // keeping the other record from being filled.
    RawFileSettings::Read(&props, nullptr, &noiseOnly.noise);
    EXPECT_EQ(noiseOnly.noise.m_fLuma, 0.75);
    EXPECT_EQ(noiseOnly.settings.m_fExposure, -7.0);
    Records settingsOnly;
    RawFileSettings::Read(&props, &settingsOnly.settings, nullptr);
    EXPECT_EQ(settingsOnly.settings.m_fExposure, 1.5);
    EXPECT_EQ(settingsOnly.noise.m_fLuma, -7.0);
}

TEST(RawFileSettings, EveryKeyIsWrittenInTheFileOrderWithTheColourAdjustLast)
{
    Records r;
    for (const KeyCase& c : kKeys)
    {
        c.field(r.settings, r.noise) = Marked(c);
        c.requestField(r.request) = Marked(c);
    }
    // The gains of "12M+29Y", as a file carries them.
    FPropList colour(nullptr, "ImageProps");
    colour.SetStrPropValue(FUnicodeStr("rpColorAdjust"), FUnicodeStr("12M+29Y"));
    // The gains come from parsing the text, not from typed numbers, so Write gets exactly the
    // values that this text stands for.
    r.settings.m_cfColorAdjust = r.request.m_cfColorAdjust = RawFileSettings::ColorAdjustOf(&colour);
    EXPECT_NE(r.settings.m_cfColorAdjust, (FColorFloat{1.0, 1.0, 1.0}));

    std::vector<std::pair<std::string, std::string>> expected;
    for (const KeyCase& c : kKeys)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%.4f", Marked(c));
        expected.emplace_back(c.key, text);
    }
    expected.emplace_back("rpColorAdjust", "12M+29Y");

    FPropList fromSettings(nullptr, "ImageProps");
    RawFileSettings::Write(r.settings, r.noise, fromSettings);
    // Comparing whole vectors checks order, text and count at once, so an extra key fails just as
    // a missing one does.
    EXPECT_EQ(Pairs(fromSettings), expected);
    FPropList fromRequest(nullptr, "ImageProps");
    RawFileSettings::Write(r.request, fromRequest);
    EXPECT_EQ(Pairs(fromRequest), expected);

    // What is written reads back the same.
    Records back;
    RawFileSettings::Read(&fromSettings, &back.settings, &back.noise);
    for (const KeyCase& c : kKeys)
        EXPECT_EQ(c.field(back.settings, back.noise), Marked(c)) << c.key;
    EXPECT_EQ(back.settings.m_cfColorAdjust, r.settings.m_cfColorAdjust);
}
