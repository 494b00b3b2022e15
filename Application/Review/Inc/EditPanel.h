// The adjustment panel's window (nib "EditPanel"): a floating tool window.
// Shown, it leaves the keyboard with the review window; a click in it gives
// it the keyboard, and Tab then walks its buttons and lists. Build makes it with every outlet of its controller, the seven
// sections stacked from the top with every section open, in the raw layout,
// and aims the controls at the controller's actions.
#pragma once

#include <QWidget>

#include <functional>

#include "EditPanelRules.h"

class EditPanelController;
class QCloseEvent;
class QScrollArea;

class EditPanel : public QWidget
{
public:
    // Called with true when the close comes from the user (the close box),
    // false when the program closes the panel; answering false keeps it
    // open.
    using CloseHandler = std::function<bool(bool byUser)>;

    EditPanel();

    // The nib: the window with all the controller's outlets.
    static EditPanel* Build(EditPanelController& owner);

    // The panel takes the keyboard when the user clicks in it.
    bool canBecomeKeyWindow() const { return true; }

    void setCloseHandler(CloseHandler handler) { m_closeHandler = std::move(handler); }
    // The next close comes from the program.
    void setClosingByProgram(bool byProgram) { m_closingByProgram = byProgram; }

    // The column of sections takes `height` (its laid-out height); the
    // window shows it whole where the usable area of its screen has room,
    // else as high as that area and a scroll bar wider, the column
    // scrolling in it. Returns the window's new size.
    QSize showColumn(int height);
    // The column's scroll area.
    QScrollArea* columnScrollArea() const { return m_scroll; }

    // Sizes of the nib.
    static constexpr int kWidth = EditPanelRules::kNibWidth;
    static constexpr int kHeaderHeight = EditPanelRules::kNibHeaderHeight;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    CloseHandler m_closeHandler;
    bool m_closingByProgram = false;
};
