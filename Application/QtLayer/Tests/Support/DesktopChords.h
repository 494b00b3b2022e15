// The key chords that the common Linux desktops (GNOME, KDE Plasma, Xfce,
// Cinnamon, MATE, openbox) keep for themselves, so that a program never
// sees them: every chord with the Super (Meta) key; Ctrl+Alt with any key
// (lock screen, terminal, log out, workspaces, show desktop, the consoles);
// Alt with a function key, Tab, Space or Escape (menus, run, close, move,
// resize, switching windows); Ctrl+Escape; Print.
#pragma once

#include <QKeyCombination>
#include <QKeySequence>

namespace lvtest
{
inline bool IsDesktopChord(const QKeySequence& sequence)
{
    for (int i = 0; i < sequence.count(); ++i)
    {
        const QKeyCombination chord = sequence[i];
        const Qt::KeyboardModifiers mods = chord.keyboardModifiers() & ~Qt::KeypadModifier;
        const Qt::Key key = chord.key();
        if (mods & Qt::MetaModifier)
            return true;
        if ((mods & Qt::ControlModifier) && (mods & Qt::AltModifier))
            return true;
        if ((mods & Qt::AltModifier) && ((key >= Qt::Key_F1 && key <= Qt::Key_F12) || key == Qt::Key_Tab ||
                                         key == Qt::Key_Space || key == Qt::Key_Escape))
            return true;
        if ((mods & Qt::ControlModifier) && key == Qt::Key_Escape)
            return true;
        if (key == Qt::Key_Print)
            return true;
    }
    return false;
}
} // namespace lvtest
