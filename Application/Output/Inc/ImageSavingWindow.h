// The nib of the saving window: builds the window and connects the outlets
// of its controller.
#pragma once

class ImageSavingWindowController;
class QWidget;

QWidget* ImageSavingWindow(ImageSavingWindowController& owner);
