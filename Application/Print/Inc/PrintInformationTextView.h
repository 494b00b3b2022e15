// The information text of one cell on a print page: a label (not editable,
// no background, no border) that shows the basic part of a picture's
// information (file name, capture date and time; camera on a second line),
// its capture part (shutter speed, aperture, ISO speed, exposure
// compensation and focal length on one line), both, or nothing. The page
// views set its box, alignment, font, colour and visibility.
//
// The text is drawn aligned in its box; a line longer than the box sets the
// whole text smaller, so that it is whole inside the box, on the screen as on
// paper.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QLabel>
#include <QRect>

class QPainter;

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

    // The box the page gives the text, in the page's coordinates.
    void setBox(const QRect& box);
    QRect box() const { return m_box; }
    // Draws the text on `painter`, whose coordinates are the page's.
    void drawText(QPainter& painter) const;
    // The factor the text is drawn at: 1 when its widest line fits the box,
    // less when it is set smaller to fit.
    double textScale() const;

    // The text of `info` with the parts asked for.
    static std::u16string ComposeText(const PrintInformations* info, bool basic, bool capture);

    const PrintInformations* printInfo() const { return _printInfo.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect m_box;
    std::unique_ptr<PrintInformations> _printInfo;
    bool _enableBasicInfo = false;
    bool _enableCaptureInfo = false;
};
