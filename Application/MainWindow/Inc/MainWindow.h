// The nib of the main window: builds the window and connects the outlets of
// its controller: the folder tree under its bar and the camera table under
// its own on the left, with the camera's summary and the import button on
// the tab below; the thumbnail grid in its scroll area on the right.
#pragma once

class MainWindowController;
class QWidget;

QWidget* MainWindow(MainWindowController& owner);
