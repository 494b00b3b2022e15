// The builders of the print dialog's two option windows' nibs,
// "InformationPrintWindow" and "HeaderFooterPrintWindow": their controls
// laid out, the outlets connected to the controller and the buttons to its
// actions. The texts are the controllers' (awakeFromNib).
#pragma once

class HeaderFooterPrintWindowController;
class InformationPrintWindowController;
class QDialog;

QDialog* InformationPrintWindow(InformationPrintWindowController& owner);
QDialog* HeaderFooterPrintWindow(HeaderFooterPrintWindowController& owner);
