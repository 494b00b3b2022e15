// The split view between the folder tree and the grid. Its panes never
// collapse, and when its width changes it lets its owner lay the panes out
// (the tree keeps its width, the grid takes the change) instead of sharing
// the change out by stretch factors.
#pragma once

#include <QSplitter>

#include <functional>

class MainWindowSplitView : public QSplitter
{
public:
    // Called after a resize with the old width and the tree's old width.
    using ResizeHandler = std::function<void(QSplitter* splitView, int oldWidth, int oldLeft)>;

    explicit MainWindowSplitView(QWidget* parent);

    void setResizeHandler(ResizeHandler handler) { m_onResize = std::move(handler); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ResizeHandler m_onResize;
};
