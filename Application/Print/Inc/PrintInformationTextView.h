// The information text of one cell on a print page: a label (not editable,
// no background, no border) that shows the basic part of a picture's
// information (file name, capture date and time; camera on a second line),
// its capture part (shutter speed, aperture, ISO speed, exposure
// compensation and focal length on one line), both, or nothing. The page
// views set its frame, alignment, font, colour and visibility.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QLabel>

#include "PrintInformations.h"

class PrintInformationTextView : public QLabel
{
public:
    explicit PrintInformationTextView(QWidget* parent = nullptr);

    // Reads the information of `path` (none: no information) and rebuilds
    // the text.
    void setFilePath(const std::optional<std::string>& path);
    void setEnableBasicInfo(bool enable, bool andUpdate);
    void setEnableCaptureInfo(bool enable, bool andUpdate);
    bool enableBasicInfo() const { return _enableBasicInfo; }
    bool enableCaptureInfo() const { return _enableCaptureInfo; }
    // Composes the text and shows it.
    void updateString();

    // The text of `info` with the parts asked for.
    static std::u16string ComposeText(const PrintInformations* info, bool basic, bool capture);

    const PrintInformations* printInfo() const { return _printInfo.get(); }

private:
    std::unique_ptr<PrintInformations> _printInfo;
    bool _enableBasicInfo = false;
    bool _enableCaptureInfo = false;
};
