// The nib of the main window: builds the window and connects the outlets of
// its controller. The folder tree, the grid, the camera table and the info
// bars are empty panes that hold their places.
#pragma once

class MainWindowController;
class QWidget;

QWidget* MainWindow(MainWindowController& owner);
