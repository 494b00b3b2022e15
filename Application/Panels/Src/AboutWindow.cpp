/*
 * Builds the about window as a dialog of fixed size and hands its version label, background and
 * buttons back through the controller's outlets. Positions are absolute pixels inside 380 by 300,
 * so a long text wraps within its own frame and does not move its neighbours. A click is passed on
 * to the controller, which therefore has to live as long as the window can be clicked.
 */
#include "AboutWindow.h"

#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "AboutWindowController.h"
#include "AboutWindowRoudRectView.h"
#include "FBundleImage.h"
#include "FImageView.h"
#include "FQtDrawing.h"
#include "FQtText.h"

namespace
{
QLabel* AboutLabel(QWidget* parent, const QRect& frame, const QString& text, const QFont& font)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(frame);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}
}

QWidget* AboutWindow(AboutWindowController& owner)
{
    auto* window = new QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(FQtText::Localized("AboutWindowTitle"));
    window->setFixedSize(380, 300);

    // Created before the labels and the icon because Qt stacks later siblings on top; made after
    // them it would cover them.
    owner.backgroundView = new AboutWindowRoudRectView(window, QRect(12, 12, 356, 226));
    owner.backgroundView->setHasHeader(true);

    QLabel* heading = AboutLabel(window, QRect(26, 16, 328, 20), FQtText::Localized("AboutWindowHeading"), FQtDrawing::SansFont(12, true));
    QPalette onBand = heading->palette();
    onBand.setColor(QPalette::WindowText, QColor(255, 255, 255));
    heading->setPalette(onBand);

    auto* icon = new FImageView(window, QRect(30, 54, 64, 64));
    icon->setImage(FBundleImage::Named("LumiVaneIcon"));
    AboutLabel(window, QRect(110, 56, 240, 30), FQtText::Localized("AboutWindowProgramName"), FQtDrawing::SansFont(22, true));
    // Empty until the controller's setVersionString fills it.
    owner.versionTextField = AboutLabel(window, QRect(112, 90, 240, 20), QString(), FQtDrawing::SansFont(12));
    AboutLabel(window, QRect(30, 132, 320, 60), FQtText::Localized("AboutWindowDescription"), FQtDrawing::SansFont(12));
    AboutLabel(window, QRect(30, 200, 320, 20), FQtText::Localized("AboutWindowCopyright"), FQtDrawing::SansFont(11));

    owner.openButton = new QPushButton(FQtText::Localized("AboutWindowTermsButton"), window);
    owner.openButton->setGeometry(128, 256, 130, 30);
    // With the window as context, the connection ends when the window is destroyed.
    QObject::connect(owner.openButton, &QPushButton::clicked, window,
                     [&owner] { owner.openSubPanel(owner.openButton); });
    owner.okButton = new QPushButton(FQtText::Localized("OKButtonLabel"), window);
    owner.okButton->setGeometry(268, 256, 100, 30);
    owner.okButton->setDefault(true);
    QObject::connect(owner.okButton, &QPushButton::clicked, window, [&owner] { owner.close(owner.okButton); });
    return window;
}
