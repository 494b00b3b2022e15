// The option window of the print dialog's information text (nib
// "InformationPrintWindow"): whether the basic and the capture part are
// printed, the font and colour, and where the text stands (seven positions).
#pragma once

#include <array>

#include "PrintOptionWindowController.h"

class QCheckBox;

class InformationPrintWindowController : public PrintOptionWindowController
{
public:
    // The position items' keys, by index.
    static constexpr std::array<const char*, 7> kPositionKeys = {
        "PostionAuto",
        "InfoPringPositionExternalLowerLeft",
        "InfoPringPositionExternalLowerCenter",
        "InfoPringPositionExternalLowerRight",
        "InfoPringPositionInternalLowerLeft",
        "InfoPringPositionInternalLowerCenter",
        "InfoPringPositionInternalLowerRight",
    };

    InformationPrintWindowController();

    void setBasicInfoCheckBox(bool on);
    void setCaptureInfoCheckBox(bool on);
    bool isBasicInfoCheckBoxOn();
    bool isCaptureInfoCheckBoxOn();

    // Outlets, as the builder connects them.
    QCheckBox* basicInfoCBox = nullptr;
    QLabel* basicInfoTextField = nullptr;
    QCheckBox* captureInfoCBox = nullptr;
    QLabel* captureInfoTextField = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;
};
