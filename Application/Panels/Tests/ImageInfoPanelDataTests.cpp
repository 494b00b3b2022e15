// The information panel's tables filled from property lists, without a
// window. Texts are looked up as their keys, so the tests read keys.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TestFolders.h"
#include "FDateTimeStr.h"
#include "FPropList.h"
#include "ImageInfoPanelData.h"
#include "SaveTargetGroupText.h"

namespace
{
using Pairs = std::vector<std::pair<const char*, const char*>>;

// The length is passed along with the pointer, so the copy takes in every unit and does not stop
// at a zero.
std::u16string Whole(const FUnicodeStr& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.GetUnicodeString()), text.GetLength());
}

// A property list holding `pairs`.
struct Props
{
    // The pairs are added in the order given. The list member is already built when this body
    // runs, because its initializer comes first.
    explicit Props(const Pairs& pairs)
    {
        for (const auto& [key, value] : pairs)
            list.AddPropPair(key, value);
    }
    FPropList list{nullptr, "ImageProps"};
};

// Expected where the list holds no usable value for a row. It is a different text from kBlank,
// which a row shows when it has been cleared or has nothing to say, so the tests must not swap the
// two.
const std::u16string kMissing = u"InfWinUnavailable473S";
const std::u16string kBlank = u"imageInfoPanelBlank";

// The capture value of `letter` for a list of `pairs`.
std::u16string Capture(const Pairs& pairs, char letter)
{
    // A new object for each call, so no row can keep a value from an earlier list. The result of
    // setCaptureInfo, the high ISO answer, is not needed here and is dropped.
    ImageInfoPanelData data;
    Props props(pairs);
    data.setCaptureInfo(props.list);
    return data.captureValue(letter);
}

// Both parts are formatted in local time when this is called, so a test that compares a date sets
// TZ first and keeps it set until the comparison is done. The expected text uses the same
// formatter for both parts, so what is checked is the order and the single space between them.
std::u16string DateTime(unsigned int seconds)
{
    return Whole(FDateTimeStr::GetLocalDateStr(seconds)) + u" " + Whole(FDateTimeStr::GetLocalTimeStr(seconds));
}
}

TEST(ImageInfoPanelData, ExposureCompensationRoundsToSixthsAndShowsTheBracket)
{
    // The wanted texts agree with rounding to the nearest sixth: 0.25 * 6 = 1.5 goes to 2, and 2 /
    // 6 = 0.33 prints as +0.3, where 0.25 printed to one place would give 0.2. A zero shows as a
    // bare "0", but text that is no number shows as "+0.0". The digits wanted for 1e30 are those
    // of the nearest single-precision number. A bracket is added only to an exposure value: alone
    // it leaves the row missing, and a blank one is left out.
    const struct
    {
        Pairs pairs;
        std::u16string want;
    } cases[] = {
        {{{"EXPNET", "0.3"}}, u"+0.3"},
        {{{"EXPNET", "-0.7"}}, u"-0.7"},
        {{{"EXPNET", "0.25"}}, u"+0.3"},
        {{{"EXPNET", "0"}}, u"0"},
        {{{"EXPNET", "0.0"}}, u"0"},
        {{{"EXPNET", "x"}}, u"+0.0"},
        {{{"EXPNET", "1e30"}}, u"+1000000015047466219876688855040.0"},
        {{{"EXPNET", "0.3"}, {"BRACKET", "0.7"}}, u"+0.3 (AB 0.7)"},
        {{{"EXPNET", "0.3"}, {"BRACKET", " "}}, u"+0.3"},
        {{{"BRACKET", "0.7"}}, kMissing},
        {{}, kMissing},
    };
    // The last case has no pairs, and front() on an empty vector is undefined, so the failure
    // message asks empty() first.
    for (const auto& c : cases)
        EXPECT_EQ(Capture(c.pairs, 'C'), c.want) << (c.pairs.empty() ? "(none)" : c.pairs.front().second);
}

TEST(ImageInfoPanelData, WhiteBalanceAndColourModeNameTheOnesTheyReplaced)
{
    // The replaced setting follows in brackets only when it differs from the present one; the
    // Shade pair below has the same name twice and shows it once.
    EXPECT_EQ(Capture({{"WB_DESC", "Auto"}, {"WB_DESC_ORIG", "Daylight"}}, 'E'),
              u"InfoWinWBSettingAuto184 (ex-InfoWinWBSettingSunlight185)");
    EXPECT_EQ(Capture({{"WB_DESC", "Shade"}, {"WB_DESC_ORIG", "Shade"}}, 'E'), u"InfoWinWBSettingShade186");
    // A name outside the known white balance settings is not shown as it stands: the row turns to
    // the missing text.
    EXPECT_EQ(Capture({{"WB_DESC", "Moonlight"}}, 'E'), kMissing);
    EXPECT_EQ(Capture({{"CM_DESC", "Vivid"}}, 'Q'), kMissing);
    // The trailing space in "Vivid " is part of the input and does not reach the output. This list
    // differs from the one before in two ways, the space and the original mode, so the two lines
    // do not tell which of them gives the row its value.
    EXPECT_EQ(Capture({{"CM_DESC", "Vivid "}, {"CM_DESC_ORIG", "Neutral"}}, 'Q'), u"ColorModeVivid (ex-ColorModeNeutral)");
    // A character the 8-bit form cannot hold becomes "?".
    ImageInfoPanelData data;
    FPropList props(nullptr, "ImageProps");
    // Sixteen-bit units ended by a zero, because Pairs carries only narrow strings. Each of the
    // two characters outside ASCII must give one "?", not one for each byte of a longer encoding.
    // U+00E9 is replaced too, although Latin-1 has it.
    const unsigned short model[] = {'K', 0xE9, 'R', 0x263A, 0};
    props.AddPropPair(FUnicodeStr("CAMMODEL"), FUnicodeStr(model));
    data.setCaptureInfo(props);
    EXPECT_EQ(data.captureValue('N'), u"K?R?");
}

TEST(ImageInfoPanelData, ApertureTakesTheLocaleSeparatorAndFocalLengthItsRange)
{
    {
        // German numbers take a decimal comma. The inner braces end the override, so the same
        // aperture can be expected with a full stop right after them.
        lvtest::ScopedEnv numeric("LC_ALL", "de_DE.UTF-8");
        EXPECT_EQ(Capture({{"AP_DESC", "2.8"}}, 'H'), u"F2,8");
    }
    EXPECT_EQ(Capture({{"AP_DESC", "2.8"}}, 'H'), u"F2.8");
    // "18 to 50" is shortened to "18-50". The cases below leave out a range equal to the focal
    // length, show text that is no range as it stands, and give the missing text when the focal
    // length is blank, even though a range is there.
    EXPECT_EQ(Capture({{"FLENGTH", "35"}, {"LENSFRANGE", "18 to 50"}}, 'K'), u"35 mm (18-50)");
    EXPECT_EQ(Capture({{"FLENGTH", "35"}, {"LENSFRANGE", "35"}}, 'K'), u"35 mm");
    EXPECT_EQ(Capture({{"FLENGTH", "35"}}, 'K'), u"35 mm");
    EXPECT_EQ(Capture({{"FLENGTH", "35"}, {"LENSFRANGE", "wide"}}, 'K'), u"35 mm (wide)");
    EXPECT_EQ(Capture({{"FLENGTH", " "}, {"LENSFRANGE", "18 to 50"}}, 'K'), kMissing);
}

TEST(ImageInfoPanelData, MakerIsLeftOutWhenTheModelNamesIt)
{
    // "TORVA" with "TORVA KR24" must not become "TORVA TORVA KR24", while a bare "KR24" gets the
    // maker in front. A value of one space counts as absent, for the maker and for the model
    // alike.
    const struct
    {
        Pairs pairs;
        std::u16string want;
    } cases[] = {
        {{{"CAMMANUF", "TORVA"}, {"CAMMODEL", "TORVA KR24"}}, u"TORVA KR24"},
        {{{"CAMMANUF", "TORVA"}, {"CAMMODEL", "KR24"}}, u"TORVA KR24"},
        {{{"CAMMANUF", " "}, {"CAMMODEL", "KR24"}}, u"KR24"},
        {{{"CAMMODEL", "KR24"}}, u"KR24"},
        {{{"CAMMANUF", " "}, {"CAMMODEL", " "}}, kMissing},
        {{}, kMissing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Capture(c.pairs, 'N'), c.want);
}

TEST(ImageInfoPanelData, EmptyListGivesTheMissingTextOnEveryRowAndNoIcon)
{
    ImageInfoPanelData data;
    FPropList empty(nullptr, "ImageProps");
    // The result tells whether the ISO is high, not whether the call worked, so a list without an
    // ISO gives false.
    EXPECT_FALSE(data.setCaptureInfo(empty));
    for (char letter : ImageInfoPanelData::Letters(ImageInfoPanelData::kIndexCharList_CaptureInfo))
        EXPECT_EQ(data.captureValue(letter), kMissing) << letter;
    EXPECT_EQ(data.captureIconName('I'), "") << "the missing text alone";
    EXPECT_EQ(data.captureIconName('L'), "");
    // Labels do not depend on the list: they are there even when every value is missing.
    EXPECT_EQ(data.captureLabel('A'), u"InfoWinCaptureDate208");
    EXPECT_EQ(data.captureLabel('P'), u"imageInfoPanel_CaptureInfo_UniqID");
}

TEST(ImageInfoPanelData, ShortValuesGiveTheirTextsAndIconFrames)
{
    // Set before the object is filled, because the capture date and the text it is compared with
    // are both formatted in local time.
    lvtest::ScopedEnv zone("TZ", "UTC");
    ImageInfoPanelData data;
    Props props({{"TIME", "1286455815"}, {"PMODE", "A"},      {"ISO", "800"},       {"FLASH", "REDEYE"},
                 {"AEMODE", "C"},        {"AFMODE", "AF-C"},  {"RESOLUTION", "HI"}, {"DRIVE", "10S"},
                 {"FIRMVERS", "1.02"},   {"rpUniqueID", "7F3A"}, {"SH_DESC", "1/60"}});
    // True because of the ISO of 800 in the list.
    EXPECT_TRUE(data.setCaptureInfo(props.list));
    EXPECT_EQ(data.captureValue('A'), DateTime(1286455815));
    EXPECT_EQ(data.captureValue('B'), u"InfoWinExpModeAperture169");
    EXPECT_EQ(data.captureValue('D'), u"800");
    EXPECT_EQ(data.captureValue('F'), u"InfoWinRedEye194");
    EXPECT_EQ(data.captureValue('I'), u"CenterAreaMeteringMode");
    // An icon position is a frame number held as text, not as an integer.
    EXPECT_EQ(data.captureIconPos('I'), "2");
    EXPECT_EQ(data.captureValue('J'), u"InfoWinFocusSettingAF-C180");
    EXPECT_EQ(data.captureValue('L'), u"HighRes");
    EXPECT_EQ(data.captureIconName('L'), "ImgRes-12px-Icons-4frame");
    EXPECT_EQ(data.captureIconPos('L'), "2");
    EXPECT_EQ(data.captureValue('M'), u"InfoWinDriveModeSelfTimer201");
    EXPECT_EQ(data.captureValue('O'), u"1.02");
    EXPECT_EQ(data.captureValue('P'), u"7F3A");
    // Drive modes that say nothing show the blank text.
    EXPECT_EQ(Capture({{"DRIVE", "AB"}}, 'M'), kBlank);
    // The vocabulary's lookups.
    EXPECT_EQ(data.getLongKeyName("Tungsten", "WBSetting"), "InfoWinWBSettingIncandescent188");
    // A word is looked up within its category: "Tungsten" is a white balance setting, so under
    // "Flash" it gives the key of the missing text. In the same way "LOW" has a frame under
    // "resolution" and an empty position under "Flash".
    EXPECT_EQ(data.getLongKeyName("Tungsten", "Flash"), "InfWinUnavailable473S");
    EXPECT_EQ(data.getIconName("8", "MeteringMode"), "MeteringModeIconsSm");
    EXPECT_EQ(data.getIconPos("LOW", "resolution"), "0");
    EXPECT_EQ(data.getIconPos("LOW", "Flash"), "");
}

TEST(ImageInfoPanelData, HighISOStartsAt400)
{
    // 399 and 400 pin the limit from both sides. "-5" must stay low, which it would not if it were
    // read as an unsigned number, and text that is no number counts as low as well.
    const std::pair<const char*, bool> cases[] = {{"399", false}, {"400", true}, {"800", true}, {"-5", false}, {"x", false}};
    for (const auto& [iso, high] : cases)
    {
        ImageInfoPanelData data;
        Props props(Pairs{{"ISO", iso}});
        EXPECT_EQ(data.setCaptureInfo(props.list), high) << iso;
    }
}

TEST(ImageInfoPanelData, FrameTextsSelectFramesOneToThreeElseZero)
{
    // "12" gives 0, so the whole text has to match and not just its first digit. Empty and unknown
    // texts fall back to frame 0.
    const std::pair<std::u16string, int> cases[] = {{u"1", 1}, {u"2", 2}, {u"3", 3}, {u"0", 0}, {u"x", 0}, {u"", 0}, {u"12", 0}};
    for (const auto& [text, frame] : cases)
        EXPECT_EQ(ImageInfoPanelData::FrameIndex(text), frame);
}

TEST(ImageInfoPanelData, RawFileShowsItsSettingsAndNoiseOnlyAtHighISO)
{
    // The comma locale separates two kinds of number: the settings in B to H follow the locale
    // ("+0,0"), while the noise values keep a full stop ("0.50").
    lvtest::ScopedEnv numeric("LC_ALL", "de_DE.UTF-8");
    for (const bool high : {false, true})
    {
        ImageInfoPanelData data;
        // None of the adjustment values is in the list, so the rows below show their defaults. The
        // colour space and the setting mode are there to prove that a raw file does not show them:
        // J and K hold noise or nothing, and L stays blank.
        Props props({{"EXIF_DATETIME", "1286455815"}, {"rpColorSpace", "2"}, {"rpSettingMode", "Auto Setting Mode"}});
        data.setK7RInfoFromProps(props.list, true);
        // Called after setK7RInfoFromProps with the same list, to settle the rows that depend on
        // the kind of file. The high ISO answer comes in as an argument, since this list holds no
        // ISO.
        data.setK7RInfoForKind(&props.list, true, false, high);
        for (char letter = 'B'; letter <= 'H'; ++letter)
            EXPECT_EQ(data.k7rValue(letter), u"+0,0") << letter;
        EXPECT_EQ(data.k7rValue('I'), u" ");
        EXPECT_EQ(data.k7rLabel('A'), u"K7RSaveDialogTitle");
        EXPECT_EQ(data.k7rValue('A'), kBlank);
        EXPECT_EQ(data.k7rLabel('L'), kBlank);
        EXPECT_EQ(data.k7rValue('L'), kBlank);
        if (high)
        {
            EXPECT_EQ(data.k7rLabel('J'), u"InfoWinChromaNR");
            EXPECT_EQ(data.k7rValue('J'), u"0.50");
            EXPECT_EQ(data.k7rLabel('K'), u"InfoWinLumaNR");
            EXPECT_EQ(data.k7rValue('K'), u"0.50");
        }
        else
        {
            // At low ISO the label goes blank along with the value, so no noise heading is left
            // standing over an empty row.
            for (char letter : {'J', 'K'})
            {
                EXPECT_EQ(data.k7rLabel(letter), kBlank);
                EXPECT_EQ(data.k7rValue(letter), kBlank);
            }
        }
    }
    // The noise values the file holds, with a full stop in every locale.
    ImageInfoPanelData data;
    Props props({{"rpChromaNoise", "0.2500"}, {"rpLumaNoise", "0.7500"}, {"rpExposureCompensation", "-1.2500"}});
    data.setK7RInfoFromProps(props.list, true);
    data.setK7RInfoForKind(&props.list, true, false, true);
    EXPECT_EQ(data.k7rValue('J'), u"0.25");
    EXPECT_EQ(data.k7rValue('K'), u"0.75");
    // Printed to one place and not rounded to sixths as the capture row is: -1.25 * 6 = -7.5 would
    // go to -8 and show -1.3.
    EXPECT_EQ(data.k7rValue('B'), u"-1,2");
    // Values no camera writes are shown whole: 1e99 needs more places than
    // a short buffer holds, which showed whatever the buffer held.
    Props huge({{"rpChromaNoise", "1e99"}, {"rpLumaNoise", "-1e300"}});
    data.setK7RInfoFromProps(huge.list, true);
    data.setK7RInfoForKind(&huge.list, true, false, true);
    // (1e99 is 9.99...e98 as a double, 99 digits before the point; -1e300
    // has 301.)
    EXPECT_EQ(data.k7rValue('J').substr(0, 16), u"9999999999999999");
    // The 3 is the point and two decimals; the negative number below has one more character for
    // its sign.
    EXPECT_EQ(data.k7rValue('J').size(), 99u + 3u);
    EXPECT_EQ(data.k7rValue('K').substr(0, 2), u"-1");
    EXPECT_EQ(data.k7rValue('K').size(), 1u + 301u + 3u);
}

TEST(ImageInfoPanelData, JpegOfAnotherProgramShowsWhenItWasChanged)
{
    lvtest::ScopedEnv zone("TZ", "UTC");
    // The colour setting row knows its own few names. "VIVID" is not among them and gives the
    // missing text, not the word itself.
    const std::pair<const char*, std::u16string> settings[] = {
        {"SEPIA", u"colorSetting_Sepia"}, {"NORMAL", u"colorSetting_Normal"}, {"B&W", u"colorSetting_BW"}, {"VIVID", kMissing}};
    for (const auto& [setting, want] : settings)
    {
        ImageInfoPanelData data;
        Props props({{"EXIF_DATETIME", "1286455815"}, {"rpSoftware", "Painter 2"}, {"CM_DESC", setting}});
        data.setK7RInfoFromProps(props.list, false);
        data.setK7RInfoForKind(&props.list, false, true, false);
        // The list has none of the adjustment values, and here the rows say so with the missing
        // text, where a raw file shows defaults such as "+0,0".
        for (char letter = 'B'; letter <= 'L'; ++letter)
            EXPECT_EQ(data.k7rValue(letter), kMissing) << letter;
        EXPECT_EQ(data.k7rLabel('A'), u"InfoWinEditModified");
        // The date and the program's name are joined by one space.
        EXPECT_EQ(data.k7rValue('A'), DateTime(1286455815) + u" Painter 2");
        EXPECT_EQ(data.k7rLabel('M'), u"imageInfoPanel_K7RInfo_ColorSetting");
        EXPECT_EQ(data.k7rValue('M'), want) << setting;
    }
    // Without the date the header says there is no processing information.
    ImageInfoPanelData data;
    FPropList empty(nullptr, "ImageProps");
    data.setK7RInfoFromProps(empty, false);
    EXPECT_EQ(data.k7rLabel('A'), u"");
    EXPECT_EQ(data.k7rValue('A'), u"InfoWindowNoProcInfo");
}

TEST(ImageInfoPanelData, TiffWithoutPropertiesKeepsTheBlankColourSetting)
{
    // A file may come with no list at all. setK7RInfoFromProps takes a reference and has to be
    // skipped then, but setK7RInfoForKind takes a pointer and must accept null.
    for (const bool withList : {false, true})
    {
        ImageInfoPanelData data;
        FPropList empty(nullptr, "ImageProps");
        if (withList)
            data.setK7RInfoFromProps(empty, false);
        data.setK7RInfoForKind(withList ? &empty : nullptr, false, false, false);
        EXPECT_EQ(data.k7rLabel('M'), u"imageInfoPanel_K7RInfo_Blank");
        EXPECT_EQ(data.k7rValue('M'), kBlank);
        if (withList)
        {
            // Checked only when a list was read, since it is that call which turns the rows to the
            // missing text.
            EXPECT_EQ(data.k7rValue('B'), kMissing);
        }
    }
}

TEST(ImageInfoPanelData, SavedFileShowsColourSpaceQualityAndAdjustMode)
{
    lvtest::ScopedEnv zone("TZ", "UTC");
    // Numbers without a name, among them 0 and 12 on either side of the named ones, give the
    // missing text and never the bare number.
    const std::pair<const char*, std::u16string> spaces[] = {
        {"11", u"LumiVane RGB"}, {"2", u"sRGB"}, {"8", u"ColorMatch RGB"}, {"1", kMissing}, {"12", kMissing}, {"0", kMissing}};
    for (const auto& [space, want] : spaces)
    {
        ImageInfoPanelData data;
        Props props(Pairs{{"rpColorSpace", space}});
        data.setK7RInfoFromProps(props.list, false);
        EXPECT_EQ(data.k7rValue('J'), want) << space;
        EXPECT_EQ(data.k7rLabel('J'), u"InfoWindowColorSpaceLabel");
    }
    // Two of the stored names share one text. A name that is not known is shown unchanged, unlike
    // an unknown colour space, and a blank one counts as missing.
    const std::pair<const char*, std::u16string> modes[] = {{"Auto Setting Mode", u"AutoMode246"},
                                                            {"K7R Setting Mode", u"K7R"},
                                                            {"Default Setting Mode", u"K7R"},
                                                            {"Custom Setting Mode", u"CustomMode247"},
                                                            {"My look", u"My look"},
                                                            {" ", kMissing}};
    for (const auto& [mode, want] : modes)
    {
        ImageInfoPanelData data;
        Props props(Pairs{{"rpSettingMode", mode}});
        data.setK7RInfoFromProps(props.list, false);
        EXPECT_EQ(data.k7rValue('L'), want) << mode;
        EXPECT_EQ(data.k7rLabel('L'), u"imageInfoPanel_K7RInfo_K7RAdjust");
    }

    // Saved with automatic settings: the digitized date heads the box.
    ImageInfoPanelData data;
    // Both dates are present and differ, so the header check below fails if the wrong one is
    // chosen.
    Props props({{"rpExposureCompensation", "0.3000"}, {"rpContrast", "-1.0000"}, {"rpShadow", "0.0000"},
                 {"rpHighlight", "2.0000"}, {"rpSaturation", "0.5000"}, {"rpSharpness", "1.0000"},
                 {"rpFillFlash", "0.0000"}, {"rpChromaNoise", "0.5000"}, {"rpLumaNoise", "0.5000"},
                 {"rpColorAdjust", "0, 0, 0"}, {"rpColorSpace", "3"}, {"rpQuality", "10"},
                 {"rpSettingMode", "Auto Setting Mode"}, {"EXIF_DATETIME_DIGITIZED", "1286455815"},
                 {"EXIF_DATETIME", "1286459999"}});
    data.setK7RInfoFromProps(props.list, false);
    data.setK7RInfoForKind(&props.list, false, false, false);
    EXPECT_EQ(data.k7rLabel('A'), u"InfoWindowDigitzedDateLabel");
    EXPECT_EQ(data.k7rValue('A'), DateTime(1286455815));
    // Indexed by letter - 'B', so the order must follow the rows. A zero carries a plus sign here
    // ("+0.0"), while the capture table shows it as "0".
    const char16_t* want[] = {u"+0.3", u"-1.0", u"+0.0", u"+2.0", u"+0.5", u"+1.0", u"+0.0"};
    for (char letter = 'B'; letter <= 'H'; ++letter)
        EXPECT_EQ(data.k7rValue(letter), want[letter - 'B']) << letter;
    EXPECT_EQ(data.k7rValue('I'), u"0, 0, 0");
    EXPECT_EQ(data.k7rValue('J'), u"AdobeRGB");
    EXPECT_EQ(data.k7rValue('K'), u"10");
    EXPECT_EQ(data.k7rValue('L'), u"AutoMode246");
}

TEST(ImageInfoPanelData, StoringAnEntryTellsTheOwner)
{
    ImageInfoPanelData data;
    int capture = 0;
    int settings = 0;
    data.setCaptureInfoChanged([&] { ++capture; });
    data.setK7RInfoChanged([&] { ++settings; });
    // The value comes first and the key second. The counts are compared before anything is
    // cleared, so the test leaves open whether clearing calls the owner too.
    data.setCaptureInfoDictValue(u"x", ImageInfoPanelData::CaptureValueKey('B'));
    data.setK7RInfoDictValue(u"y", ImageInfoPanelData::K7RValueKey('C'));
    EXPECT_EQ(capture, 1);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(data.captureValue('B'), u"x");
    EXPECT_EQ(data.k7rValue('C'), u"y");
    // Clearing sets the labels back and every value to the blank text.
    data.clearCaptureInfoDict();
    data.clearK7RInfoDict();
    EXPECT_EQ(data.captureValue('B'), kBlank);
    EXPECT_EQ(data.k7rValue('C'), kBlank);
    EXPECT_EQ(data.k7rLabel('M'), u"imageInfoPanel_K7RInfo_Blank");
}

TEST(ImageInfoPanelData, FileSizesAndPixelSizes)
{
    // The unit changes only above its limit: 1024 bytes are still B, and 1025 / 1024 = 1.001 shows
    // as 1.0 KB. KB takes one decimal, MB and GB two, and a small count of bytes is padded to
    // three places. The ULL suffix is needed because 3 << 30 does not fit in a 32-bit int.
    const std::pair<unsigned long long, std::u16string> sizes[] = {
        {0, u"  0 B"},
        {1024, u"1024 B"},
        {1025, u"1.0 KB"},
        {1ULL << 20, u"1024.0 KB"},
        {(1ULL << 20) + 1024, u"1.00 MB"},
        {1ULL << 30, u"1024.00 MB"},
        {3ULL << 30, u"3.00 GB"},
    };
    for (const auto& [bytes, want] : sizes)
        EXPECT_EQ(ImageInfoPanelData::fileSizeStrWithUnit(bytes), want) << bytes;

    // The pixel size as every window shows it, a raw file's as any other's.
    const struct
    {
        // A megapixel is a million pixels, not 2^20: 640 * 480 = 307200 gives 0.31, where the
        // binary unit would give 0.29. The sizes under one megapixel show two decimals, the larger
        // ones one.
        int width, height;
        std::u16string want;
    } pixels[] = {
        {2000, 1500, u"3.0 MP (2000 x 1500)"},
        {2640, 1760, u"4.6 MP (2640 x 1760)"},
        {640, 480, u"0.31 MP (640 x 480)"},
        {0, 0, u"0.00 MP (0 x 0)"},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(SaveTargetGroupText::PictureSize(p.width, p.height), p.want);

    // Set last, so that the tables above are compared with a full stop. Only the decimal sign
    // changes; the unit and the layout stay the same.
    lvtest::ScopedEnv numeric("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(ImageInfoPanelData::fileSizeStrWithUnit(3ULL << 30), u"3,00 GB");
    EXPECT_EQ(SaveTargetGroupText::PictureSize(640, 480), u"0,31 MP (640 x 480)");
}
