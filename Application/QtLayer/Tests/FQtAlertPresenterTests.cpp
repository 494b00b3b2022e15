/*
 * Runs alerts through FQtAlertPresenter and checks both the message box it builds and the code
 * that comes back. QtAlerts puts the presenter in place for one test, and a ModalResponder plays
 * the user: it receives the dialog, inspects it and presses a button through Click. Codes count
 * from 1000 in the order of the request's buttons. The last test only builds a box with MakeBox
 * and runs nothing.
 */
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "FAlert.h"
#include "FQtAlertPresenter.h"
#include "Support/WidgetTestSupport.h"

namespace
{
// Keeps the presenter that was set before and puts it back on destruction, so a test leaves no
// presenter behind for the next one.
class QtAlerts
{
public:
    QtAlerts() { m_previous = FAlert::SetPresenter(std::make_shared<FQtAlertPresenter>()); }
    ~QtAlerts() { FAlert::SetPresenter(m_previous); }

private:
    std::shared_ptr<FAlert::Presenter> m_previous;
};

// Clicks the button titled `title` of the message box that runs.
FModalRun::Responder Click(const QString& title, QDialog** seen = nullptr)
{
    return [title, seen](QDialog& dialog) {
        if (seen != nullptr)
            *seen = &dialog;
        auto* box = dynamic_cast<QMessageBox*>(&dialog);
        EXPECT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons())
        {
            if (button->text() == title)
                button->click();
        }
        // The click has already finished the box, so its result is set by now. With no button of
        // that title nothing is pressed and the result stays as it was.
        return dialog.result();
    };
}

TEST(FQtAlertPresenter, ApplicationModalAlertAnswersThePressedButton)
{
    QtAlerts alerts;
    QString message;
    QString informative;
    QStringList titles;
    lvtest::ModalResponder responder([&](QDialog& dialog) {
        auto& box = dynamic_cast<QMessageBox&>(dialog);
        message = box.text();
        informative = box.informativeText();
        EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
        // The first button of the request is the default one.
        EXPECT_EQ(box.defaultButton()->text(), QStringLiteral("Replace"));
        for (QAbstractButton* button : box.buttons())
            titles << button->text();
        return Click(QStringLiteral("Keep Both"))(dialog);
    });
    const int answer = FAlert::Run(FAlert::kWarningStyle, u"a.jpg exists.", u"Replace it?",
                                   {u"Replace", u"Keep Both", u"Cancel"});
    // "Keep Both" is at index 1 of the request's buttons: 1000 + 1.
    EXPECT_EQ(answer, 1001);
    EXPECT_EQ(message, QStringLiteral("a.jpg exists."));
    EXPECT_EQ(informative, QStringLiteral("Replace it?"));
    EXPECT_EQ(titles.size(), 3);
    EXPECT_TRUE(titles.contains(QStringLiteral("Cancel")));
}

TEST(FQtAlertPresenter, AlertWithoutButtonsHasOneOK)
{
    QtAlerts alerts;
    int buttons = 0;
    lvtest::ModalResponder responder([&](QDialog& dialog) {
        buttons = static_cast<int>(dynamic_cast<QMessageBox&>(dialog).buttons().size());
        return Click(QStringLiteral("OK"))(dialog);
    });
    // The OK button is added for an empty list and answers like a first button, with 1000.
    EXPECT_EQ(FAlert::Run(FAlert::kInformationalStyle, u"Done.", u"", {}), 1000);
    EXPECT_EQ(buttons, 1);
}

TEST(FQtAlertPresenter, SheetRunsOverItsWindowAndAnswersThroughTheCallback)
{
    QtAlerts alerts;
    QWidget window;
    QDialog* seen = nullptr;
    FAlert::Request request;
    request.style = FAlert::kCriticalStyle;
    request.message = u"Delete 3 pictures?";
    request.buttons = {u"Cancel", u"Delete"};
    request.window = &window;
    int answer = 0;
    // The starting values of answer, modality and parent differ from the expected ones, so the
    // checks fail if the responder or the callback never runs.
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    lvtest::ModalResponder inspect([&](QDialog& dialog) {
        modality = dialog.windowModality();
        parent = dialog.parentWidget();
        return Click(QStringLiteral("Delete"), &seen)(dialog);
    });
    FAlert::RunSheet(request, [&](int code) { answer = code; });
    // With a responder in place the callback has run before RunSheet returns, so the answer can be
    // checked without turning an event loop.
    EXPECT_EQ(answer, 1001);
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(parent, &window);
}

TEST(FQtAlertPresenter, DisabledButtonsShowButCannotBePressed)
{
    FAlert::Request request;
    request.buttons = {u"Delete", u"Cancel"};
    // Disabled buttons are named by their index in request.buttons, so 0 is "Delete".
    request.disabledButtons = {0};
    std::unique_ptr<QMessageBox> box(FQtAlertPresenter::MakeBox(request, nullptr));
    std::vector<bool> enabled;
    // Each entry tells whether a button is in the state expected of it, disabled for "Delete" and
    // enabled for the other. The check thus holds in whatever order the box lists its buttons.
    for (QAbstractButton* button : box->buttons())
        enabled.push_back(button->text() == "Delete" ? !button->isEnabled() : button->isEnabled());
    EXPECT_EQ(enabled, std::vector<bool>(2, true));
}
}
