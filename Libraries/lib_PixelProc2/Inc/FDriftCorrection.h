// The dark-level drift of the sensor along its top and bottom lines. Per
// line and channel: the slope (the change of the dark level across the whole
// image width, from the left edge to the right edge) and the offset (the
// dark level at the middle column).
#pragma once

namespace FPixelProc2
{
template <class C>
struct FDriftCorrection
{
    struct LineDef
    {
        C m_Slope{};
        C m_Offset{};
    };

    LineDef m_Top{};
    LineDef m_Bottom{};
};
} // namespace FPixelProc2
