// The nib of the progress window: builds the window and connects the
// outlets of its controller.
#pragma once

class SimpleProgressWindowController;
class QWidget;

QWidget* SimpleProgressWindow(SimpleProgressWindowController& owner);
