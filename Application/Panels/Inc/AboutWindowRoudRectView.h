// The about window's background panel: the information panel's rounded box
// under a second name, with the same fields, defaults and drawing.
#pragma once

#include "ImageInfoPanelRoundRectView.h"

class AboutWindowRoudRectView : public ImageInfoPanelRoundRectView
{
public:
    using ImageInfoPanelRoundRectView::ImageInfoPanelRoundRectView;
};
