// Finding the program's windows and controls as a user does: by the window
// and the text on a button. Main thread only (inside Journey::Main).
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

class MainWindowController;

namespace journey::ui
{
// The program's text for a key of its string tables.
QString Text(std::string_view key);
// A text without its mnemonic marks ("&Open" is "Open").
QString Plain(const QString& text);

// The visible top-level window with this object name; null when none.
QWidget* Window(const char* objectName);
// The visible top-level window titled `title`; null when none.
QWidget* WindowTitled(const QString& title);
// The visible top-level windows.
QList<QWidget*> Windows();
// The modal window in front (a dialog run modal); null when none.
QWidget* Modal();

// The first visible widget of type T inside `root` that `test` accepts.
// (By dynamic_cast: the program's widget classes do not all declare their
// own meta-object, which qobject_cast and findChildren<T> go by.)
template <class T>
T* Find(QWidget* root, const std::function<bool(T*)>& test = {})
{
    if (root == nullptr)
        return nullptr;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (T* widget = dynamic_cast<T*>(child); widget != nullptr && widget->isVisible() && (!test || test(widget)))
            return widget;
    return nullptr;
}
// The visible button inside `root` whose text (without mnemonics) is `text`.
QAbstractButton* Button(QWidget* root, const QString& text);

// The main window's controller; null before it is made.
MainWindowController* Controller();
}  // namespace journey::ui
