#include "FModalRun.h"

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QSize>

#include <QPointer>
#include <QWindow>

#include <vector>

#include "FWindowList.h"
#include "FWindowPlacement.h"

namespace
{
FModalRun::Responder& CurrentResponder()
{
    static FModalRun::Responder responder;
    return responder;
}

// The dialogs whose runs wait for the user, innermost last.
std::vector<QPointer<QDialog>>& RunningDialogs()
{
    static std::vector<QPointer<QDialog>> dialogs;
    return dialogs;
}
}

int FModalRun::Run(QDialog& dialog)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    // A dialog that no window owns is given the one it serves as its
    // transient parent, so that the window manager keeps it above that
    // window (by itself it would stack it as a window of its own).
    QWidget* owner = dialog.parentWidget() != nullptr ? dialog.parentWidget()->window()
                                                      : FWindowList::Shared().workingWindow(&dialog);
    if (dialog.parentWidget() == nullptr && owner != nullptr && owner->windowHandle() != nullptr)
    {
        dialog.winId();
        if (QWindow* handle = dialog.windowHandle())
            handle->setTransientParent(owner->windowHandle());
    }
    // Unless its own frame or its caller placed it, it opens centred over
    // that window.
    FWindowPlacement::CentreIfUnplaced(&dialog, owner);
    if (const Responder responder = CurrentResponder())
    {
        const int answer = responder(dialog);
        dialog.hide();
        return answer;
    }
    RunningDialogs().emplace_back(&dialog);
    const int answer = dialog.exec();
    RunningDialogs().pop_back();
    return answer;
}

void FModalRun::StopModal()
{
    const auto& dialogs = RunningDialogs();
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        if (QDialog* dialog = *it)
        {
            dialog->done(0);
            return;
        }
}

void FModalRun::RunSheet(QDialog* dialog, std::function<void(int)> done)
{
    if (dialog == nullptr)
        return;
    dialog->setWindowModality(Qt::WindowModal);
    if (const Responder responder = CurrentResponder())
    {
        const int answer = responder(*dialog);
        if (done)
            done(answer);
        delete dialog;
        return;
    }
    // A sheet wider than its window would be centred by the dialog itself,
    // past the screen's edge when the window stands at it: place it.
    if (QWidget* parent = dialog->parentWidget(); parent != nullptr && parent->window()->isVisible())
    {
        QWidget* window = parent->window();
        dialog->adjustSize();
        if (QScreen* screen = window->screen(); screen != nullptr)
            dialog->move(SheetPosition(window->geometry(), dialog->frameGeometry().size().expandedTo(dialog->size()),
                                       screen->availableGeometry()));
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int answer) {
        if (done)
            done(answer);
        dialog->deleteLater();
    });
    dialog->open();
}

QPoint FModalRun::SheetPosition(const QRect& parentInside, const QSize& sheet, const QRect& available)
{
    const QPoint centred(parentInside.left() + (parentInside.width() - sheet.width()) / 2, parentInside.top());
    // Moved inside the area at its own size.
    return FWindowPlacement::Fitted(QRect(centred, sheet), available, sheet).topLeft();
}

FModalRun::Responder FModalRun::SetResponder(Responder responder)
{
    Responder previous = std::move(CurrentResponder());
    CurrentResponder() = std::move(responder);
    return previous;
}
