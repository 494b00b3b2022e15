/*
 * Keeps the file panel and the quality controls in step with the chosen output format:
 * ApplyFileFormat sets the panel's name filter and default suffix, and shows the quality slider
 * and its title for JPEG only. The panel is adjusted only when the view's window is a QFileDialog,
 * and outlets left null are passed over.
 */
#include "ImageSaveOptionView.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>

#include "CorrectionSlider.h"

ImageSaveOptionView::ImageSaveOptionView(QWidget* parent) : TargetGroupOptionView(parent) {}

void ImageSaveOptionView::awakeFromNib()
{
    TargetGroupOptionView::awakeFromNib();
    if (_qualitySlider != nullptr)
        _qualitySlider->setInteger(true);
}

void ImageSaveOptionView::ApplyFileFormat(QWidget* window, int index, QWidget* qualitySlider, QWidget* qualityTitle)
{
    // Index -1, a box without a selection, counts as JPEG.
    const bool tiff = index == 1 || index == 2;
    if (auto* panel = qobject_cast<QFileDialog*>(window))
    {
        panel->setNameFilter(tiff ? QStringLiteral("*.tif *.tiff") : QStringLiteral("*.jpg *.jpeg"));
        panel->setDefaultSuffix(tiff ? QStringLiteral("tif") : QStringLiteral("jpg"));
    }
    if (qualitySlider != nullptr)
        qualitySlider->setVisible(!tiff);
    if (qualityTitle != nullptr)
        qualityTitle->setVisible(!tiff);
}

void ImageSaveOptionView::fileFormatChanged(QComboBox* sender)
{
    ApplyFileFormat(window(), sender != nullptr ? sender->currentIndex() : 0, _qualitySlider, _qualityTitle);
}

void ImageSaveOptionView::setVisibleQuality(bool visible)
{
    if (_qualitySlider != nullptr)
        _qualitySlider->setVisible(visible);
    if (_qualityTitle != nullptr)
        _qualityTitle->setVisible(visible);
}
