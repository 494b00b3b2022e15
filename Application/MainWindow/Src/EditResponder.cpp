/*
 * Works out which edit actions are possible for the focused widget and carries them out. A focused
 * line edit in the window takes them all. Otherwise undo and redo go to the tree's undo stack,
 * while copy and paste need the tree itself focused with a row selected. Perform reads the
 * abilities afresh before acting, and they also vouch for the pointers it then uses.
 */
#include "EditResponder.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QUndoStack>
#include <QWidget>

#include "FileSystemBrowserOutlineView.h"

namespace
{
bool ClipboardHasText()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText();
}

bool ClipboardHasFiles()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data != nullptr && data->hasUrls();
}
}

QWidget* EditResponder::Focus() const
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || m_window == nullptr)
        return nullptr;
    // isAncestorOf is false for the widget itself, hence the separate comparison, and also for
    // widgets in a child dialog.
    return focus == m_window || m_window->isAncestorOf(focus) ? focus : nullptr;
}

EditResponder::Abilities EditResponder::Read() const
{
    Abilities can;
    QWidget* focus = Focus();
    if (auto* line = qobject_cast<QLineEdit*>(focus))
    {
        const bool writable = !line->isReadOnly();
        // A password field never gives its text away.
        const bool readable = line->echoMode() == QLineEdit::Normal;
        can.undo = writable && line->isUndoAvailable();
        can.redo = writable && line->isRedoAvailable();
        can.cut = writable && readable && line->hasSelectedText();
        can.copy = readable && line->hasSelectedText();
        can.paste = writable && ClipboardHasText();
        // Returning here keeps undo from reaching the tree's stack while a line edit has the
        // focus, even when it has nothing to undo.
        return can;
    }
    // No focus test here: folder undo works wherever the focus is, outside a line edit.
    if (m_tree != nullptr && m_tree->undoStack() != nullptr)
    {
        can.undo = m_tree->undoStack()->canUndo();
        can.redo = m_tree->undoStack()->canRedo();
    }
    if (m_tree != nullptr && focus == m_tree && m_tree->selectedItem() != nullptr)
    {
        can.copy = true;
        can.paste = ClipboardHasFiles();
    }
    return can;
}

bool EditResponder::Perform(std::string_view action) const
{
    const Abilities can = Read();
    QWidget* focus = Focus();
    auto* line = qobject_cast<QLineEdit*>(focus);
    if (action == "undo:" && can.undo)
    {
        // With no line edit, can.undo came from the tree's stack, so both pointers are set.
        if (line != nullptr)
            line->undo();
        else
            m_tree->undoStack()->undo();
        return true;
    }
    if (action == "redo:" && can.redo)
    {
        if (line != nullptr)
            line->redo();
        else
            m_tree->undoStack()->redo();
        return true;
    }
    if (action == "cut:" && can.cut)
    {
        // Only the line edit branch of Read sets can.cut, so line is not null.
        line->cut();
        return true;
    }
    if (action == "copy:" && can.copy)
    {
        if (line != nullptr)
            line->copy();
        else
            m_tree->copy();
        return true;
    }
    if (action == "paste:" && can.paste)
    {
        if (line != nullptr)
            line->paste();
        else
            m_tree->paste();
        return true;
    }
    return false;
}
