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
    if (shown == nullptr || !shown->isVisible())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SimpleProgressWindowController::setCancelButtonHidden(bool hidden)
{
    window();
    cancelButton->setHidden(hidden);
}
