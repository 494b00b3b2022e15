#include "SimpleProgressWindowController.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "FQtText.h"
#include "FWindowList.h"
#include "SimpleProgressWindow.h"

SimpleProgressWindowController::SimpleProgressWindowController() : FWindowController("SimpleProgressWindow") {}

QWidget* SimpleProgressWindowController::loadNib()
{
    return SimpleProgressWindow(*this);
}

void SimpleProgressWindowController::awakeFromNib()
{
    indicator->setValue(0);
    window()->setWindowTitle(FQtText::Localized("CopyImageDialogTitle"));
    cancelButton->setText(FQtText::Localized("Cancel"));
    m_isCanceled = false;
    FWindowList::Shared().setLevel(window(), FWindowList::kModalPanelWindowLevel);
    // The batch holds the main thread: no other window may act meanwhile.
    window()->setWindowModality(Qt::ApplicationModal);
}

void SimpleProgressWindowController::showWindow()
{
    FWindowController::showWindow();
    waitUntilExposed();
}

void SimpleProgressWindowController::setMessage(const QString& text)
{
    window();
    messageTF->setText(messageTF->fontMetrics().elidedText(text, Qt::ElideMiddle, messageTF->width()));
    messageTF->repaint();
}

void SimpleProgressWindowController::cancelPushed(QWidget*)
{
    m_isCanceled = true;
}

void SimpleProgressWindowController::setProgressValue(double value)
{
    // The bar counts whole percent; a value that is no number shows 0.
    window();
    const double shown = std::isfinite(value) ? std::clamp(value, 0.0, 100.0) : 0.0;
    indicator->setValue(static_cast<int>(std::lround(shown)));
    indicator->repaint();
}

void SimpleProgressWindowController::flushWindow()
{
    QWidget* shown = window();
    if (shown == nullptr)
        return;
    // The window's events (a Cancel among them) go through whether the
    // platform shows it or not yet. While it is on screen it is
    // application-modal and the user's input reaches only it; while it is
    // not, nothing would keep that input from the other windows, so none is
    // let through.
    QCoreApplication::processEvents(shown->isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void SimpleProgressWindowController::setCancelButtonHidden(bool hidden)
{
    QWidget* shown = window();
    cancelButton->setHidden(hidden);
    // The window takes its new height at once, not at the next event loop.
    if (shown != nullptr && shown->layout() != nullptr)
        shown->layout()->activate();
}
