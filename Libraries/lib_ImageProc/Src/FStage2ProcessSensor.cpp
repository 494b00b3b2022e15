// The sensor half of stage 2: the saturation levels, drift, dark gain,
// black level and image areas of the set-up, and steps 0 to 4. Not built
// yet: the set-up leaves its values neutral and the steps pass the image
// through.
#include "FStage2Process.h"

void FStage2Process::priSetupSaturationLevels()
{
}

void FStage2Process::priSetupDriftAndDarkGain()
{
}

void FStage2Process::priSetupImageAreasAndBlack()
{
}

void FStage2Process::priScaleSaturationLevels()
{
}

bool FStage2Process::priCorrectionProcess()
{
    return true;
}

bool FStage2Process::priReplaceBadPixels()
{
    return true;
}

bool FStage2Process::priSharpenRed()
{
    return true;
}

bool FStage2Process::priNeutralizeHighlight()
{
    return true;
}

bool FStage2Process::priDespeckle1()
{
    return true;
}
