// The nib of the main window: builds the window and connects the outlets of
// its controller: the folder tree on the left, the thumbnail grid in its
// scroll area on the right. The camera table and the info bars are empty
// panes that hold their places.
#pragma once

class MainWindowController;
class QWidget;

QWidget* MainWindow(MainWindowController& owner);
