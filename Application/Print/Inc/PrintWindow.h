// The builder of the print dialog's nib, "Print": the preview in its box
// with the page chooser, the paper and print-size rows, the group, copies,
// rotation and cropping, adjust mode and named setting, information and
// header/footer options, the source-size text, and Page Setup, Print,
// Cancel and OK; the outlets connected to the controller and the controls
// to its actions. The controller sets the dialog up (awakeFromNib).
#pragma once

class PrintController;
class PrintDialog;

PrintDialog* PrintWindow(PrintController& owner);
