// The nib of the image information panel: builds the panel's window (the
// file-facts box with its two pages, the capture box and the
// development-settings box, the copy and cancel buttons) and connects the
// outlets of its controller.
#pragma once

class ImageInfoPanelController;
class QWidget;

QWidget* ImageInfoPanel(ImageInfoPanelController& owner);
