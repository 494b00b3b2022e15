/*
 * Loads the monitor check panel, remembers its window frame under a fixed name and closes it on
 * OK.
 */
#include "MonitorVerificationPanelController.h"

#include "FQtDrawing.h"
#include "MonitorVerificationPanel.h"
#include "MonitorVerificationPanelRoundRectView.h"

MonitorVerificationPanelController::MonitorVerificationPanelController()
    : FWindowController("MonitorVerificationPanel")
{
}

QWidget* MonitorVerificationPanelController::loadNib()
{
    return MonitorVerificationPanel(*this);
}

void MonitorVerificationPanelController::awakeFromNib()
{
    setWindowFrameAutosaveName("MonitorVerificationPanel");
    // Replaces the view's initial body grey of 0.39. The builder must have set bgCustomView by
    // now.
    bgCustomView->setBodyBGColor(FQtDrawing::Grey(0.6));
}

void MonitorVerificationPanelController::OKButtonPushed(QWidget*)
{
    close();
}

void MonitorVerificationPanelController::setLocalizableStrings() {}
