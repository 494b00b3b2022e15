#include "ImageSavingWindow.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "FApplication.h"
#include "FQtDrawing.h"
#include "FQtText.h"
#include "ImageSavingWindowController.h"
#include "SingleThumbnailView.h"

QWidget* ImageSavingWindow(ImageSavingWindowController& owner)
{
    auto* window = new QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    window->setObjectName("ImageSavingWindow");
    window->setWindowTitle(FQtText::Localized("SavingWindowTitle"));
    window->setFixedSize(420, 232);
    // The file being saved on the left, its number, the bar and Cancel beside it.
    owner._thumbnailView = new SingleThumbnailView(window, QRect(16, 16, 200, 200));
    owner._imageIndexText = new QLabel(window);
    owner._imageIndexText->setObjectName("imageIndexText");
    owner._imageIndexText->setGeometry(232, 60, 172, 20);
    owner._imageIndexText->setFont(FQtDrawing::SansFont(13, true));
    owner._imageIndexText->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    owner._progressIndicator = new QProgressBar(window);
    owner._progressIndicator->setGeometry(232, 96, 172, 16);
    owner._progressIndicator->setRange(0, 100);
    owner._progressIndicator->setValue(0);
    owner._progressIndicator->setTextVisible(false);
    owner._cancelButton = new QPushButton(FQtText::Localized("Cancel"), window);
    owner._cancelButton->setGeometry(314, 176, 90, 28);
    QObject::connect(owner._cancelButton, &QPushButton::clicked, window,
                     [&owner] { owner.canceled(owner._cancelButton); });
    // A window's shortcuts answer only while it is in front: the program's
    // Quit answers here too, and asks first while the save runs, as from the
    // main window.
    auto* quit = new QAction(FQtText::Localized("MainMenu_Quit"), window);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(quit, &QAction::triggered, window, [] { FApplication::Shared().terminate(); });
    window->addAction(quit);
    return window;
}
