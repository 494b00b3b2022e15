// WhiteBalanceNames: the white balances as the program writes them into raw
// files and names them in every window, in one table. Some cameras write
// another word for a preset ("Daylight" for "Sunlight", "Cloudy" for
// "Overcast", "Tungsten" for "Incandescent"); a label and its other word are
// the same white balance and bear one name everywhere: the adjustment
// panel's list, the white-balance dialog, the review window's status line
// and the information panel.
//
// No Qt: the names are the localized texts of the keys.
#pragma once

#include <array>
#include <string_view>

class WhiteBalanceNames
{
public:
    struct Preset
    {
        const char* label;    // as the program writes it into a raw file
        const char* synonym;  // what some cameras write instead, or null
        const char* key;      // the localized text naming it
    };

    // The presets in the order of the lists that offer them: the
    // white-balance dialog (then the file's own white balance) and the
    // adjustment panel (where the custom entry stands at kCustomIndex while
    // the picture's white balance is a custom one).
    static constexpr std::array<Preset, 8> kPresets = {{
        {"Sunlight", "Daylight", "InfoWinWBSettingSunlight185"},
        {"Shade", nullptr, "InfoWinWBSettingShade186"},
        {"Overcast", "Cloudy", "InfoWinWBSettingOvercast187"},
        {"Incandescent", "Tungsten", "InfoWinWBSettingIncandescent188"},
        {"Fluorescent", nullptr, "InfoWinWBSettingFluorescent189"},
        {"Flash", nullptr, "InfoWinWBSettingFlash190"},
        {"Auto", nullptr, "InfoWinWBSettingAuto184"},
        {"Monochrome", nullptr, "InfoWinWBSettingMonochrome"},
    }};
    // A camera's own custom white balance: its label and its name's key,
    // and its place in the adjustment panel's list.
    static constexpr char kCustomLabel[] = "Custom";
    static constexpr char kCustomKey[] = "InfoWinWBSettingCustom191";
    static constexpr int kCustomIndex = 6;

    // The index in kPresets of a preset's label or its other word; -1 for
    // any other label ("Custom" included).
    static int PresetIndex(std::u16string_view label);
    // The key of the text that names `label` (a preset's label or its other
    // word, or the custom label); null for any other label.
    static const char* KeyOf(std::u16string_view label);
};
