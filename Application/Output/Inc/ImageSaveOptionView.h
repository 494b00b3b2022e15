// The options of a batch save, shown below the save panel's folder list
// (nib "ImageSaveOptionView", built by its owner): which pictures (every raw
// file in view, the marked ones, the selected raw files, each titled with
// its count and size) and their picture size, how they are developed, and
// the output's size, colour space, file format and JPEG quality. The view
// reacts to the group and the file format; its owner sets and reads the
// other controls.
#pragma once

#include <string>

#include "NSThumbnailItem.h"
#include "TargetGroupOptionView.h"

class CorrectionSlider;
class QButtonGroup;
class QComboBox;
class QLabel;

class ImageSaveOptionView : public TargetGroupOptionView
{
public:
    explicit ImageSaveOptionView(QWidget* parent = nullptr);

    // The quality slider shows whole numbers.
    void awakeFromNib() override;

    // The file-format box's action: TIFF (1 or 2) makes the panel offer
    // "tif" and "tiff" files and hides the quality; anything else offers
    // "jpg" and "jpeg" files and shows it. The panel is the view's window.
    void fileFormatChanged(QComboBox* sender);
    // Shows or hides the quality slider and its title.
    void setVisibleQuality(bool visible);

    // Outlets, connected by the nib.
    QButtonGroup* _adjustRB = nullptr;
    CorrectionSlider* _qualitySlider = nullptr;
    QLabel* _qualityTitle = nullptr;

    // What fileFormatChanged does to the panel `window` (when it is a file
    // panel) and the quality controls; shared with the review window's view.
    static void ApplyFileFormat(QWidget* window, int index, QWidget* qualitySlider, QWidget* qualityTitle);

    // The paths of `items` as records show them, "[a,b]".
    static std::string Paths(const ItemArray& items)
    {
        std::string text = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i ? "," : "") + (items[i] ? items[i]->mFilePath() : std::string());
        return text + "]";
    }
};
