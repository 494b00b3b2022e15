// The print dialog's window; its owner is the print controller.
#pragma once

#include <QDialog>

class PrintController;

class PrintDialog : public QDialog
{
public:
    explicit PrintDialog(PrintController& controller);

    PrintController* printController = nullptr;
};
