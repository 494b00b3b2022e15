// The nib of the about window: builds the window and connects the outlets of
// its controller.
#pragma once

class AboutWindowController;
class QWidget;

QWidget* AboutWindow(AboutWindowController& owner);
