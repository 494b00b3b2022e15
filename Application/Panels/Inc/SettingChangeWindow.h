// The builders of the two pick dialogs' nibs, "WhiteBalanceChangeWindow" and
// "ColorModeChangeWindow": one layout (the box with the file line, the list
// of choices and the message; Cancel and Save below), its outlets connected
// to the controller and its buttons to the controller's actions. The texts
// are the controllers' (awakeFromNib).
#pragma once

class ColorModeChangeWindowController;
class QDialog;
class WhiteBalanceChangeWindowController;

QDialog* WhiteBalanceChangeWindow(WhiteBalanceChangeWindowController& owner);
QDialog* ColorModeChangeWindow(ColorModeChangeWindowController& owner);
