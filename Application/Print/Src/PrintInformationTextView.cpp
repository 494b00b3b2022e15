#include "PrintInformationTextView.h"

PrintInformationTextView::PrintInformationTextView(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
}

void PrintInformationTextView::setFilePath(const std::optional<std::string>& path)
{
    _printInfo.reset();
    // Without a file the cell's text is empty.
    if (path)
        _printInfo = std::make_unique<PrintInformations>(path);
    updateString();
}

void PrintInformationTextView::setEnableBasicInfo(bool enable, bool andUpdate)
{
    _enableBasicInfo = enable;
    if (andUpdate)
        updateString();
}

void PrintInformationTextView::setEnableCaptureInfo(bool enable, bool andUpdate)
{
    _enableCaptureInfo = enable;
    if (andUpdate)
        updateString();
}

std::u16string PrintInformationTextView::ComposeText(const PrintInformations* info, bool basic, bool capture)
{
    std::u16string text;
    if (info == nullptr)
        return text;
    if (basic)
        text += info->fileName() + u" " + info->captureDate() + u"\n" + info->cameraName();
    if (capture)
    {
        if (basic)
            text += u"\n";
        text += info->shutterSpeed() + u" " + info->apertureValue() + u" " + info->ISOSpeed() + u" " +
                info->exposureCompensation() + u" " + info->focalLength();
    }
    return text;
}

void PrintInformationTextView::updateString()
{
    setText(QString::fromStdU16String(ComposeText(_printInfo.get(), _enableBasicInfo, _enableCaptureInfo)));
}
