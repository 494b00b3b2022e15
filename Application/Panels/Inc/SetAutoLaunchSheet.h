// The nib of the main window's automatic-launch sheet: a dialog, window-modal
// over `window` (standing alone when it is null), that explains the helper
// program, with the check box that switches the automatic launch on
// (checked) or off, Cancel, and the default button that confirms the choice.
// The owner connects the confirming button; Cancel, Escape and the close box
// end the sheet with 0 and change nothing.
#pragma once

class QAbstractButton;
class QDialog;
class QPushButton;
class QWidget;

QDialog* SetAutoLaunchSheet(QWidget* window, QPushButton*& activeAutoLaunchBt,
                            QAbstractButton*& activeAutoLaunchCheckBox);
