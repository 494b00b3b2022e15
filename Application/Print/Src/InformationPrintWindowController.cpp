/*
 * Puts the information option window behind plain calls that set and read its two check boxes. The
 * labels are filled in once by awakeFromNib, and each accessor calls window() before it touches a
 * box. The choices stay in the widgets, so the caller has to fetch them before the controller is
 * destroyed.
 */
#include "InformationPrintWindowController.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>

#include "FQtText.h"
#include "PrintOptionWindows.h"

InformationPrintWindowController::InformationPrintWindowController()
    : PrintOptionWindowController("InformationPrintWindow")
{
}

QWidget* InformationPrintWindowController::loadNib()
{
    return InformationPrintWindow(*this);
}

void InformationPrintWindowController::awakeFromNib()
{
    basicInfoCBox->setText(FQtText::Localized("BasicInformation"));
    basicInfoTextField->setText(FQtText::Localized("BasicInformationDetailed"));
    captureInfoCBox->setText(FQtText::Localized("CaptureInformation"));
    captureInfoTextField->setText(FQtText::Localized("CaptureInformationDetailed"));
    setCommonTexts("InformationPrintWindowTitle", std::vector<const char*>(kPositionKeys.begin(), kPositionKeys.end()));
}

void InformationPrintWindowController::setBasicInfoCheckBox(bool on)
{
    window();
    basicInfoCBox->setChecked(on);
}

void InformationPrintWindowController::setCaptureInfoCheckBox(bool on)
{
    window();
    captureInfoCBox->setChecked(on);
}

bool InformationPrintWindowController::isBasicInfoCheckBoxOn()
{
    window();
    // A partially checked box counts as on, the same rule as for the capture box below.
    return basicInfoCBox->checkState() != Qt::Unchecked;
}

bool InformationPrintWindowController::isCaptureInfoCheckBoxOn()
{
    window();
    return captureInfoCBox->checkState() != Qt::Unchecked;
}
