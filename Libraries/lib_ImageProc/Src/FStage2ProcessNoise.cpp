// The noise steps of stage 2: the multi-scale noise reduction of a high ISO
// (step 6), and for a low ISO the chroma blurs (steps 8, 9 and 12) and the
// edge-preserving FIR noise removal (step 11); step 13 has no work. Not
// built yet: each passes the image through.
#include "FStage2Process.h"

bool FStage2Process::priNewDenoise()
{
    return true;
}

bool FStage2Process::priChromaBlurSmall()
{
    return true;
}

bool FStage2Process::priChromaBlur1()
{
    return true;
}

bool FStage2Process::priFIRNoiseRemoval()
{
    return true;
}

bool FStage2Process::priChromaBlurBig()
{
    return true;
}

bool FStage2Process::priStep13()
{
    return true;
}
