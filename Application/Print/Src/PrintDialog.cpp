/*
 * Builds the parentless print dialog, which points to a controller owned elsewhere.
 */
#include "PrintDialog.h"

PrintDialog::PrintDialog(PrintController& controller)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), printController(&controller)
{
}
