/*
 * Lays out a fixed-size panel with two test patterns and their explanations over a rounded
 * background, and stores the widgets in the controller's fields. Positions are absolute, so a
 * change of one height means moving the frames below it by hand.
 */
#include "MonitorVerificationPanel.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "FBundleImage.h"
#include "FImageView.h"
#include "FQtDrawing.h"
#include "FQtText.h"
#include "MonitorVerificationPanelController.h"
#include "MonitorVerificationPanelRoundRectView.h"

namespace
{
// Text wraps from the top left of its frame, so a longer translation runs downwards; the frame
// itself does not grow.
QLabel* MonitorLabel(QWidget* parent, const QRect& frame, const char* key, bool bold = false)
{
    auto* label = new QLabel(FQtText::Localized(key), parent);
    label->setGeometry(frame);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(FQtDrawing::SansFont(bold ? 13 : 12, bold));
    return label;
}
}

QWidget* MonitorVerificationPanel(MonitorVerificationPanelController& owner)
{
    auto* panel = new QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel->setWindowTitle(FQtText::Localized("MonitorVerificationPanelTitle"));
    panel->setFixedSize(560, 520);

    // Siblings stack in the order they are created, so the background comes first; made later, it
    // would cover the labels and patterns.
    owner.bgCustomView = new MonitorVerificationPanelRoundRectView(panel, QRect(12, 12, 536, 450));
    owner.descriptionHead = MonitorLabel(panel, QRect(30, 26, 500, 44), "MonitorVerificationHead");
    owner.pat1Title = MonitorLabel(panel, QRect(30, 78, 500, 20), "MonitorVerificationPattern1Title", true);
    owner.pat1CustomView = new FImageView(panel, QRect(30, 100, 500, 60));
    owner.pat1CustomView->setImage(FBundleImage::Named("MonitorPatternShadows"));
    owner.pat1Desc1 = MonitorLabel(panel, QRect(30, 166, 500, 32), "MonitorVerificationPattern1Desc1");
    owner.pat1Desc2 = MonitorLabel(panel, QRect(30, 198, 500, 32), "MonitorVerificationPattern1Desc2");
    // The second block repeats the first one 164 lower: title 78 to 242, pattern 100 to 264, text
    // 166 to 330.
    owner.pat2Title = MonitorLabel(panel, QRect(30, 242, 500, 20), "MonitorVerificationPattern2Title", true);
    owner.pat2CustomView = new FImageView(panel, QRect(30, 264, 500, 60));
    owner.pat2CustomView->setImage(FBundleImage::Named("MonitorPatternGreys"));
    owner.pat2Desc1 = MonitorLabel(panel, QRect(30, 330, 500, 48), "MonitorVerificationPattern2Desc1");
    owner.descriptionFoot = MonitorLabel(panel, QRect(30, 396, 500, 56), "MonitorVerificationFoot");

    owner.OKButton = new QPushButton(FQtText::Localized("OKButtonLabel"), panel);
    // The button's right edge, 448 + 100 = 548, lines up with the background's, 12 + 536.
    owner.OKButton->setGeometry(448, 476, 100, 30);
    owner.OKButton->setDefault(true);
    QObject::connect(owner.OKButton, &QPushButton::clicked, panel,
                     [&owner] { owner.OKButtonPushed(owner.OKButton); });
    return panel;
}
