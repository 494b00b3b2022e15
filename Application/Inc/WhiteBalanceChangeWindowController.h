// The dialog that asks which white-balance preset the selected raw files get
// (nib "WhiteBalanceChangeWindow"). A stand-in for now
// (SettingChoiceWindowStub).
#pragma once

#include "SettingChoiceWindowStub.h"

class WhiteBalanceChangeWindowController : public SettingChoiceWindowStub
{
public:
    WhiteBalanceChangeWindowController()
        : SettingChoiceWindowStub("WhiteBalanceChangeWindow", "InfoWinWhiteBalance",
                                  {"InfoWinWBSettingSunlight185", "InfoWinWBSettingShade186",
                                   "InfoWinWBSettingOvercast187", "InfoWinWBSettingIncandescent188",
                                   "InfoWinWBSettingFluorescent189", "InfoWinWBSettingFlash190",
                                   "InfoWinWBSettingAuto184", "InfoWinWBSettingMonochrome",
                                   "EditPanelWBSettingOriginal"})
    {
    }
};
