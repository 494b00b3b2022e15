/*
 * Looks windows and controls up afresh on each call and keeps no pointers. The searches by name
 * and title go through Windows, so a hidden window counts as absent.
 */
#include "Windows.h"

#include <QApplication>

#include "FQtText.h"
#include "MainWindowController.h"

namespace journey::ui
{
QString Text(std::string_view key)
{
    return FQtText::Localized(key);
}

QString Plain(const QString& text)
{
    QString plain = text;
    // Removes each ampersand, even a doubled one that stands for a real "&"; Button treats both
    // texts this way, so they still match.
    plain.remove(QLatin1Char('&'));
    return plain;
}

QList<QWidget*> Windows()
{
    QList<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            shown.append(widget);
    return shown;
}

QWidget* Window(const char* objectName)
{
    for (QWidget* widget : Windows())
        if (widget->objectName() == QLatin1String(objectName))
            return widget;
    return nullptr;
}

QWidget* WindowTitled(const QString& title)
{
    for (QWidget* widget : Windows())
        if (widget->windowTitle() == title)
            return widget;
    return nullptr;
}

QWidget* Modal()
{
    return QApplication::activeModalWidget();
}

QAbstractButton* Button(QWidget* root, const QString& text)
{
    const QString wanted = Plain(text);
    return Find<QAbstractButton>(root, [&](QAbstractButton* button) { return Plain(button->text()) == wanted; });
}

MainWindowController* Controller()
{
    // Gives null too when the current services object is of another class.
    return dynamic_cast<MainWindowController*>(MainWindowServices::current());
}
}  // namespace journey::ui
