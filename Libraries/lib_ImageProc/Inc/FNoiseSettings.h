// FNoiseSettings: the chroma and luma noise-reduction levels, 0 to 1, as the
// windows keep them; they start at 0.5 each.
#pragma once

struct FNoiseSettings
{
    double m_fChroma = 0.5;
    double m_fLuma = 0.5;
};
