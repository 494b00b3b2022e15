#include "SimpleProgressWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "FQtDrawing.h"
#include "SimpleProgressWindowController.h"

QWidget* SimpleProgressWindow(SimpleProgressWindowController& owner)
{
    auto* window = new QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    window->setObjectName("SimpleProgressWindow");
    window->setFixedSize(420, 96);
    owner.messageTF = new QLabel(window);
    owner.messageTF->setGeometry(20, 12, 380, 18);
    owner.messageTF->setFont(FQtDrawing::SansFont(12));
    owner.indicator = new QProgressBar(window);
    owner.indicator->setGeometry(20, 36, 380, 16);
    owner.indicator->setRange(0, 100);
    owner.indicator->setTextVisible(false);
    owner.cancelButton = new QPushButton(window);
    owner.cancelButton->setGeometry(310, 60, 90, 28);
    QObject::connect(owner.cancelButton, &QPushButton::clicked, window,
                     [&owner] { owner.cancelPushed(owner.cancelButton); });
    return window;
}
