// Seeds of the information texts: the shooting data our writers store, a
// raw file's development settings and camera labels as a camera writes them,
// a JPEG's, and values no camera writes (non-ASCII labels, huge numbers).
#include <string>
#include <utility>
#include <vector>

#include "InfoTextRecords.h"
#include "Seeds.h"

namespace
{
using Record = std::pair<const char*, std::u16string>;

// Puts the three bytes in front of the records, which follow in the order of the list; nothing
// sorts them or drops a repeated key. The seeds pass kind 0 for raw files, 1 for the JPEG and 2
// for the TIFF.
lvfuzz::Bytes Input(uint8_t sizeBase, uint8_t sizeShift, uint8_t kind, const std::vector<Record>& records)
{
    lvfuzz::Bytes bytes = {sizeBase, sizeShift, kind};
    for (const auto& [key, value] : records)
        lvfuzz::AppendInfoTextRecord(bytes, key, value);
    return bytes;
}
} // namespace

LV_FUZZ_SEEDS(info_texts)
{
    // TIME and EXIF_DATETIME agree: 1262347200 seconds after the start of 1970 is 12:00:00 on 1
    // January 2010 in UTC.
    const std::vector<Record> shooting = {
        {"SH_DESC", u"1/250"}, {"AP_DESC", u"8.0"},    {"ISO", u"400"},         {"FLASH", u"0"},
        {"TIME", u"1262347200"}, {"CAMMANUF", u"Maker"}, {"CAMMODEL", u"Maker Model 7"}, {"PMODE", u"P"},
        {"EXPNET", u"-0.667"}, {"BRACKET", u"0.3"}, {"FLENGTH", u"35"}, {"LENSFRANGE", u"18 to 50"},
        {"RESOLUTION", u"HI"}, {"WB_DESC", u"Daylight"}, {"CM_DESC", u"Vivid"}, {"AEMODE", u"A"},
        {"AFMODE", u"S"}, {"DRIVE", u"SINGLE"}, {"FIRMVERS", u"1.02"}, {"rpUniqueID", u"0A1B2C3D"},
        {"EXIF_DATETIME", u"2010:01:01 12:00:00"}};
    seeds.Add("raw-shooting-data", Input(24, 16, 0, shooting));
    // Works on a copy, so the development seed holds the 21 shooting records first and the 16
    // settings after them. WB_DESC and CM_DESC thus appear next to their _ORIG forms with
    // different values, Daylight against Cloudy and Vivid against Portrait.
    std::vector<Record> settings = shooting;
    for (const Record& r : std::vector<Record>{{"rpExposureCompensation", u"0.50"}, {"rpContrast", u"-1.00"},
                                               {"rpShadow", u"0.10"}, {"rpHighlight", u"0.00"},
                                               {"rpSaturation", u"0.30"}, {"rpSharpness", u"1.00"},
                                               {"rpFillFlash", u"0.20"}, {"rpColorAdjust", u"12M+29Y"},
                                               {"rpColorSpace", u"3"}, {"rpChromaNoise", u"0.5"},
                                               {"rpLumaNoise", u"0.25"}, {"rpSettingMode", u"Custom Setting Mode"},
                                               {"rpQuality", u"9"}, {"rpSoftware", u"LumiVane"},
                                               {"WB_DESC_ORIG", u"Cloudy"}, {"CM_DESC_ORIG", u"Portrait"}})
        settings.push_back(r);
    seeds.Add("raw-development-settings", Input(200, 12, 0, settings));
    // The exposure time here is a word, not a number or a fraction as in the shooting data.
    seeds.Add("jpeg-file", Input(90, 10, 1, {{"CAMMODEL", u"Model 7"}, {"ISO", u"100"}, {"SH_DESC", u"BULB"},
                                             {"rpColorSpace", u"2"}, {"rpQuality", u"6"}}));
    seeds.Add("tiff-file", Input(1, 30, 2, {{"AP_DESC", u"5.6"}, {"EXPNET", u"0"}, {"PMODE", u"M"}}));
    // The numbers probe conversion limits: 1e308 fits a double but not a float, 1e999 fits
    // neither, and 99999999999 is beyond 32 bits. Among the labels, U+4E2D does not fit in one
    // byte, while the accented letters and the superscript one do.
    seeds.Add("values-no-camera-writes",
              Input(255, 47, 0,
                    {{"EXPNET", u"1e308"}, {"PMODE", u"P"}, {"WB_DESC", u"Lumi\u00e8re"}, {"CM_DESC", u"Mode\u4e2d"},
                     {"AP_DESC", u"5.6\u00b9"}, {"FLENGTH", u"50\u00e9"}, {"LENSFRANGE", u"50\u00e8"},
                     {"ISO", u"99999999999"}, {"rpChromaNoise", u"-nan"}, {"rpLumaNoise", u"1e999"},
                     {"TIME", u"-1"}, {"BRACKET", u"\u00e9"}}));
}
