// The dialog that asks which colour mode the selected raw files get (nib
// "ColorModeChangeWindow"). A stand-in for now (SettingChoiceWindowStub).
#pragma once

#include "SettingChoiceWindowStub.h"

class ColorModeChangeWindowController : public SettingChoiceWindowStub
{
public:
    ColorModeChangeWindowController()
        : SettingChoiceWindowStub("ColorModeChangeWindow", "InfoWinColorMode",
                                  {"ColorModeStandard", "ColorModeVivid", "ColorModeNeutral", "ColorModePortrait",
                                   "ColorModeLandscape", "EditPanelWBSettingOriginal"})
    {
    }
};
