// One registered tanh table: the table handed out, its key and its three
// channel arrays, which the container owns (the table borrows them).
#pragma once

#include <memory>

#include "ColorTypes.h"
#include "FCLUT.h"

struct FTanhLUTContainer
{
    std::unique_ptr<FPixelProc2::FCLUT> m_pLUT;
    FColorFloat m_Limit;
    FColorFloat m_Slope;
    std::unique_ptr<short[]> m_pRed;
    std::unique_ptr<short[]> m_pGreen;
    std::unique_ptr<short[]> m_pBlue;
};
