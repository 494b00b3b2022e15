// The colour half of stage 2: the camera matrix and neutral, crosstalk,
// white-balance presets, automatic white balance, channel gains and the
// colour-mode compensation of the set-up, and step 10 (the colour
// transform). Not built yet: the camera matrix is the identity, the neutral
// and every gain (1, 1, 1), and step 10 passes the image through.
#include "FStage2Process.h"

void FStage2Process::priChooseColorMatrix()
{
    m_Setup.m_CameraMatrix = FColorMatrix::Identity();
    m_Setup.m_cfCameraNeutral = FColorFloat{1.0, 1.0, 1.0};
}

void FStage2Process::priCorrectCrosstalk()
{
}

void FStage2Process::priSetupCameraNeutral()
{
}

void FStage2Process::priSearchPresets()
{
}

void FStage2Process::priAutoWhiteBalance()
{
}

void FStage2Process::priSetupChannelGains()
{
}

void FStage2Process::priColorModeCompensation()
{
}

bool FStage2Process::priColorTransform()
{
    return true;
}
