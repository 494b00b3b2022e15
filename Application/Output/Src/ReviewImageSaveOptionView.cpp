/*
 * Keeps the quality slider and its title in step with the chosen file format, passing the format's
 * index to ImageSaveOptionView::ApplyFileFormat, and lets callers show or hide the two together.
 * awakeFromNib must follow the creation of the slider to switch it to integers.
 */
#include "ReviewImageSaveOptionView.h"

#include <QComboBox>
#include <QLabel>

#include "CorrectionSlider.h"
#include "ImageSaveOptionView.h"

ReviewImageSaveOptionView::ReviewImageSaveOptionView(QWidget* parent) : QWidget(parent) {}

void ReviewImageSaveOptionView::awakeFromNib()
{
    if (_qualitySlider != nullptr)
        _qualitySlider->setInteger(true);
}

void ReviewImageSaveOptionView::fileFormatChanged(QComboBox* sender)
{
    // A null sender counts as index 0, the first entry of the format box.
    ImageSaveOptionView::ApplyFileFormat(window(), sender != nullptr ? sender->currentIndex() : 0, _qualitySlider,
                                         _qualityTitle);
}

void ReviewImageSaveOptionView::setVisibleQuality(bool visible)
{
    if (_qualitySlider != nullptr)
        _qualitySlider->setVisible(visible);
    if (_qualityTitle != nullptr)
        _qualityTitle->setVisible(visible);
}
