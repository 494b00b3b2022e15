/*
 * Turns a picture's property list into the texts of two information tables, one for capture data
 * and one for development settings. Each table is a dictionary with a label entry and a value
 * entry per row letter. Short property values pass through a vocabulary to a long key, and the
 * lookup given at construction turns that key into display text. Property readers return a single
 * space for a missing text, and much of the code tests for that space. setK7RInfoFromProps has to
 * run before setK7RInfoForKind, which overwrites some of its rows and reads the noise values it
 * stored.
 */
#include "ImageInfoPanelData.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "FDateTimeStr.h"
#include "FNumberFormat.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "PropertyTextHelpers.h"
#include "RawFileSettings.h"
#include "WhiteBalanceNames.h"

namespace
{
// A dictionary key: `prefix` followed by one letter. Built in place, where
// gcc 12 takes the sum of a string and a character for a copy past the
// string's end and warns (-Warray-bounds).
std::string LetterKey(std::string_view prefix, char letter)
{
    std::string key;
    key.reserve(prefix.size() + 1);
    key.append(prefix);
    key.push_back(letter);
    return key;
}

using lvtext::EightBit;
using lvtext::Has;
using lvtext::LeadingNumber;
using lvtext::Narrow;
using lvtext::Whole;
using lvtext::Widen;

// The text of a property, " " when it is missing.
std::u16string Text(const FPropList& props, const char* key, const char* fallback = " ")
{
    // The getter hands back a reference that may be to this fallback, so the fallback has to
    // outlive the call. The found flag, not the content of the string, decides whether the
    // property counts as missing.
    static const FUnicodeStr kNone;
    bool found = false;
    const FUnicodeStr& value = props.GetStrPropValue(FUnicodeStr(key), kNone, &found);
    return found ? EightBit(value) : Widen(fallback);
}

double Float(const FPropList& props, const char* key, double fallback)
{
    return props.GetFloatPropValue(FUnicodeStr(key), fallback);
}

// The integer a text begins with (as atoi reads it), 0 for none.
long LeadingInteger(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

// "%1.2f" with a full stop whatever the locale. The buffer holds any double
// (a sign, 309 digits, the point and two places): a file may say 1e300.
std::u16string FixedPoint2(double value)
{
    // max_exponent10 is 308 for a double, so the buffer has 316 characters against the 313 the
    // longest result needs.
    char buffer[std::numeric_limits<double>::max_exponent10 + 8];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc())
        return {};
    // to_chars writes no terminating null, so the length has to come from the end pointer it
    // returns.
    return Widen(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

std::u16string DateAndTime(unsigned int seconds)
{
    return Whole(FDateTimeStr::GetLocalDateStr(seconds)) + u" " + Whole(FDateTimeStr::GetLocalTimeStr(seconds));
}

// The focal-length range "18 to 50" as "18-50"; any other text unchanged.
std::u16string RangeText(const std::u16string& range)
{
    // The trailing %c detects leftover text: "18 to 50" converts two fields and is shortened,
    // while "18 to 50 mm" converts three and stays as it is. "18.5 to 50" stops at the full stop
    // after one field and is also left alone, so no decimals are lost.
    int low = 0;
    int high = 0;
    char tail = 0;
    const std::string text = Narrow(range);
    if (std::sscanf(text.c_str(), "%d to %d%c", &low, &high, &tail) == 2)
        return Widen(std::to_string(low) + "-" + std::to_string(high));
    return range;
}
}

// m_lookup has to be set before the body runs, because both clear methods localize their row
// labels through it.
ImageInfoPanelData::ImageInfoPanelData(Lookup lookup) : m_lookup(std::move(lookup))
{
    setShortKeyDict();
    clearCaptureInfoDict();
    clearK7RInfoDict();
}

// Splits a list such as "A,B,Q" into the row letters A, B and Q. Only commas are dropped, so a
// space in the list would become a letter of its own.
std::vector<char> ImageInfoPanelData::Letters(std::string_view list)
{
    std::vector<char> letters;
    for (char c : list)
        if (c != ',')
            letters.push_back(c);
    return letters;
}

// Without a lookup the key itself is shown, so the tables still fill with readable, if
// untranslated, text.
std::u16string ImageInfoPanelData::Localized(std::string_view key) const
{
    return m_lookup ? m_lookup(key) : Widen(key);
}

// --- Vocabulary ---

void ImageInfoPanelData::addShortKeyDict(std::string_view function, std::string_view shortKey, std::string_view longKey)
{
    // The key is the function, an underscore and the short value, for example "ExposureMode_P".
    // Adding the same pair again replaces the earlier entry.
    _shortKeyDict[std::string(function) + "_" + std::string(shortKey)] = Widen(longKey);
}

void ImageInfoPanelData::setShortKeyDict()
{
    struct Entry
    {
        const char* function;
        const char* shortKey;
        const char* longKey;
    };
    // The function names with _ICON and _ICON_POS are built so that the joined key matches what
    // getIconName and getIconPos search for: "resolution_ICON" with "HI" is found as
    // "resolution_ICON_HI". A short value of one space is what Text returns for a missing
    // property, so those rows give missing data a text or icon of its own. The icons of one
    // function share a single image name and differ only in their position.
    static const Entry kEntries[] = {
        {"ExposureMode", "P", "InfoWinExpModeProgram168"},
        {"ExposureMode", "A", "InfoWinExpModeAperture169"},
        {"ExposureMode", "S", "InfoWinExpModeshutter170"},
        {"ExposureMode", "M", "InfoWinExpModeManual171"},
        {"ExposureMode", " ", "InfWinUnavailable473S"},
        {"CMSetting", "Standard", "ColorModeStandard"},
        {"CMSetting", "Vivid ", "ColorModeVivid"},
        {"CMSetting", "Neutral", "ColorModeNeutral"},
        {"CMSetting", "Portrait", "ColorModePortrait"},
        {"CMSetting", "Landscape", "ColorModeLandscape"},
        {"MeteringMode", "8", "EightSegmentMeteringMode"},
        {"MeteringMode", "A", "AverageMeteringMode"},
        {"MeteringMode", "C", "CenterAreaMeteringMode"},
        {"MeteringMode", " ", "InfWinUnavailable473S"},
        {"MeteringMode_ICON", "8", kMeteringModeIconName.data()},
        {"MeteringMode_ICON", "A", kMeteringModeIconName.data()},
        {"MeteringMode_ICON", "C", kMeteringModeIconName.data()},
        {"MeteringMode_ICON_POS", "8", "0"},
        {"MeteringMode_ICON_POS", "A", "1"},
        {"MeteringMode_ICON_POS", "C", "2"},
        {"Flash", "ON", "InfoWinFlashOn192"},
        {"Flash", "OFF", "InfoWinFlashOff193"},
        {"Flash", "REDEYE", "InfoWinRedEye194"},
        {"Flash", " ", "InfWinUnavailable473S"},
        {"resolution", "HI", "HighRes"},
        {"resolution", "MED", "MediumRes"},
        {"resolution", "LOW", "LowRes"},
        {"resolution", " ", "InfWinUnavailable473S"},
        {"resolution_ICON", "HI", kResolutionModeIconName.data()},
        {"resolution_ICON", "MED", kResolutionModeIconName.data()},
        {"resolution_ICON", "LOW", kResolutionModeIconName.data()},
        {"resolution_ICON", " ", kResolutionModeIconName.data()},
        {"resolution_ICON_POS", "HI", "2"},
        {"resolution_ICON_POS", "MED", "1"},
        {"resolution_ICON_POS", "LOW", "0"},
        {"resolution_ICON_POS", " ", "3"},
        {"DriveMode", "SINGLE", "InfoWinDriveModeSingle199"},
        {"DriveMode", "MULTI", "InfoWinDriveModeContinuous200"},
        {"DriveMode", "2S", "InfoWinDriveModeSelfTimer201"},
        {"DriveMode", "10S", "InfoWinDriveModeSelfTimer201"},
        {"DriveMode", "UP", "DriveModeMirrorLock202"},
        {"DriveMode", "AB", "imageInfoPanelBlank"},
        {"DriveMode", "OFF", "imageInfoPanelBlank"},
        {"AutoFocusSetting", "AF-S", "InfoWinFocusSettingAF-S179"},
        {"AutoFocusSetting", "AF-C", "InfoWinFocusSettingAF-C180"},
        {"AutoFocusSetting", "MF", "InfoWinFocusSettingM181"},
        {"AdjMode", "Auto", "AutoMode246"},
        {"AdjMode", "Custom", "CustomMode247"},
    };
    for (const Entry& entry : kEntries)
        addShortKeyDict(entry.function, entry.shortKey, entry.longKey);
    // The white balances by their one table: a preset's other word bears
    // the preset's name.
    for (const WhiteBalanceNames::Preset& preset : WhiteBalanceNames::kPresets)
    {
        // A preset's label and its synonym both lead to the same long key, so either word in a
        // file shows the same name.
        addShortKeyDict("WBSetting", preset.label, preset.key);
        if (preset.synonym != nullptr)
            addShortKeyDict("WBSetting", preset.synonym, preset.key);
    }
    addShortKeyDict("WBSetting", WhiteBalanceNames::kCustomLabel, WhiteBalanceNames::kCustomKey);
}

// An unknown short value gives kMissingKey and not an empty string, so LongName can pass the
// result straight to the lookup. This also covers functions without an entry for the single space,
// such as DriveMode.
std::string ImageInfoPanelData::getLongKeyName(std::string_view shortValue, std::string_view function) const
{
    const auto found = _shortKeyDict.find(std::string(function) + "_" + std::string(shortValue));
    return found != _shortKeyDict.end() ? Narrow(found->second) : std::string(kMissingKey);
}

// Unlike getLongKeyName, an unknown pair gives an empty name here, which stands for no icon.
// Values have to match the vocabulary exactly, including case.
std::string ImageInfoPanelData::getIconName(std::string_view shortValue, std::string_view function) const
{
    const auto found = _shortKeyDict.find(std::string(function) + "_ICON_" + std::string(shortValue));
    return found != _shortKeyDict.end() ? Narrow(found->second) : std::string();
}

std::string ImageInfoPanelData::getIconPos(std::string_view shortValue, std::string_view function) const
{
    const auto found = _shortKeyDict.find(std::string(function) + "_ICON_POS_" + std::string(shortValue));
    return found != _shortKeyDict.end() ? Narrow(found->second) : std::string();
}

// Reads a position text as stored by getIconPos. "0", an empty text and anything unexpected all
// end up as frame 0, so the result stays within 0 to 3.
int ImageInfoPanelData::FrameIndex(std::u16string_view text)
{
    if (text == u"1")
        return 1;
    if (text == u"2")
        return 2;
    if (text == u"3")
        return 3;
    return 0;
}

// Works in two steps: the short value finds a long key, then the key is localized. "P" with
// ExposureMode becomes "InfoWinExpModeProgram168" and then whatever text the lookup has for it.
std::u16string ImageInfoPanelData::LongName(const std::u16string& shortValue, std::string_view function) const
{
    return Localized(getLongKeyName(Narrow(shortValue), function));
}

// --- Capture table ---

std::string ImageInfoPanelData::CaptureLabelKey(char letter)
{
    return LetterKey("imageInfoPanel_CaptureInfo_KEY_", letter);
}

std::string ImageInfoPanelData::CaptureValueKey(char letter)
{
    return LetterKey("imageInfoPanel_CaptureInfo_VALUE_", letter);
}

// Writes the dictionary directly and not through setCaptureInfoDictValue, so resetting the table
// does not call m_captureChanged. A caller that needs a redraw after a reset has to arrange it.
void ImageInfoPanelData::clearCaptureInfoDict()
{
    static const std::pair<char, const char*> kLabels[] = {
        {'A', "InfoWinCaptureDate208"},  {'B', "InfoWinExposureMode"},
        {'C', "InfoWinExposureComp"},    {'D', "InfoWinISO"},
        {'E', "InfoWinWhiteBalance"},    {'Q', "InfoWinColorMode"},
        {'F', "InfoWinFlashSetting190"}, {'G', "InfoWinShutterSpeed"},
        {'H', "InfoWinAperture"},        {'I', "InfoWinMeteringMode"},
        {'J', "InfoWinFocus"},           {'K', "InfoWinFocalLength"},
        {'L', "InfoWinImageResolution"}, {'M', "InfoWinShootingMode"},
        {'N', "InfoWinCamSerial210"},    {'O', "InfoWinFirmwareVersion"},
        {'P', "imageInfoPanel_CaptureInfo_UniqID"},
    };
    const std::u16string blank = blankText();
    for (const auto& [letter, labelKey] : kLabels)
    {
        _CaptureInfoDict[CaptureLabelKey(letter)] = Localized(labelKey);
        _CaptureInfoDict[CaptureValueKey(letter)] = blank;
        // Rows A and P get no icon entry at all; captureIconName answers an empty name for them
        // just as it does for an empty entry.
        if (letter != 'A' && letter != 'P')
            _CaptureInfoDict[CaptureValueKey(letter) + "_ICON"] = u"";
    }
}

// The callback runs after every single write, so one call of setCaptureInfo triggers it many times
// while the table is still partly filled. A handler has to cope with a mixture of new and earlier
// rows.
void ImageInfoPanelData::setCaptureInfoDictValue(const std::u16string& value, const std::string& key)
{
    _CaptureInfoDict[key] = value;
    if (m_captureChanged)
        m_captureChanged();
}

std::u16string ImageInfoPanelData::DescriptionValue(const FPropList& props, const char* key, const char* origKey,
                                                    std::string_view function) const
{
    // Both texts are compared in their short form, before localization. With "Neutral" now and
    // "Standard" originally, the result is the long name of Neutral followed by " (ex-", the long
    // name of Standard and ")". A missing original reads as a space and adds nothing.
    const std::u16string now = Text(props, key);
    const std::u16string original = Text(props, origKey);
    std::u16string value = LongName(now, function);
    if (original != now && original != u" ")
        value = value + u" (ex-" + LongName(original, function) + u")";
    return value;
}

// Writes the value of every row from A to Q on each call, with the missing text where the property
// is absent, so no value text of the previous picture stays behind. Returns whether the picture
// counts as high ISO, the same distinction that setK7RInfoForKind takes as an argument.
bool ImageInfoPanelData::setCaptureInfo(const FPropList& props)
{
    const std::u16string missing = missingText();
    auto set = [this](char letter, const std::u16string& value) { setCaptureInfoDictValue(value, CaptureValueKey(letter)); };
    auto setIcon = [this](char letter, const std::string& name, const std::string& pos) {
        setCaptureInfoDictValue(Widen(name), CaptureValueKey(letter) + "_ICON");
        setCaptureInfoDictValue(Widen(pos), CaptureValueKey(letter) + "_ICON_POS");
    };

    // A: capture date and time.
    if (Has(props, "TIME"))
        set('A', DateAndTime(props.GetIntPropValue(FUnicodeStr("TIME"), 0)));
    else
        set('A', missing);

    // H: aperture, with the locale's decimal separator.
    if (Has(props, "AP_DESC"))
    {
        set('H', lvtext::Aperture(Text(props, "AP_DESC")));
    }
    else
    {
        set('H', missing);
    }

    // G: shutter speed.
    set('G', Has(props, "SH_DESC") ? Text(props, "SH_DESC") : missing);

    // D: ISO; from 400 on the file is high ISO.
    bool highISO = false;
    if (Has(props, "ISO"))
    {
        const std::u16string iso = Text(props, "ISO");
        set('D', iso);
        // The number is taken from the start of the text: "800" counts as high ISO, while a text
        // that starts with a word reads as 0 and does not.
        highISO = LeadingInteger(Narrow(iso)) >= 400;
    }
    else
    {
        set('D', missing);
    }

    // L: resolution with its icon.
    const std::u16string resolution = Text(props, "RESOLUTION");
    // The second test catches a property that is present but holds only a space; it is treated
    // like a missing one.
    if (Has(props, "RESOLUTION") && resolution != u" ")
    {
        set('L', LongName(resolution, "resolution"));
        setIcon('L', getIconName(Narrow(resolution), "resolution"), getIconPos(Narrow(resolution), "resolution"));
    }
    else
    {
        set('L', missing);
        // Empty names remove the icon that a previous picture may have left in this row.
        setIcon('L', "", "");
    }

    // N: maker and model, the maker left out when the model names it.
    {
        const std::u16string maker = Text(props, "CAMMANUF");
        const std::u16string model = Text(props, "CAMMODEL");
        std::u16string value;
        // A maker "Acme" with model "Acme X1" shows "Acme X1", while maker "Acme" with model "X1"
        // shows "Acme X1" by joining the two. The prefix comparison is case-sensitive. A maker of
        // one space is kept out of the joined text by the third test, so the model then stands
        // alone.
        if (maker == u" " && model == u" ")
            value = missing;
        else if (model.compare(0, maker.size(), maker) == 0)
            value = model;
        else if (maker != u" ")
            value = maker + u" " + model;
        else
            value = model;
        set('N', value);
    }

    // P: the unique identifier.
    const std::u16string unique = Text(props, "rpUniqueID");
    set('P', Has(props, "rpUniqueID") && unique != u" " ? unique : missing);

    // C: exposure compensation to the nearest sixth of a stop, and the
    // bracket step when the picture was bracketed.
    if (Has(props, "EXPNET"))
    {
        const std::u16string text = Text(props, "EXPNET");
        // There are three outcomes: a number equal to zero shows a plain "0", a text without a
        // leading number shows "+0.0", and any other number is rounded and shown with its sign and
        // one decimal. A value of 0.67 rounds to four sixths and appears as "+0.7", with the
        // locale's decimal separator.
        const std::optional<double> number = LeadingNumber(Narrow(text));
        std::u16string value;
        if (number && *number == 0.0)
            value = u"0";
        else if (!number)
            value = u"+0.0";
        else
            value = FNumberFormat::FormatLocale("%+0.1f", lvtext::NearestSixthOfAStop(*number));
        // A bracket step of "0.3" adds " (AB 0.3)" to the compensation; the single space of a
        // missing property adds nothing.
        const std::u16string bracket = Text(props, "BRACKET");
        if (bracket != u" ")
            value = value + u" (AB " + bracket + u")";
        set('C', value);
    }
    else
    {
        set('C', missing);
    }

    // B: exposure mode.
    set('B', LongName(Text(props, "PMODE"), "ExposureMode"));

    // I: metering mode with its icon. A missing mode shows the missing
    // text alone: the strip's blank frame beside it read as a second dash.
    if (Has(props, "AEMODE"))
    {
        const std::u16string mode = Text(props, "AEMODE");
        set('I', LongName(mode, "MeteringMode"));
        // The name and the position are looked up under the same short value, so a mode needs an
        // entry in both icon groups of the vocabulary to show its own frame.
        setIcon('I', getIconName(Narrow(mode), "MeteringMode"), getIconPos(Narrow(mode), "MeteringMode"));
    }
    else
        set('I', missing);

    // J: focus.
    set('J', LongName(Text(props, "AFMODE"), "AutoFocusSetting"));

    // K: focal length and the lens's range.
    const std::u16string focal = Text(props, "FLENGTH");
    if (Has(props, "FLENGTH") && focal != u" ")
    {
        // With focal length "35" and range "18 to 50" the row reads "35 mm (18-50)". A range with
        // the same text as the focal length is left out, so the number is not shown twice.
        const std::u16string range = Text(props, "LENSFRANGE");
        if (Has(props, "LENSFRANGE") && range != focal)
            set('K', focal + u" mm (" + RangeText(range) + u")");
        else
            set('K', focal + u" mm");
    }
    else
    {
        set('K', missing);
    }

    // E and Q: white balance and colour mode, with the ones they replaced.
    set('E', DescriptionValue(props, "WB_DESC", "WB_DESC_ORIG", "WBSetting"));
    set('Q', DescriptionValue(props, "CM_DESC", "CM_DESC_ORIG", "CMSetting"));

    // O: firmware version.
    const std::u16string firmware = Text(props, "FIRMVERS");
    set('O', Has(props, "FIRMVERS") && firmware != u" " ? firmware : missing);

    // M: drive mode; F: flash.
    set('M', LongName(Text(props, "DRIVE"), "DriveMode"));
    set('F', LongName(Text(props, "FLASH"), "Flash"));
    return highISO;
}

// The readers use find and not the index operator, so asking for an unknown letter returns an
// empty text and leaves the dictionary unchanged.
std::u16string ImageInfoPanelData::captureLabel(char letter) const
{
    const auto found = _CaptureInfoDict.find(CaptureLabelKey(letter));
    return found != _CaptureInfoDict.end() ? found->second : std::u16string();
}

std::u16string ImageInfoPanelData::captureValue(char letter) const
{
    const auto found = _CaptureInfoDict.find(CaptureValueKey(letter));
    return found != _CaptureInfoDict.end() ? found->second : std::u16string();
}

std::string ImageInfoPanelData::captureIconName(char letter) const
{
    const auto found = _CaptureInfoDict.find(CaptureValueKey(letter) + "_ICON");
    return found != _CaptureInfoDict.end() ? Narrow(found->second) : std::string();
}

// Position entries come into being only when setCaptureInfo writes them; clearCaptureInfoDict
// creates none. Until then the result is empty, which FrameIndex maps to 0.
std::string ImageInfoPanelData::captureIconPos(char letter) const
{
    const auto found = _CaptureInfoDict.find(CaptureValueKey(letter) + "_ICON_POS");
    return found != _CaptureInfoDict.end() ? Narrow(found->second) : std::string();
}

// --- Development-settings table ---

std::string ImageInfoPanelData::K7RLabelKey(char letter)
{
    return LetterKey("imageInfoPanel_K7RInfo_KEY_", letter);
}

std::string ImageInfoPanelData::K7RValueKey(char letter)
{
    return LetterKey("imageInfoPanel_K7RInfo_VALUE_", letter);
}

// Like its capture counterpart, this resets the rows without calling m_k7rChanged. The order of
// the adjustment labels B to H has to match the order of kSettings in setK7RInfoFromProps.
void ImageInfoPanelData::clearK7RInfoDict()
{
    static const std::pair<char, const char*> kLabels[] = {
        {'A', "K7RSaveDialogTitle"},
        {'B', "InfoWinPSExposure"},
        {'C', "InfoWinPSContrast"},
        {'D', "InfoWinPSShadow"},
        {'E', "InfoWinPSHighlight"},
        {'F', "InfoWinPSSaturation"},
        {'G', "InfoWinPSSharpness"},
        {'H', "InfoWinPSRetinex"},
        {'I', "InfoWinPSColorAdjustment"},
        {'J', "InfoWindowColorSpaceLabel"},
        {'K', "imageInfoPanel_K7RInfo_Quality"},
        {'L', "imageInfoPanel_K7RInfo_K7RAdjust"},
        {'M', "imageInfoPanel_K7RInfo_Blank"},
    };
    const std::u16string blank = blankText();
    for (const auto& [letter, labelKey] : kLabels)
    {
        _K7RInfoDict[K7RLabelKey(letter)] = Localized(labelKey);
        _K7RInfoDict[K7RValueKey(letter)] = blank;
    }
    // The noise values are held outside the table, since they become visible only when
    // setK7RInfoForKind shows a raw file at high ISO.
    m_chromaNoise = 0.5;
    m_lumaNoise = 0.5;
}

void ImageInfoPanelData::setK7RInfoDictValue(const std::u16string& value, const std::string& key)
{
    _K7RInfoDict[key] = value;
    if (m_k7rChanged)
        m_k7rChanged();
}

// Fills the rows that depend on the properties alone, whatever the kind of file, apart from the
// choice of defaults. For a raw file setK7RInfoForKind later replaces the rows A, J, K and L
// written here.
void ImageInfoPanelData::setK7RInfoFromProps(const FPropList& props, bool rawFile)
{
    const std::u16string missing = missingText();
    auto setLabel = [this](char letter, const std::u16string& text) { setK7RInfoDictValue(text, K7RLabelKey(letter)); };
    auto setValue = [this](char letter, const std::u16string& text) { setK7RInfoDictValue(text, K7RValueKey(letter)); };
    // The seven adjustments in the panel's order (letters B to H), then the
    // two noise reductions.
    using Setting = RawFileSettings::Setting;
    // The position in this list determines the row: the first setting goes to B, the seventh to H.
    // Moving an entry without moving its label in clearK7RInfoDict would show a value under the
    // wrong name.
    static constexpr Setting kSettings[] = {RawFileSettings::kExposure,   RawFileSettings::kContrast,
                                            RawFileSettings::kShadow,     RawFileSettings::kHighlight,
                                            RawFileSettings::kSaturation, RawFileSettings::kSharpness,
                                            RawFileSettings::kFillLight};
    const char* const chromaKey = RawFileSettings::Key(RawFileSettings::kChromaNoise);
    const char* const lumaKey = RawFileSettings::Key(RawFileSettings::kLumaNoise);
    const char* const colorAdjustKey = RawFileSettings::kColorAdjustKey;
    // A marker for an absent setting. The exact comparisons further down work because the fallback
    // is expected back unchanged, not computed; a file that really held -999.9 would read as
    // having no setting.
    constexpr double kNone = -999.9;

    // 1. The settings: a raw file's with their defaults, a saved file's
    // only when it carries them.
    if (rawFile)
    {
        m_chromaNoise = Float(props, chromaKey, RawFileSettings::Missing(RawFileSettings::kChromaNoise));
        m_lumaNoise = Float(props, lumaKey, RawFileSettings::Missing(RawFileSettings::kLumaNoise));
        setLabel('A', Localized("K7RSaveDialogTitle"));
        setValue('A', u"");
        char letter = 'B';
        for (const Setting setting : kSettings)
        {
            const double value = Float(props, RawFileSettings::Key(setting), RawFileSettings::Missing(setting));
            // The format forces a sign and one decimal, so 0.5 is shown as "+0.5" and zero as
            // "+0.0".
            setValue(letter++, FNumberFormat::FormatLocale("%+2.1f", value));
        }
        setValue('I', Text(props, colorAdjustKey));
    }
    else
    {
        m_chromaNoise = Float(props, chromaKey, kNone);
        m_lumaNoise = Float(props, lumaKey, kNone);
        char letter = 'B';
        for (const Setting setting : kSettings)
        {
            const double value = Float(props, RawFileSettings::Key(setting), kNone);
            // The same row order as for a raw file, but an absent setting shows the missing text
            // instead of a default that was never applied to this file.
            setValue(letter++, value == kNone ? missing : FNumberFormat::FormatLocale("%+2.1f", value));
        }
        setValue('I', Has(props, colorAdjustKey) ? Text(props, colorAdjustKey) : missing);
    }

    // 2. The adjust mode.
    const std::u16string mode = Text(props, "rpSettingMode");
    // The default mode and the K7R mode share one display text. A mode that none of the branches
    // knows is shown as it stands in the file.
    if (mode == u"Auto Setting Mode")
    {
        setLabel('L', Localized("imageInfoPanel_K7RInfo_K7RAdjust"));
        setValue('L', LongName(u"Auto", "AdjMode"));
    }
    else if (mode == u"Default Setting Mode" || mode == u"K7R Setting Mode")
    {
        setLabel('L', Localized("imageInfoPanel_K7RInfo_K7RAdjust"));
        setValue('L', u"K7R");
    }
    else if (mode == u"Custom Setting Mode")
    {
        setLabel('L', Localized("imageInfoPanel_K7RInfo_K7RAdjust"));
        setValue('L', LongName(u"Custom", "AdjMode"));
    }
    else
    {
        setValue('L', mode == u" " ? missing : mode);
    }

    // 3. The colour space.
    static const char16_t* const kSpaces[] = {u"sRGB",           u"AdobeRGB",       u"AppleRGB",
                                              u"EbuRGB",         u"Corbis RGB",     u"SMPTE-C RGB",
                                              u"ColorMatch RGB", u"WideGamut RGB",  u"BruceRGB",
                                              u"LumiVane RGB"};
    // Values from 2 to 11 select the ten names, so 2 gives kSpaces[0], "sRGB", and 11 gives
    // kSpaces[9]. The fallback of 100 lies outside that range and leads to the missing text. A new
    // name needs the upper limit raised along with the list.
    const unsigned int space = props.GetIntPropValue(FUnicodeStr("rpColorSpace"), 100);
    setValue('J', space >= 2 && space <= 11 ? std::u16string(kSpaces[space - 2]) : missing);
    setLabel('J', Localized("InfoWindowColorSpaceLabel"));

    // 4. The quality.
    const std::u16string quality = Text(props, "rpQuality");
    setValue('K', quality == u" " ? missing : quality);
    const std::u16string software = Text(props, "rpSoftware");

    // 5. Processing information: all nine settings present.
    bool processed = true;
    // A single absent setting makes the result false, and the short-circuit then skips the
    // remaining lookups. The raw file defaults play no part here, because every read uses the
    // marker as its fallback.
    for (const Setting setting : kSettings)
        processed = processed && Float(props, RawFileSettings::Key(setting), kNone) != kNone;
    processed = processed && Float(props, chromaKey, kNone) != kNone && Float(props, lumaKey, kNone) != kNone;

    // 6. The header: when the settings were applied, or when another
    // program last changed the file.
    const bool hasDigitized = Has(props, "EXIF_DATETIME_DIGITIZED");
    // The date is shown only together with a full set of settings. In all other cases the row
    // first gets the text for no processing information, which the next step may replace.
    if (hasDigitized && processed)
    {
        setLabel('A', Localized("InfoWindowDigitzedDateLabel"));
        setValue('A', DateAndTime(props.GetIntPropValue(FUnicodeStr("EXIF_DATETIME_DIGITIZED"), 0)));
    }
    else
    {
        setLabel('A', u"");
        setValue('A', Localized("InfoWindowNoProcInfo"));
    }
    // Applies only without a full set of settings, and overrides the text just written with the
    // change date and the software name. A file with all settings but no digitized date therefore
    // keeps the text for no processing information.
    if (Has(props, "EXIF_DATETIME") && !processed)
    {
        setLabel('A', Localized("InfoWinEditModified"));
        setValue('A', DateAndTime(props.GetIntPropValue(FUnicodeStr("EXIF_DATETIME"), 0)) + u" " + software);
    }
}

// Adapts the table to the kind of file and has to come after setK7RInfoFromProps, or its raw file
// rows would be overwritten again. The two flags are tested independently, and props may be null.
void ImageInfoPanelData::setK7RInfoForKind(const FPropList* props, bool rawFile, bool jpegFile, bool highISO)
{
    auto setLabel = [this](char letter, const std::u16string& text) { setK7RInfoDictValue(text, K7RLabelKey(letter)); };
    auto setValue = [this](char letter, const std::u16string& text) { setK7RInfoDictValue(text, K7RValueKey(letter)); };
    const std::u16string blank = blankText();

    // 7. A raw file: its settings are those it will be developed with; at
    // high ISO its noise reduction.
    if (rawFile)
    {
        setLabel('A', Localized("K7RSaveDialogTitle"));
        setValue('A', blank);
        // The rows for colour space and quality are reused: at high ISO they carry the two noise
        // reductions, otherwise both label and value are blanked. A stored 0.5 is shown as "0.50",
        // with a full stop even where the other numbers follow the locale.
        if (highISO)
        {
            setLabel('J', Localized("InfoWinChromaNR"));
            setValue('J', FixedPoint2(m_chromaNoise));
            setLabel('K', Localized("InfoWinLumaNR"));
            setValue('K', FixedPoint2(m_lumaNoise));
        }
        else
        {
            setLabel('J', blank);
            setValue('J', blank);
            setLabel('K', blank);
            setValue('K', blank);
        }
        setLabel('L', blank);
        setValue('L', blank);
    }

    // 8. A JPEG file: its colour setting.
    if (jpegFile)
    {
        setLabel('M', Localized("imageInfoPanel_K7RInfo_ColorSetting"));
        // The missing text is written first, so it remains when props is null or the setting is
        // none of the three known words. The words are compared exactly, in capitals.
        setValue('M', missingText());
        if (props != nullptr)
        {
            const std::u16string setting = Text(*props, "CM_DESC");
            if (setting == u"NORMAL")
                setValue('M', Localized("colorSetting_Normal"));
            else if (setting == u"SEPIA")
                setValue('M', Localized("colorSetting_Sepia"));
            else if (setting == u"B&W")
                setValue('M', Localized("colorSetting_BW"));
        }
    }
}

std::u16string ImageInfoPanelData::k7rLabel(char letter) const
{
    const auto found = _K7RInfoDict.find(K7RLabelKey(letter));
    return found != _K7RInfoDict.end() ? found->second : std::u16string();
}

std::u16string ImageInfoPanelData::k7rValue(char letter) const
{
    const auto found = _K7RInfoDict.find(K7RValueKey(letter));
    return found != _K7RInfoDict.end() ? found->second : std::u16string();
}

// --- File facts ---

std::u16string ImageInfoPanelData::fileSizeStrWithUnit(unsigned long long bytes)
{
    // The comparisons are strict, so a unit is used only above one whole of it: 1536 bytes give
    // 1.5 in KB, but exactly 1024 bytes are shown as "1024 B". Values that reach the last branch
    // are at most 1024, which a float and an int hold exactly. The minimum width of three pads
    // small counts with spaces, so 5 becomes "  5 B".
    const float size = static_cast<float>(bytes);
    if (size / 1073741824.0F > 1.0F)
        return FNumberFormat::FormatLocale("%.2f GB", size / 1073741824.0F);
    if (size / 1048576.0F > 1.0F)
        return FNumberFormat::FormatLocale("%3.2f MB", size / 1048576.0F);
    if (size / 1024.0F > 1.0F)
        return FNumberFormat::FormatLocale("%3.1f KB", size / 1024.0F);
    char text[32];
    std::snprintf(text, sizeof text, "%3d B", static_cast<int>(size));
    return Widen(text);
}
