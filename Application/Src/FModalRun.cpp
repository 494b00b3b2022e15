/*
 * Runs dialogs either for real or through an installed responder that supplies the answer without
 * showing them. Both entry points take their own copy of the responder, so it may be replaced
 * while it runs.
 */
#include "FModalRun.h"

#include <QDialog>

namespace
{
FModalRun::Responder& CurrentResponder()
{
    static FModalRun::Responder responder;
    return responder;
}
}

int FModalRun::Run(QDialog& dialog)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    if (const Responder responder = CurrentResponder())
    {
        const int answer = responder(dialog);
        dialog.hide();
        return answer;
    }
    return dialog.exec();
}

void FModalRun::RunSheet(QDialog* dialog, std::function<void(int)> done)
{
    if (dialog == nullptr)
        return;
    dialog->setWindowModality(Qt::WindowModal);
    if (const Responder responder = CurrentResponder())
    {
        // Here done runs before RunSheet returns; with a real sheet it runs later. Either way the
        // dialog is owned here.
        const int answer = responder(*dialog);
        if (done)
            done(answer);
        delete dialog;
        return;
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int answer) {
        if (done)
            done(answer);
        // Deletion is deferred because the dialog is still emitting its signal.
        dialog->deleteLater();
    });
    dialog->open();
}

FModalRun::Responder FModalRun::SetResponder(Responder responder)
{
    Responder previous = std::move(CurrentResponder());
    CurrentResponder() = std::move(responder);
    return previous;
}
