#pragma once

// The Edit menu's Undo, Redo, Cut, Copy and Paste act on what has the
// keyboard focus in a window, as text editing expects: a text field being
// edited takes them for its own text; anywhere else in the main window Undo
// and Redo go to the folder tree's undo stack (renames, folder copies and
// moves), and Copy and Paste go to the folder tree while it has the focus.
// Nothing else in the window copies or pastes, so there they are off.

#include <string_view>

class FileSystemBrowserOutlineView;
class QWidget;

class EditResponder
{
public:
    struct Abilities
    {
        bool undo = false;
        bool redo = false;
        bool cut = false;
        bool copy = false;
        bool paste = false;
    };

    // `window` is the main window, `tree` its folder tree (either may be null).
    EditResponder(QWidget* window, FileSystemBrowserOutlineView* tree) : m_window(window), m_tree(tree) {}

    // What the commands would do now.
    Abilities Read() const;
    // Performs "undo:", "redo:", "cut:", "copy:" or "paste:"; false when the
    // action is another one or cannot be done now.
    bool Perform(std::string_view action) const;

private:
    // The focus widget when it lies in the window, else null.
    QWidget* Focus() const;

    QWidget* m_window;
    FileSystemBrowserOutlineView* m_tree;
};
