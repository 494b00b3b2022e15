// Local tone (fill light): the gain table that turns the user's fill-light
// setting into a linear gain factor per log-gain value. The output rendering
// multiplies each linear pixel by table[log gain] / unity.
#pragma once

#include "FLUTTemplate.h"

namespace FPixelProc2
{
// Fills the 65536 entries of the table for a log gain v (ln × 1024, a signed
// 16-bit value; negative values in the upper half) with
// unity × exp(x × tanh(v × k)), x = 1.33 × strength and
// k = 1 / (1024 × (|x| + 0.0625)^(1/4)), rounded; a positive log gain is
// limited to trunc(e^x × unity): from the first positive entry that reaches
// it, both halves repeat their last values. The manager passes unity 256.
//
// The strength is limited to the slider range −2..2; one that is not finite
// counts as 0, which gives unity everywhere. Entries saturate at 32767.
// A null table or one of another size fails the assertion
// "pGainLUT != NULL" or "pGainLUT->GetSize() == 0x10000" (an FException).
void GenerateRetinexGainLUT(FLUTTemplate<short>* pGainLUT, double fStrength, int iUnity);
} // namespace FPixelProc2
