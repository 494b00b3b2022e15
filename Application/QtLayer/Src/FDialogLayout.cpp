/*
 * Builds a dialog's closing row, with Cancel and the default button pushed to the right edge by a
 * stretch.
 */
#include "FDialogLayout.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "FQtText.h"

QHBoxLayout* FDialogLayout::CancelAndDefaultButtons(QWidget* dialog, QPushButton*& cancel,
                                                    QPushButton*& defaultButton, std::string_view defaultKey)
{
    cancel = new QPushButton(FQtText::Localized("CancelButtonLabel"), dialog);
    defaultButton = new QPushButton(FQtText::Localized(defaultKey), dialog);
    defaultButton->setDefault(true);
    // An auto-default button takes over as default when focused, and Enter would then cancel.
    cancel->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(defaultButton);
    return row;
}
