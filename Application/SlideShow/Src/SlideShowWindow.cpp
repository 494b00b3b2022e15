/*
 * Builds the slide show's control dialog and the separate slide window, and returns only the
 * dialog. The widgets that the controller works with later are stored in its members, while the
 * plain labels belong to the dialog alone. Both buttons call back into the controller, and the
 * slide view is tied to the controller's shared state so that both work on the same images and
 * flags.
 */
#include "SlideShowWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "FQtText.h"
#include "SlideShowWindowController.h"
#include "SlideWindow.h"
#include "SlideWindowOpenGLView.h"

QWidget* SlideShowWindow(SlideShowWindowController& owner)
{
    // CustomizeWindowHint drops the default title bar set, so only the title and the close button
    // named here are requested.
    auto* window = new QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                                            Qt::WindowCloseButtonHint);
    window->setObjectName("SlideShowWindow");
    window->setWindowTitle(FQtText::Localized("SlideShowWindowTitle"));
    window->setFixedSize(340, 176);

    auto* durationLabel = new QLabel(FQtText::Localized("SlideShowDurationLabel"), window);
    durationLabel->setGeometry(16, 18, 130, 22);
    durationLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    owner.duration_popup = new QComboBox(window);
    owner.duration_popup->setObjectName("duration_popup");
    owner.duration_popup->setGeometry(154, 16, 80, 26);
    auto* seconds = new QLabel(FQtText::Localized("SlideShowSecondsLabel"), window);
    seconds->setGeometry(240, 18, 84, 22);

    auto* transitionLabel = new QLabel(FQtText::Localized("SlideShowTransitionLabel"), window);
    transitionLabel->setGeometry(16, 54, 130, 22);
    transitionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    owner.transition_popup = new QComboBox(window);
    owner.transition_popup->setObjectName("transition_popup");
    owner.transition_popup->setGeometry(154, 52, 170, 26);

    owner.loopCheckBox = new QCheckBox(FQtText::Localized("SlideShowLoop"), window);
    owner.loopCheckBox->setObjectName("loopCheckBox");
    owner.loopCheckBox->setGeometry(154, 88, 170, 22);

    owner.stopButton = new QPushButton(FQtText::Localized("SlideShowStop"), window);
    owner.stopButton->setObjectName("stopButton");
    owner.stopButton->setGeometry(134, 132, 90, 28);
    owner.startButton = new QPushButton(FQtText::Localized("SlideShowStart"), window);
    owner.startButton->setObjectName("startButton");
    owner.startButton->setGeometry(234, 132, 90, 28);
    owner.startButton->setDefault(true);
    // The dialog is the connection's context, so the connection goes away with it. The lambda
    // holds the controller by reference, so the controller must outlive the clicks.
    QObject::connect(owner.startButton, &QPushButton::clicked, window,
                     [&owner] { owner.startButtonPushed(owner.startButton); });
    QObject::connect(owner.stopButton, &QPushButton::clicked, window,
                     [&owner] { owner.stopButtonPushed(owner.stopButton); });

    // The slide window, a window of its own; its view draws the show.
    owner._SlideWindowController = new SlideWindow();
    // The slide window is the view's parent and so owns it: deleting that window deletes the view
    // too.
    owner._slideView = new SlideWindowOpenGLView(owner.slideView(), owner._SlideWindowController);
    // The state posts its mark notification under this sender, so it has to be the view itself.
    owner.slideView()->setSender(owner._slideView);
    return window;
}
