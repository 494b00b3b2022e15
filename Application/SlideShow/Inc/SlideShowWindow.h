// The nib of the slide show: builds the control window and the slide window
// with its view, and connects the outlets of their controller.
#pragma once

class SlideShowWindowController;
class QWidget;

QWidget* SlideShowWindow(SlideShowWindowController& owner);
