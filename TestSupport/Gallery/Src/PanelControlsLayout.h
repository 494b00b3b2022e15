// Where the page "panelcontrols" puts the adjustment panel's controls,
// shared with its screenshot test. Coordinates are in the page's window.
#pragma once

namespace gallery
{
inline constexpr int kPanelControlsWidth = 880;
inline constexpr int kPanelControlsHeight = 460;
// The histogram, 256 x 100: highlight limit 250, shadow limit 10; no count
// above level 240, so the highlight band shows alone at its right end.
inline constexpr int kHistogramX = 20;
inline constexpr int kHistogramY = 40;
inline constexpr int kHistogramW = 256;
inline constexpr int kHistogramH = 100;
// The wheel, 100 x 100, at the gains of 12M+29Y (the window panned 27
// pixels right): its marker, 11 x 11, lies in the 12 x 12 square at
// kWheelMarkerX/Y of the page.
inline constexpr int kWheelX = 300;
inline constexpr int kWheelY = 40;
inline constexpr int kWheelMarkerX = kWheelX + 72;
inline constexpr int kWheelMarkerY = kWheelY + 43;
// The noise controls, 120 x 16: chroma enabled at 0.5, luma disabled at 0.25.
inline constexpr int kNoiseX = 20;
inline constexpr int kNoiseChromaY = 172;
inline constexpr int kNoiseLumaY = 212;
// The two dialogs one above the other.
inline constexpr int kDialogsX = 450;
}
