// The options of a JPEG export, shown below the export panel's folder list
// (nib "JPEGExportOptionView", built by its owner): a message on what the
// export does and, in a box, which raw files give up the JPEG image they
// carry (every raw file in view, the marked ones, the selected ones, each
// titled with its count and size) with the chosen group's picture size.
#pragma once

#include "TargetGroupOptionView.h"

class QGroupBox;
class QLabel;

class JPEGExportOptionView : public TargetGroupOptionView
{
public:
    explicit JPEGExportOptionView(QWidget* parent = nullptr);

    // Titles the box "SaveImagesAsSource" and shows "JPEGExportMessage".
    void awakeFromNib() override;

    // Outlets, connected by the nib.
    QGroupBox* _sourceBox = nullptr;
    QLabel* _messageTF = nullptr;
};
