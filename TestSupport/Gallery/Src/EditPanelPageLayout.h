// What the pages "editpanel" and "editpanel-jpeg" show, shared with their
// screenshot test: the panel's width, and the points the JPEG/TIFF layout
// takes off its height with every section open (both cut rows and the white
// balance, colour mode and noise sections whole).
#pragma once

namespace gallery
{
inline constexpr int kEditPanelWidth = 272;
inline constexpr int kEditPanelJTRemoved = 286;
}
