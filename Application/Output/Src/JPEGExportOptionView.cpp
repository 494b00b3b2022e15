/*
 * Puts the localized title and message into widgets that JPEGExportOptionViewNib creates, so
 * awakeFromNib has to run after it.
 */
#include "JPEGExportOptionView.h"

#include <QGroupBox>
#include <QLabel>

#include "FQtText.h"

JPEGExportOptionView::JPEGExportOptionView(QWidget* parent) : TargetGroupOptionView(parent) {}

void JPEGExportOptionView::awakeFromNib()
{
    TargetGroupOptionView::awakeFromNib();
    if (_sourceBox != nullptr)
        _sourceBox->setTitle(FQtText::Localized("SaveImagesAsSource"));
    if (_messageTF != nullptr)
        _messageTF->setText(FQtText::Localized("JPEGExportMessage"));
}
