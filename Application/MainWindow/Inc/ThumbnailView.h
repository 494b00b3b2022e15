// ThumbnailView: the scrolling grid of thumbnails of the main window. It
// holds all items of the folder or camera shown (mThumbnailArray) and the
// items the kind and mode filters let through (mViewArray), lays out their
// cells for every thumbnail size and for the detailed layout (a text panel
// right of each picture), keeps the visible range, draws cells, pictures,
// captions, badges and the selection frame, builds the drag image of the
// selected files and completes the replacement of a file after a drop.
//
// The view sits in a QScrollArea whose viewport is the enclosing view: the
// columns follow the viewport's width, the view's frame is as wide as the
// viewport and as high as its rows (at least the viewport's height). A
// viewport resize lays the cells out again.
//
// Drawing: Qt paints only in paint events. A drawing pass (DrawByDrawRect)
// runs for exposure, scrolling, resizing and update(). DrawThumbnail,
// DrawInfoString and DrawThumbnailBackRect, which the workers and the
// selection call for one cell, record what to draw and repaint that cell
// alone; its paint event draws only the recorded cell.
//
// The worker threads that make the pictures are the view's base,
// ThumbnailViewWorkers, which holds no widget. The selection follows clicks,
// arrow keys and a rubber band; its rules are ThumbnailSelection's, the view
// feeds them events and draws. The main window's controller is reached
// through Hooks, which it fills.
//
// Threads: everything runs on the main thread except the workers, which read
// mViewArray and the layout the view publishes for them; every change of
// that array publishes a new one by atomic exchange, so a worker keeps
// iterating the array it took.
#pragma once

#include <QFont>
#include <QImage>
#include <QMimeData>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DropRoad.h"
#include "FMainQueue.h"
#include "NSThumbnailItem.h"
#include "ThumbnailViewWorkers.h"

class QDrag;
class QMenu;
class QKeyEvent;
class QContextMenuEvent;
class QLabel;
class QMouseEvent;
class QPainter;
class QPixmap;
class QScrollArea;

class ThumbnailView : public QWidget, public ThumbnailViewWorkers
{
public:
    using Item = std::shared_ptr<NSThumbnailItem>;
    using ItemArray = std::vector<Item>;
    using ItemArrayPtr = std::shared_ptr<const ItemArray>;

    // Kinds (mViewKind) and modes (mViewMode) of the filters.
    static constexpr int kKindAll = 5;
    static constexpr int kKindK7R = 6;
    static constexpr int kKindJPEG = 7;
    static constexpr int kKindTIFF = 8;
    static constexpr int kModeAll = 0;
    static constexpr int kModeMarked = 1;
    static constexpr int kModeNotMarked = 2;
    static constexpr int kModeLocked = 3;
    static constexpr int kModeNotLocked = 4;

    // The width of the detailed layout's text panel.
    static constexpr int mInfoViewAddLeftWidth = 100;

    // What the view asks of the main window's controller. An empty member
    // does nothing (answers false, no picture, no folder).
    struct Hooks
    {
        // Adapts the bitmap read size to the thumbnail size; true when it
        // grew and the bitmaps were dropped.
        std::function<bool()> setThumbnailReadSize;
        std::function<void()> clearThumbnailReadSize;
        // Makes the item's bitmap rep at the read size.
        std::function<void(NSThumbnailItem&)> MakeThumbnailImageRep;
        // The folder whose pictures the grid shows (the camera's picture
        // folder while it shows the camera); items of another folder draw no
        // picture. Empty: every item draws.
        std::function<std::string()> thumbnailParentPath;
        // Rebuilds the folder contents after a file was replaced.
        std::function<void()> refreshThumbnailView;
        // Turns the detailed-layout button off (a size change leaves it).
        std::function<void()> setDetailedButtonOff;
        // Opens the current item in a review window (a double click).
        std::function<void()> openFile;
        std::function<void()> openFileInNewWindow;
    };

    // Makes the view the contents of `scrollArea`.
    explicit ThumbnailView(QScrollArea* scrollArea);
    ~ThumbnailView() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // Whether the item's picture, name and badges are drawn: it lies in the
    // folder the grid shows (a late item of a folder left is not drawn).
    bool isDrawable(const NSThumbnailItem& item) const;
    QScrollArea* scrollArea() const { return m_scrollArea; }
    // The enclosing view: the scroll area's viewport.
    QWidget* enclosingView() const;
    // The part of the view the viewport shows, in the view's coordinates.
    QRectF visibleRect() const;
    bool isFlipped() const { return true; }
    bool acceptsFirstMouse() const { return true; }

    // --- Item arrays and filters ---
    void SetThumbnailArray(ItemArrayPtr items);
    ItemArrayPtr mThumbnailArray() const { return mThumbnailArray_; }
    int thumbnailCount() const;
    void SetViewKind(int kind);
    void SetViewMode(int mode);
    void SetViewMode_withoutSuperViewDisplay(int mode);
    int mViewKind() const { return mViewKind_; }
    int mViewMode() const { return mViewMode_; }
    void MakeThumbnailViewArray();
    // Publishes a reordered array of the shown items (a sort): workers keep
    // the array they took; nothing is posted or redrawn.
    void setViewArray(ItemArrayPtr shown) { publishViewArray(std::move(shown)); }
    void removeThumbnailObject(const Item& item);
    Item findThumbnailItem(const std::string& path) const;
    void setFolderTextString(std::u16string text, QLabel* folderText);
    const std::u16string& mFolderTextString() const { return mFolderTextString_; }

    // --- Selection (kept here; changed by the mouse and keys) ---
    const std::vector<int>& mSelIndexes() const { return mSelIndexes_; }
    // Selects the cells at `indexes` of mViewArray, in this order.
    void setSelIndexes(std::vector<int> indexes);
    int mCurIndex() const { return mCurIndex_; }
    void setCurIndex(int index) { mCurIndex_ = index; }

    struct DragContents;

    // Queries of the selection. Entries at or beyond the number of shown
    // items (the array shrank since) are passed over by every one of them.
    std::vector<std::string> selectedFiles() const;
    ItemArray selectedThumbnail() const;
    // The selected items as the grid reads them (rows first), each once.
    ItemArray selectedThumbnailInGridOrder() const;
    // The first entry; 0 when the selection is empty, -1 when none of its
    // entries names a shown item (a selection left from a longer array).
    int currentIndex() const;
    int selectCount() const;
    // The n-th entry; -1 when n is negative or not below selectCount().
    int selectThumbnailIndex(int n) const;
    // The shown items with their mark set, in grid order (two names of one
    // operation).
    ItemArray markedThumbnail() const;
    ItemArray markedVisibleThumbnails() const { return markedThumbnail(); }
    // Items whose file name ends in ".k7r" in any case.
    ItemArray selectedK7RThumbnails() const;
    ItemArray allVisibleK7RThumbnails() const;
    bool doesK7RExistOnView() const;

    // Commands. setSelIndexArrayPtr replaces the list alone; SetSelectState
    // copies it into the items' flags and sets mCurIndex to its first valid
    // entry; rebuildSelIndexes reads the flags back in grid order (after a
    // sort). rebuildSelIndexesFromPaths selects the shown items with those
    // paths (an item named twice is entered twice), redraws and tells
    // whether it selected any. The select
    // commands replace the list in grid order and redraw, leaving the flags
    // and the announcement to the caller.
    void setSelIndexArrayPtr(std::vector<int> list) { mSelIndexes_ = std::move(list); }
    void SetSelectState();
    void rebuildSelIndexes();
    bool rebuildSelIndexesFromPaths(const std::vector<std::string>& paths);
    void selectAll();
    void selectMarked();
    void selectLocked();
    void selectReverse();

    // --- Mouse, keys and context menu ---
    // A drag as the view handles it: the pointer in global coordinates, its
    // movement since the event before and the modifier bits.
    struct DragEvent
    {
        QPointF globalPos;
        QPointF delta;
        std::uint32_t modifiers = 0;
    };
    // The modifier bits of Qt's modifiers (Shift, Meta as Control, Ctrl as
    // Command) and the key character of Qt's arrow keys (0 for others).
    static std::uint32_t ModifierBits(Qt::KeyboardModifiers modifiers);
    static int KeyCharacter(int qtKey);
    bool acceptsFirstResponder() const { return true; }
    // The click rule at `point` (view coordinates); true when it hit a cell.
    bool selectThumbnail(QPointF point, std::uint32_t modifiers, int clickCount, bool IsDrag);
    void mouseDown(QMouseEvent* event);
    void mouseDragged(const DragEvent& event);
    // A release the press did not take (after a drag-out).
    void mouseUp();
    // The selection keys (arrows, Home, End, Page Up, Page Down, Escape);
    // false for a key that goes on to the base class.
    bool performKeyEquivalent(int key, std::uint32_t modifiers);
    // The auto-scroll step for the drag that scheduled it.
    void continuousAutoScroll(const DragEvent& event);
    // The context menu: none with an empty selection, else the view's menu
    // with its first two items enabled.
    QMenu* menuForEvent();
    QMenu* menu() const { return m_menu; }
    double autoSelectIntervalValue() const { return autoSelectInterval; }
    bool isTrackingPress() const { return mIsDown || mIsDrag || mIsNotDrag; }

    // Tests: every rectangle the selection repaints (cells and rubber-band
    // areas), the drag-out instead of running a drag, and how often the
    // small-picture worker was restarted by the rubber band.
    void setRepaintRecorderForTesting(std::function<void(const QRectF&)> recorder) { m_repaintRecorder = std::move(recorder); }
    void setDragOutForTesting(std::function<void(const DragContents&)> dragOut) { m_dragOutForTesting = std::move(dragOut); }
    int smallWorkerRestartsForTesting() const { return m_smallWorkerRestarts; }

    // --- Layout ---
    void ChangeThumbnailSize(int size);
    void ThumbanilViewWithInfo();
    void SetRelatedDispArg(bool recalcThumbRects);
    void SetThumbnailDisps(bool recalcThumbRects);
    ThumbRect CalcThumbnailRect(const ThumbRect& cell, const NSThumbnailItem& ThumbItem) const;
    void setVisibleFirstThumbnailIndex();
    QRectF dragSelectionRect() const;
    void UpdateThumbnailView(bool scrollToTop, bool IsNeedThumbnailMake, bool IsNeedThumbnailDraw);
    void MakeThumbnailThreadAndDraw(bool flag);
    void setIsRotate(bool flag) { mIsRotate = flag; }

    QSizeF mThumbnailSize() const { return {mThumbnailSize_[0], mThumbnailSize_[1]}; }
    float mAddWidth() const { return mAddWidth_; }
    float mAddHeight() const { return mAddHeight_; }
    bool mIsInfoView() const { return mIsInfoView_; }
    int mXDisp() const { return mXDisp_; }
    bool mIsClear() const { return mIsClear_; }
    bool mNeedStartThumbnailReading() const { return mNeedStartThumbnailReading_; }
    // The cell width and height of the current layout.
    float cellWidth() const;
    float cellHeight() const;

    // --- Drops on the grid ---
    // The operations the grid answers a drag entering it with: for its own
    // drag every operation when it carries file names, else none; for any
    // other drag what its source offers. Kept for the drag's moves and drop.
    Qt::DropActions draggingEntered(const QMimeData* data, bool fromGrid, Qt::DropActions offered);
    // Whether a drop is taken: never the grid's own drag (nothing is copied
    // onto the folder it came from), else when the answer on entering was not
    // none.
    bool performDragOperation(bool fromGrid) const;
    // The operation a drag of `data` over the grid shows, by the drop road's
    // rule for its gesture (DropRoad::ActionOf): none when no usable
    // "CurrentDir" or no file it would take (folders are passed over).
    Qt::DropAction dropActionFor(const QMimeData* data, const DropRoad::Gesture& gesture) const;
    // After a taken drop: every dropped file (folders are passed over) is
    // copied or moved, by the drop road's rule for the drop's gesture, into
    // the folder stored as "CurrentDir" (none when that is not an existing
    // folder) by the drop road (DropRoad), with its replace question; what
    // was refused or failed is named in a sheet. When something arrived, the
    // shown source is read again.
    void concludeDragOperation(const QMimeData* data, const DropRoad::Gesture& gesture);

    // --- Drawing ---
    void setNeedsDisplay(bool flag);
    void DrawByDrawRect(const QRectF& rect);
    void DrawAllBackRect();
    void DrawThumbnailAllBackRect(int index);
    void DrawThumbnailBackRect(int index, bool FmSelect, bool IsSelect);
    void DrawThumbnail(const Item& item, bool NeedsFlash);
    void DrawInfoString(const Item& item, bool NeedsFlash);
    bool SetThumbnailImage(NSThumbnailItem& item);
    // The rubber band: dashed, black, over the cells it meets.
    void DrawSelectionRect(QPainter& painter);

    // --- Dragging out ---
    // What a drag of the selected files carries: the picture that follows
    // the mouse and the paths in selection order (text/uri-list).
    struct DragContents
    {
        QImage image;
        std::unique_ptr<QMimeData> mimeData;
        std::vector<std::string> paths;
    };
    // Builds the drag of the current cell: empty (no picture, no data) when
    // there is no current cell or dragging is off.
    DragContents makeDragContents() const;
    // Starts dragging the selected files out of the grid.
    void PrepareDragImage(QMouseEvent* event);

    // --- Thumbnail workers (ThumbnailViewWorkers); what they hand over ---
    void drawThumbnail(const Item& item) override;
    void drawThumbnailAndInfoString(const Item& item) override;
    void clearThumbnailImageReps();

    // The lines of the detailed layout's panel, from the top: capture date
    // and time (one empty line when the item has no date), aperture,
    // shutter speed, sensitivity without "ISO", pixel size, file size,
    // focal length without its lens range, exposure mode.
    static std::vector<std::u16string> PanelLines(const NSThumbnailItem& item);
    // The caption under the picture: the file's name, its control
    // characters shown as symbols so that it stays one line.
    static std::u16string Caption(const NSThumbnailItem& item);
    // The badge picture `name` ("LockUp", "MarkUp",
    // "ReviewWindow-TransferIcon", "TnailTypeJPG", "TnailTypeTIF",
    // "TnailTypeK7R") as a cell draws it on a device of pixel ratio `ratio`.
    static QImage BadgePicture(std::string_view name, double ratio);
    // A picture as a QImage over its pixels, no copy (the picture must
    // outlive the image).
    static QImage QImageOf(const ThumbPicture& picture);

    // Fonts of the captions, the detailed panel and the drag badge.
    static QFont CaptionFont();
    static QFont PanelFont();
    static QFont DragBadgeFont();

    // Tests: cell drawing (DrawThumbnail, DrawInfoString,
    // DrawThumbnailBackRect) goes into `target` (view coordinates) instead of
    // the screen, also while the view is hidden. Null ends it.
    void setCellTargetForTesting(QImage* target) { m_cellTarget = target; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The platform's drawing entry.
    void drawRect(QPainter& painter, const QRectF& rect);
    // Whether the view can draw now (shown on the screen).
    bool canDraw() const;
    // Runs `paint` for one cell: into the test target, or in a synchronous
    // repaint of that cell.
    void paintCell(const ThumbRect& cell, const std::function<void(QPainter&)>& paint);
    void paintAllBackRect(QPainter& painter, const QRectF& clip);
    void paintBackRect(QPainter& painter, const ThumbRect& cell, bool FmSelect, bool IsSelect);
    void paintThumbnail(QPainter& painter, NSThumbnailItem& item);
    void paintInfoString(QPainter& painter, NSThumbnailItem& item);
    // Step 5 of DrawThumbnail: after the last visible small picture, the
    // large pictures of the visible cells are asked for 0.3 s later.
    void armVisibleLarge(const NSThumbnailItem& item);
    int indexOf(const NSThumbnailItem& item) const;
    // Publishes the visible rectangle, cell and thumbnail size for the
    // workers.
    void publishLayoutForWorkers();
    // Sets a new thumbnail size and margins, keeping the scroll position.
    void keepScrollPosition(double oldFrameHeight, double oldY);
    bool windowIsVisible() const;
    void showFolderText();
    // Whether a drag is the grid's own.
    bool isOwnDrag(const QDropEvent* event) const;
    // Accepts a drag over the grid with the operation its drop would have
    // (the drag's cursor shows it), or ignores it when nothing would happen.
    void showDropAction(QDropEvent* event);
    // Selection helpers: the back rectangles of the shown cells, the end of
    // a press, the restart of the small-picture worker after a rubber-band
    // step, the repaint of cells whose state changed, and the scroll that
    // brings the current cell into view.
    std::vector<ThumbRect> backRects() const;
    // The entries of the selection that name shown items, in their order.
    std::vector<int> shownSelection() const;
    void endPress(QMouseEvent* event);
    void restartSmallThumbnailsIfIdle();
    void redrawSelectionCells(const std::vector<int>& cells);
    void scrollCurrentCellToVisible();
    void recordRepaint(const QRectF& rect);

    QScrollArea* m_scrollArea;
    // Kept apart from the scroll area: events of the viewport still come
    // while the scroll area is being destroyed.
    QWidget* m_viewport = nullptr;
    Hooks m_hooks;
    QImage* m_cellTarget = nullptr;
    std::function<void(QPainter&)> m_cellPaint;
    QRect m_cellPaintRect;

    // Fields of the grid, in the order the grid declares them.
    int mCurIndex_ = -1;
    bool mIsNeedScrollClear = false;
    bool mIsClear_ = true;
    // (The workers' flags and thread fields are ThumbnailViewWorkers'.)
    float mThumbnailSize_[2] = {100.0f, 100.0f};
    bool mNeedStartThumbnailReading_ = false;
    std::vector<int> mSelIndexes_;
    int mXDisp_ = 0;
    bool mIsInfoView_ = false;
    int mViewMode_ = 0;
    int mViewKind_ = 0;
    std::u16string mFolderTextString_;
    QLabel* mFolderText = nullptr;
    bool mIsDown = false;
    bool mIsDrag = false;
    bool mIsNotDrag = false;
    bool mIsRotate = false;
    QPointF mSeletionPoint;
    QRectF mPrevDragRect;
    QRectF mPrevViewRect;
    bool mMouseUpOperation = false;
    double autoSelectInterval = 0.0;
    // The press being tracked: the last pointer position (global), the
    // click count of the press, the pending auto-scroll step.
    QPointF m_pointerGlobal;
    bool m_hasPointer = false;
    int m_clickCount = 1;
    FMainQueue::TimerId m_autoScrollTimer = 0;
    bool m_draggedOut = false;
    QMenu* m_menu = nullptr;
    std::function<void(const QRectF&)> m_repaintRecorder;
    std::function<void(const DragContents&)> m_dragOutForTesting;
    // The drag of the selected files is running; the answer given to the
    // drag that entered the grid.
    bool m_dragOutRunning = false;
    Qt::DropActions m_enteredAnswer = Qt::IgnoreAction;
    int m_smallWorkerRestarts = 0;
    // Shared state of the grid (the program has one grid).
    ItemArrayPtr mThumbnailArray_;
    float mAddWidth_ = 28.0f;
    float mAddHeight_ = 28.0f;
};
