/*
 * Builds a small progress window with a message line, a bar and a Cancel button, and stores them
 * in the controller's fields. Cancel only reports to the controller, which sets a flag. Its
 * caption is also set there.
 */
#include "SimpleProgressWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "FQtDrawing.h"
#include "SimpleProgressWindowController.h"

QWidget* SimpleProgressWindow(SimpleProgressWindowController& owner)
{
    auto* window = new QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    window->setObjectName("SimpleProgressWindow");
    // The window is as tall as what it shows: without its Cancel button it
    // ends under the bar.
    auto* layout = new QVBoxLayout(window);
    // This holds the window at its layout's size hint, so hiding the Cancel button shrinks it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(6);
    owner.messageTF = new QLabel(window);
    // The fixed width matters to setMessage, which shortens a long text in the middle to fit this
    // label.
    owner.messageTF->setFixedSize(380, 18);
    owner.messageTF->setFont(FQtDrawing::SansFont(12));
    layout->addWidget(owner.messageTF);
    owner.indicator = new QProgressBar(window);
    owner.indicator->setFixedSize(380, 16);
    // The range matches the whole percent that setProgressValue passes after clamping.
    owner.indicator->setRange(0, 100);
    owner.indicator->setTextVisible(false);
    layout->addWidget(owner.indicator);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    owner.cancelButton = new QPushButton(window);
    owner.cancelButton->setFixedSize(90, 28);
    buttons->addWidget(owner.cancelButton);
    layout->addLayout(buttons);
    QObject::connect(owner.cancelButton, &QPushButton::clicked, window,
                     [&owner] { owner.cancelPushed(owner.cancelButton); });
    return window;
}
