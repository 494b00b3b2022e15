/*
 * Shows alert requests as QMessageBox dialogs, either blocking or as a sheet on a window. Both
 * ways build the box in MakeBox, let FModalRun run it and turn the outcome into a button number in
 * Answer. The link between the two ends is the index that MakeBox stores on each button as a
 * property.
 */
#include "FQtAlertPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <algorithm>
#include <memory>

#include "FLocalizedString.h"
#include "FModalRun.h"

namespace
{
QString AlertText(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon IconOf(FAlert::Style style)
{
    switch (style)
    {
    case FAlert::kCriticalStyle:
        return QMessageBox::Critical;
    case FAlert::kInformationalStyle:
        return QMessageBox::Information;
    case FAlert::kWarningStyle:
        break;
    }
    // The warning style leaves the switch to end here, as does a value outside the enumeration.
    return QMessageBox::Warning;
}

// The property under which a button keeps its index in the request.
constexpr char kAlertButtonIndex[] = "lvAlertButtonIndex";
}

// A box with a parent belongs to that parent; without one the caller must delete it.
QMessageBox* FQtAlertPresenter::MakeBox(const FAlert::Request& request, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setIcon(IconOf(request.style));
    box->setText(AlertText(request.message));
    box->setInformativeText(AlertText(request.informative));
    std::vector<std::u16string> titles = request.buttons;
    if (titles.empty())
        titles.push_back(FLocalizedString::Get("OK"));
    const std::u16string cancel = FLocalizedString::Get("CancelButtonLabel");
    for (std::size_t i = 0; i < titles.size(); ++i)
    {
        // The first button is the default one; a button titled as the
        // program's Cancel answers the Escape key.
        const bool isCancel = i > 0 && titles[i] == cancel;
        const auto role = i == 0 ? QMessageBox::AcceptRole : isCancel ? QMessageBox::RejectRole : QMessageBox::ActionRole;
        QPushButton* button = box->addButton(AlertText(titles[i]), role);
        // QMessageBox arranges its buttons by role and platform, so the position on screen would
        // not tell the index in the request.
        button->setProperty(kAlertButtonIndex, static_cast<int>(i));
        if (std::find(request.disabledButtons.begin(), request.disabledButtons.end(), i) != request.disabledButtons.end())
            button->setEnabled(false);
        if (i == 0)
            box->setDefaultButton(button);
        if (isCancel)
            box->setEscapeButton(button);
    }
    return box;
}

int FQtAlertPresenter::Answer(const QMessageBox& box, int result)
{
    // The third button carries index 2 and so answers kFirstButton + 2. No button is clicked when
    // a responder answers in the user's place.
    if (const QAbstractButton* clicked = box.clickedButton())
    {
        const QVariant index = clicked->property(kAlertButtonIndex);
        if (index.isValid())
            return FAlert::kFirstButton + index.toInt();
    }
    // A responder answers with a code of its own.
    if (result >= FAlert::kFirstButton)
        return result;
    return FAlert::kFirstButton;
}

int FQtAlertPresenter::Run(const FAlert::Request& request)
{
    // The box must outlive the run, as Answer still reads the clicked button from it.
    std::unique_ptr<QMessageBox> box(MakeBox(request, nullptr));
    const int result = FModalRun::Run(*box);
    return Answer(*box, result);
}

void FQtAlertPresenter::RunSheet(const FAlert::Request& request, std::function<void(int)> done)
{
    auto* window = static_cast<QWidget*>(request.window);
    if (window == nullptr)
    {
        const int answer = Run(request);
        if (done)
            done(answer);
        return;
    }
    QMessageBox* box = MakeBox(request, window);
    // The bare pointer is still valid inside the callback: FModalRun::RunSheet calls it before it
    // deletes the box.
    FModalRun::RunSheet(box, [box, done = std::move(done)](int result) {
        if (done)
            done(Answer(*box, result));
    });
}
