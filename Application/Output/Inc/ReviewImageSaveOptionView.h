// The options of a review window's save-as panel (nib
// "ReviewImageSaveOptionView", built by its owner): the source's name, size
// and adjustment, the output's size, colour space, file format and JPEG
// quality, and the write-back box. The view reacts to the file format; its
// owner sets and reads the controls.
#pragma once

#include <QWidget>

class CorrectionSlider;
class QComboBox;
class QLabel;

class ReviewImageSaveOptionView : public QWidget
{
public:
    explicit ReviewImageSaveOptionView(QWidget* parent = nullptr);

    // The quality slider shows whole numbers.
    void awakeFromNib();
    // As ImageSaveOptionView's: the panel's file types and the quality.
    void fileFormatChanged(QComboBox* sender);
    void setVisibleQuality(bool visible);

    // Outlets, connected by the nib.
    CorrectionSlider* _qualitySlider = nullptr;
    QLabel* _qualityTitle = nullptr;
};
