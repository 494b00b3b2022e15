// The monitor verification panel: two test patterns with their titles and
// descriptions between a heading and a closing text, on a rounded grey
// background. The panel is not modal; it reopens where the user left it.
#pragma once

#include "FWindowController.h"

class FImageView;
class MonitorVerificationPanelRoundRectView;
class QLabel;
class QPushButton;

class MonitorVerificationPanelController : public FWindowController
{
public:
    MonitorVerificationPanelController();

    // Closes the panel.
    void OKButtonPushed(QWidget* sender);
    // The texts come from the nib; nothing to do.
    void setLocalizableStrings();

    // Outlets, connected by the nib.
    QLabel* descriptionFoot = nullptr;
    QLabel* descriptionHead = nullptr;
    QPushButton* OKButton = nullptr;
    FImageView* pat1CustomView = nullptr;
    QLabel* pat1Desc1 = nullptr;
    QLabel* pat1Desc2 = nullptr;
    QLabel* pat1Title = nullptr;
    FImageView* pat2CustomView = nullptr;
    QLabel* pat2Desc1 = nullptr;
    QLabel* pat2Title = nullptr;
    MonitorVerificationPanelRoundRectView* bgCustomView = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;
};
