// Where the gallery puts things, shared with the screenshot tests that read
// the pictures back. Coordinates are in the page's window.
#pragma once

namespace gallery
{
// The controls page: enabled controls in the left column, the same ones
// disabled in the right.
inline constexpr int kControlsWidth = 620;
inline constexpr int kControlsHeight = 560;
inline constexpr int kEnabledColumn = 20;
inline constexpr int kDisabledColumn = 320;
// The background grey of the controls page.
inline constexpr double kControlsBackground = 0.4;
// The correction slider: -2 to 2 at 0.7 (its knob then lies right of
// kSliderWidth / 2), 200 x 14 at (column, kSliderTop).
inline constexpr int kSliderTop = 80;
inline constexpr int kSliderWidth = 200;

// The monitor verification panel: its background box from (12, 12), 536 x 450;
// the left margin of the box holds no text.
inline constexpr int kMonitorBackgroundX = 20;
inline constexpr int kMonitorBackgroundY = 240;

// The about window: the header band along the top of the box.
inline constexpr int kAboutBandX = 300;
inline constexpr int kAboutBandY = 22;
}

namespace gallery
{
// The folder tree page: the tree fills a window of this size.
inline constexpr int kFolderTreeWidth = 260;
inline constexpr int kFolderTreeHeight = 320;
// The grid page: three grids one above the other, each a viewport
// kGridViewportWidth wide from the page's left edge: size 100 at the top,
// size 160 from kGrid160Top (its second cell selected, its first a locked
// and marked JPEG, its third a transferred raw file), the detailed layout
// from kGridDetailedTop.
inline constexpr int kGridViewportWidth = 800;
inline constexpr int kGrid100Height = 130;
inline constexpr int kGrid160Top = 130;
inline constexpr int kGrid160Height = 200;
inline constexpr int kGridDetailedTop = 330;
inline constexpr int kGridDetailedHeight = 150;
inline constexpr int kGridPageHeight = 480;
inline constexpr int kGrid160Cell = 192;
// The page "grid-files": one grid at size 192, as high as two rows.
inline constexpr int kGridFilesHeight = 480;
// A rubber band is held in the size-100 grid, from the empty place right of
// its six cells (x 720 to 800) up and left over its fourth to sixth cells.
inline constexpr int kGridBandFromX = 790;
inline constexpr int kGridBandFromY = 115;
inline constexpr int kGridBandToX = 380;
inline constexpr int kGridBandToY = 30;
}
