/*
 * Shows the thumbnail grid inside a scroll area and turns mouse, keys and drops into selection
 * changes, commands and file operations. The full item list is filtered into a published view
 * array, and selection, layout and drawing use indices into that array. SetRelatedDispArg() writes
 * the cell rectangles into the items; hit tests and painting read them, so layout has to follow a
 * change of array, cell size or viewport width. Painting is either a full pass in drawRect() or
 * one cell through paintCell(). A press runs through mouseDown(), mouseDragged() and endPress(),
 * which share the flags mIsDown, mIsDrag and mIsNotDrag.
 */
#include "ThumbnailView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "FAlert.h"
#include "FBundleImage.h"
#include "FDevicePixels.h"
#include "FNotificationCenter.h"
#include "FQtDrawing.h"
#include "FQtText.h"
#include "DefaultsKeys.h"
#include "DropRoad.h"
#include "DropURIList.h"
#include "FPlatformPath.h"
#include "Preferences.h"
#include "ReviewWindowRules.h"
#include "ThumbnailSelection.h"
#include "FLocalizedString.h"
#include "NotificationNames.h"
#include "VisibleText.h"

namespace
{
// Colours of the cells: the selection frame, the frame of the others, the
// detailed layout's text panel and the drag badge.
const QColor kSelectedFrameColour(255, 128, 0);
const QColor kFrameColour(170, 170, 170);
const QColor kPanelColour = FQtDrawing::Rgb(0.70, 0.78, 0.94);
const QColor kDragBadgeColour = FQtDrawing::Rgb(0.78, 0.63, 0.78);
// Around the cells.
const QColor kGridBackground = FQtDrawing::Grey(0.55);

// The badges' pictures.
constexpr char kLockBadge[] = "LockUp";
constexpr char kMarkBadge[] = "MarkUp";
constexpr char kTransferBadge[] = "ReviewWindow-TransferIcon";
constexpr char kJPEGBadge[] = "TnailTypeJPG";
constexpr char kTIFFBadge[] = "TnailTypeTIF";
constexpr char kK7RBadge[] = "TnailTypeK7R";

std::u16string UpperAscii(std::u16string text)
{
    // ASCII letters alone are changed, so the result does not depend on the locale.
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

std::u16string LowerAscii(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

QString Text(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QRectF Rect(const ThumbRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

bool Meets(const ThumbRect& cell, const QRectF& rect)
{
    // Cells that just touch the rectangle along an edge do not count as meeting it.
    return Rect(cell).intersects(rect);
}

// The picture as a QImage over its own pixels (no copy; the picture must
// outlive the image).
QImage ImageOf(const ThumbPicture& picture)
{
    // The rows may be padded, so the picture's own row length is passed on. The const pointer
    // makes the image read-only: writing to it would first make a copy instead of changing the
    // picture.
    return QImage(reinterpret_cast<const uchar*>(picture.Pixels()), static_cast<int>(picture.Columns()),
                  static_cast<int>(picture.Rows()), static_cast<qsizetype>(picture.RowBytes()), QImage::Format_ARGB32);
}

// The rounded outline of a cell's inner rectangle, corner radius 10, each
// corner a curve with both control points at the corner.
QPainterPath RoundedOutline(double l, double t, double r, double b)
{
    // The arguments are edge positions, not sizes. The path runs along the bottom, up the right
    // side and back along the top; sides shorter than 20 would make the corners overlap.
    QPainterPath path;
    path.moveTo(l, b - 10);
    path.cubicTo(l, b, l, b, l + 10, b);
    path.lineTo(r - 10, b);
    path.cubicTo(r, b, r, b, r, b - 10);
    path.lineTo(r, t + 10);
    path.cubicTo(r, t, r, t, r - 10, t);
    path.lineTo(l + 10, t);
    path.cubicTo(l, t, l, t, l, t + 10);
    path.closeSubpath();
    return path;
}
}

ThumbnailView::ThumbnailView(QScrollArea* scrollArea)
    : QWidget(nullptr), m_scrollArea(scrollArea)
{
    setObjectName("ThumbnailView");
    // Every pass paints the whole area it was given, and a single cell's
    // repaint must leave the rest as it is.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    // The view sets its own size in SetRelatedDispArg(); a scroll area that resized it would undo
    // that height.
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is there at all times keeps the viewport's width, and with it the number of
    // columns, independent of how many rows there are.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollArea->setWidget(this);
    m_viewport = m_scrollArea->viewport();
    // The view does not get the viewport's resize events itself; eventFilter() uses them to lay
    // the grid out again.
    m_viewport->installEventFilter(this);
    // A scroll repaints all that is in view. Qt would move the part that
    // stays in view by copying it in the window system's copy of the window
    // and paint only what comes into view; but a cell's repaint (the workers
    // hand cells over while the grid scrolls) paints part of its cell and
    // then shows the whole cell from the view's own picture, where the rest
    // of the cell was never moved: old pictures stayed on the screen.
    QObject::connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    setFocusPolicy(Qt::StrongFocus);
    resize(m_scrollArea->viewport()->size());
}

ThumbnailView::~ThumbnailView()
{
    // The view usually goes with its scroll area, which is then no longer
    // a scroll area: nothing of it is touched here (Qt drops the event
    // filter of a deleted object by itself).
    stopThumbnailThreads();
    cancelDelayedStart();
    // The timer's function holds a bare pointer to this view and must not run after it is gone.
    if (m_autoScrollTimer != 0)
        FMainQueue::Cancel(m_autoScrollTimer);
}

QWidget* ThumbnailView::enclosingView() const
{
    return m_viewport;
}

QRectF ThumbnailView::visibleRect() const
{
    const QWidget* viewport = enclosingView();
    // The view is a child of the viewport and is moved by scrolling: scrolled down by 300, its y()
    // is -300 and the visible part starts at 300.
    return QRectF(-x(), -y(), viewport->width(), viewport->height());
}

int ThumbnailView::thumbnailCount() const
{
    const ItemArrayPtr array = mViewArray();
    return array ? static_cast<int>(array->size()) : 0;
}

// --- Item arrays and filters -------------------------------------------------

void ThumbnailView::SetThumbnailArray(ItemArrayPtr items)
{
    // This comes while the old array is still in place, because setSelIndexes() looks there for
    // the items whose selected flag it has to clear.
    setSelIndexes({});
    mThumbnailArray_ = std::move(items);
    // Forgetting the last painted rectangle lets the next pass count as moved in drawRect(), which
    // then starts the reading of small thumbnails.
    if (!mThumbnailArray_)
        mPrevViewRect = QRectF();
    else
        update();
    MakeThumbnailViewArray();
}

void ThumbnailView::SetViewKind(int kind)
{
    mViewKind_ = kind;
    MakeThumbnailViewArray();
}

void ThumbnailView::SetViewMode(int mode)
{
    // While this is set, drawRect() stops after filling the background. The immediate repaint thus
    // shows an empty grid before the new mode's items are gathered.
    mIsClear_ = true;
    if (canDraw())
        repaint();
    mIsClear_ = false;
    mViewMode_ = mode;
    MakeThumbnailViewArray();
}

void ThumbnailView::SetViewMode_withoutSuperViewDisplay(int mode)
{
    mViewMode_ = mode;
    MakeThumbnailViewArray();
}

void ThumbnailView::MakeThumbnailViewArray()
{
    if (mViewArray())
    {
        // The workers are dealt with before the array is replaced, while the one they were started
        // with is still published.
        stopWorker(mMakingSmallThumbnailThread, mMakingSmallThumbnailThreadCancelled, 0.05);
        stopWorker(mMakingVisibleLargeThumbnailThread, mMakingVisibleLargeThumbnailThreadCancelled, 0.05);
        stopWorker(mMakingAllLargeThumbnailThread, mMakingAllLargeThumbnailThreadCancelled, 0.05);
    }
    auto shown = std::make_shared<ItemArray>();
    if (mThumbnailArray_)
    {
        for (const Item& item : *mThumbnailArray_)
        {
            // Compared in capitals, so "jpg" and "JPG" are the same kind. A view kind other than
            // the three tested below lets every item through.
            const std::u16string type = UpperAscii(item->mFileType());
            bool kindFits = true;
            if (mViewKind_ == kKindK7R)
                kindFits = type == u"K7R";
            else if (mViewKind_ == kKindJPEG)
                kindFits = type == u"JPG" || type == u"JPEG";
            else if (mViewKind_ == kKindTIFF)
                kindFits = type == u"TIF" || type == u"TIFF";
            bool modeFits = true;
            switch (mViewMode_)
            {
            case kModeMarked: modeFits = item->mIsMark(); break;
            case kModeNotMarked: modeFits = !item->mIsMark(); break;
            case kModeLocked: modeFits = item->mIsLock(); break;
            case kModeNotLocked: modeFits = !item->mIsLock(); break;
            default: break; // every item, also for a mode out of range
            }
            if (kindFits && modeFits)
                shown->push_back(item);
        }
    }
    // Without any items an empty array is published. Neither the cell rectangles nor mSelIndexes_
    // are adjusted here, so a selection entry may lie past the new end; readers have to check the
    // range.
    publishViewArray(std::move(shown));
    FNotificationCenter::Default().Post(kNote_ThumbnailViewArrayUpdated);
}

void ThumbnailView::removeThumbnailObject(const Item& item)
{
    // New arrays, so that a worker iterating the old one keeps it whole.
    if (const ItemArrayPtr shown = mViewArray())
    {
        auto next = std::make_shared<ItemArray>(*shown);
        // Items are compared by pointer, so this removes the given object and not another one with
        // the same path. The indices of the items behind it move down by one.
        std::erase(*next, item);
        publishViewArray(std::move(next));
    }
    if (mThumbnailArray_)
    {
        auto next = std::make_shared<ItemArray>(*mThumbnailArray_);
        std::erase(*next, item);
        mThumbnailArray_ = std::move(next);
    }
}

ThumbnailView::Item ThumbnailView::findThumbnailItem(const std::string& path) const
{
    if (!mThumbnailArray_)
        return nullptr;
    // The search covers the unfiltered list, so it also finds items the current kind or mode
    // hides. Upper and lower case are treated alike, and the first match wins.
    const QString wanted = QString::fromStdString(path);
    for (const Item& item : *mThumbnailArray_)
        if (QString::fromStdString(item->mFilePath()).compare(wanted, Qt::CaseInsensitive) == 0)
            return item;
    return nullptr;
}

void ThumbnailView::setFolderTextString(std::u16string text, QLabel* folderText)
{
    // The text is kept because later painting passes put it on the label again.
    mFolderTextString_ = std::move(text);
    mFolderText = folderText;
    showFolderText();
}

void ThumbnailView::showFolderText()
{
    if (mFolderText != nullptr)
        mFolderText->setText(Text(mFolderTextString_));
}

void ThumbnailView::setSelIndexes(std::vector<int> indexes)
{
    const ItemArrayPtr shown = mViewArray();
    const auto itemAt = [&](int index) -> NSThumbnailItem* {
        return shown && index >= 0 && index < static_cast<int>(shown->size()) ? (*shown)[static_cast<std::size_t>(index)].get()
                                                                              : nullptr;
    };
    // The old flags are cleared before the new ones are set; the other way round, an item in both
    // selections would end up unselected. Entries outside the array are skipped by itemAt.
    for (int index : mSelIndexes_)
        if (NSThumbnailItem* item = itemAt(index))
            item->SetSelect(false);
    mSelIndexes_ = std::move(indexes);
    for (int index : mSelIndexes_)
        if (NSThumbnailItem* item = itemAt(index))
            item->SetSelect(true);
}

// --- Selection: queries and commands -----------------------------------------

std::vector<ThumbRect> ThumbnailView::backRects() const
{
    // One rectangle for each shown item in array order, so a position in this list can be used as
    // a selection index.
    std::vector<ThumbRect> rects;
    if (const ItemArrayPtr shown = mViewArray())
        for (const Item& item : *shown)
            rects.push_back(item->mThumbnailDisps().backRect);
    return rects;
}

std::vector<std::string> ThumbnailView::selectedFiles() const
{
    std::vector<std::string> files;
    for (const Item& item : selectedThumbnail())
        files.push_back(item->mFilePath());
    return files;
}

std::vector<int> ThumbnailView::shownSelection() const
{
    const ItemArrayPtr shown = mViewArray();
    const int count = shown ? static_cast<int>(shown->size()) : 0;
    // Keeps the order in which the cells were selected, and any repeats; just the entries outside
    // the array are dropped.
    std::vector<int> entries;
    for (int index : mSelIndexes_)
        if (index >= 0 && index < count)
            entries.push_back(index);
    return entries;
}

ThumbnailView::ItemArray ThumbnailView::selectedThumbnail() const
{
    ItemArray items;
    const ItemArrayPtr shown = mViewArray();
    // With no array shownSelection() is empty, so the pointer is not followed in that case.
    for (int index : shownSelection())
        items.push_back((*shown)[static_cast<std::size_t>(index)]);
    return items;
}

ThumbnailView::ItemArray ThumbnailView::selectedThumbnailInGridOrder() const
{
    std::vector<int> entries = shownSelection();
    // The selection order is given up here for the order of the grid, and repeats go: {7, 2, 7}
    // becomes {2, 7}.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    ItemArray items;
    const ItemArrayPtr shown = mViewArray();
    for (int index : entries)
        items.push_back((*shown)[static_cast<std::size_t>(index)]);
    return items;
}

int ThumbnailView::currentIndex() const
{
    // An empty selection gives 0, while a selection without a single valid entry gives -1. Callers
    // that need to know whether something is selected should ask selectCount().
    if (mSelIndexes_.empty())
        return 0;
    const std::vector<int> entries = shownSelection();
    return entries.empty() ? -1 : entries.front();
}

int ThumbnailView::selectCount() const
{
    return static_cast<int>(shownSelection().size());
}

int ThumbnailView::selectThumbnailIndex(int n) const
{
    const std::vector<int> entries = shownSelection();
    // n counts the valid entries: with 10 items and the selection {5, 99, 8}, n = 1 gives 8.
    if (n < 0 || n >= static_cast<int>(entries.size()))
        return -1;
    return entries[static_cast<std::size_t>(n)];
}

namespace
{
bool IsK7RName(const std::u16string& name)
{
    // Goes by the extension of the name, whereas MakeThumbnailViewArray() goes by the item's file
    // type.
    return UpperAscii(FPlatformPath::Extension(name)) == u"K7R";
}

ThumbnailView::ItemArray ShownWhere(const ThumbnailView::ItemArrayPtr& shown,
                                    const std::function<bool(const NSThumbnailItem&)>& wanted)
{
    ThumbnailView::ItemArray items;
    if (shown)
        for (const ThumbnailView::Item& item : *shown)
            if (wanted(*item))
                items.push_back(item);
    return items;
}

// The grid-order indices of the shown items that are wanted.
std::vector<int> IndicesWhere(const ThumbnailView::ItemArrayPtr& shown,
                              const std::function<bool(const NSThumbnailItem&)>& wanted)
{
    std::vector<int> indices;
    if (shown)
        for (std::size_t i = 0; i < shown->size(); ++i)
            if (wanted(*(*shown)[i]))
                indices.push_back(static_cast<int>(i));
    return indices;
}
} // namespace

ThumbnailView::ItemArray ThumbnailView::markedThumbnail() const
{
    return ShownWhere(mViewArray(), [](const NSThumbnailItem& item) { return item.mIsMark(); });
}

ThumbnailView::ItemArray ThumbnailView::selectedK7RThumbnails() const
{
    ItemArray items;
    for (const Item& item : selectedThumbnail())
        if (IsK7RName(item->mFilename()))
            items.push_back(item);
    return items;
}

ThumbnailView::ItemArray ThumbnailView::allVisibleK7RThumbnails() const
{
    return ShownWhere(mViewArray(), [](const NSThumbnailItem& item) { return IsK7RName(item.mFilename()); });
}

bool ThumbnailView::doesK7RExistOnView() const
{
    return !allVisibleK7RThumbnails().empty();
}

void ThumbnailView::SetSelectState()
{
    const ItemArrayPtr shown = mViewArray();
    const int count = shown ? static_cast<int>(shown->size()) : 0;
    // Every shown item is cleared, not just those of the previous selection, so flags left behind
    // by other changes go as well.
    if (shown)
        for (const Item& item : *shown)
            item->SetSelect(false);
    for (int index : mSelIndexes_)
        if (index >= 0 && index < count)
            (*shown)[static_cast<std::size_t>(index)]->SetSelect(true);
    mCurIndex_ = ThumbnailSelection::CurrentIndex(mSelIndexes_, count);
}

void ThumbnailView::rebuildSelIndexes()
{
    // The opposite direction of SetSelectState(): the items' flags decide and the indices follow
    // from them, in grid order. They are gathered before the selection is replaced.
    setSelIndexArrayPtr(IndicesWhere(mViewArray(), [](const NSThumbnailItem& item) { return item.isSelected(); }));
}

bool ThumbnailView::rebuildSelIndexesFromPaths(const std::vector<std::string>& paths)
{
    // Paths must match exactly here, unlike in findThumbnailItem(). A path given twice puts its
    // index into the selection twice.
    std::vector<int> selection;
    if (const ItemArrayPtr shown = mViewArray())
        for (std::size_t i = 0; i < shown->size(); ++i)
            for (const std::string& path : paths)
                if ((*shown)[i]->mFilePath() == path)
                    selection.push_back(static_cast<int>(i));
    // Read before the list is moved away in the next step. Without a match the selection ends up
    // empty and the result is false.
    const bool found = !selection.empty();
    setSelIndexArrayPtr(std::move(selection));
    SetRelatedDispArg(true);
    update();
    return found;
}

void ThumbnailView::selectAll()
{
    std::vector<int> selection(static_cast<std::size_t>(thumbnailCount()));
    for (std::size_t i = 0; i < selection.size(); ++i)
        selection[i] = static_cast<int>(i);
    setSelIndexArrayPtr(std::move(selection));
    update();
}

void ThumbnailView::selectMarked()
{
    setSelIndexArrayPtr(IndicesWhere(mViewArray(), [](const NSThumbnailItem& item) { return item.mIsMark(); }));
    update();
}

void ThumbnailView::selectLocked()
{
    setSelIndexArrayPtr(IndicesWhere(mViewArray(), [](const NSThumbnailItem& item) { return item.mIsLock(); }));
    update();
}

void ThumbnailView::selectReverse()
{
    std::vector<int> selection;
    // Runs over the shown cells, so stale entries of the old selection do not come back.
    for (int i = 0; i < thumbnailCount(); ++i)
        if (std::find(mSelIndexes_.begin(), mSelIndexes_.end(), i) == mSelIndexes_.end())
            selection.push_back(i);
    setSelIndexArrayPtr(std::move(selection));
    update();
}

// --- Selection: mouse and keys ------------------------------------------------

std::uint32_t ThumbnailView::ModifierBits(Qt::KeyboardModifiers modifiers)
{
    std::uint32_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= ThumbnailSelection::kShiftKeyMask;
    if (modifiers & Qt::MetaModifier)
        bits |= ThumbnailSelection::kControlKeyMask;
    // Qt's Control modifier takes the part of Command, so a click with it toggles one cell.
    if (modifiers & Qt::ControlModifier)
        bits |= ThumbnailSelection::kCommandKeyMask;
    return bits;
}

int ThumbnailView::KeyCharacter(int qtKey)
{
    // A key without an entry here gives 0, and performKeyEquivalent() is run with that too.
    switch (qtKey)
    {
    case Qt::Key_Up: return ThumbnailSelection::kUpArrowKey;
    case Qt::Key_Down: return ThumbnailSelection::kDownArrowKey;
    case Qt::Key_Left: return ThumbnailSelection::kLeftArrowKey;
    case Qt::Key_Right: return ThumbnailSelection::kRightArrowKey;
    case Qt::Key_Home: return ThumbnailSelection::kHomeKey;
    case Qt::Key_End: return ThumbnailSelection::kEndKey;
    case Qt::Key_PageUp: return ThumbnailSelection::kPageUpKey;
    case Qt::Key_PageDown: return ThumbnailSelection::kPageDownKey;
    case Qt::Key_Escape: return ThumbnailSelection::kEscapeKey;
    default: return 0;
    }
}

void ThumbnailView::recordRepaint(const QRectF& rect)
{
    if (m_repaintRecorder)
        m_repaintRecorder(rect);
}

void ThumbnailView::redrawSelectionCells(const std::vector<int>& cells)
{
    const ItemArrayPtr shown = mViewArray();
    if (!shown || !canDraw())
        return;
    for (int index : cells)
    {
        if (index < 0 || index >= static_cast<int>(shown->size()))
            continue;
        // The frame's colour follows mSelIndexes_, so the new selection must be in place before
        // this is called.
        const bool selected = std::find(mSelIndexes_.begin(), mSelIndexes_.end(), index) != mSelIndexes_.end();
        recordRepaint(Rect((*shown)[static_cast<std::size_t>(index)]->mThumbnailDisps().backRect));
        // Only the frame's ring is drawn again: the picture stays.
        DrawThumbnailBackRect(index, true, selected);
    }
}

void ThumbnailView::scrollCurrentCellToVisible()
{
    const ItemArrayPtr shown = mViewArray();
    if (!shown || mCurIndex_ < 0 || mCurIndex_ >= static_cast<int>(shown->size()))
        return;
    const QRectF cell = Rect((*shown)[static_cast<std::size_t>(mCurIndex_)]->mThumbnailDisps().backRect);
    const QPointF centre = cell.center();
    // ensureVisible() takes a point and margins. The centre with half the cell as margin on both
    // axes brings the whole cell into view, not just its middle.
    m_scrollArea->ensureVisible(static_cast<int>(centre.x()), static_cast<int>(centre.y()),
                                static_cast<int>(cell.width() / 2.0), static_cast<int>(cell.height() / 2.0));
}

bool ThumbnailView::selectThumbnail(QPointF point, std::uint32_t modifiers, int clickCount, bool IsDrag)
{
    const std::vector<ThumbRect> cells = backRects();
    const ThumbnailSelection::ClickResult result =
        ThumbnailSelection::Click(mSelIndexes_, cells, {point.x(), point.y()}, modifiers, clickCount, IsDrag);
    // For the time being the current cell is the one under the pointer. If the selection changed,
    // SetSelectState() below replaces it by the first valid entry.
    mCurIndex_ = result.hit ? ThumbnailSelection::HitIndex(cells, {point.x(), point.y()}) : -1;
    if (result.changed)
    {
        setSelIndexArrayPtr(result.selection);
        SetSelectState();
        FNotificationCenter::Default().Post(kNote_SelectThumbnail);
        // The cell rectangles are renewed after the observers have run and before the redraw,
        // which reads them.
        SetThumbnailDisps(false);
        redrawSelectionCells(result.redraw);
    }
    else if (result.post)
        FNotificationCenter::Default().Post(kNote_SelectThumbnail);
    // This comes last, so the opened files are those of the new selection. On a double click the
    // first release has selected the cell; the second finds it unchanged and opens it.
    if (result.open && m_hooks.openFile)
        m_hooks.openFile();
    return result.hit;
}

void ThumbnailView::mouseDown(QMouseEvent* event)
{
    // A press alone selects nothing. The first real move or the release decides whether it was a
    // click, a band or a drag of files.
    mIsDown = true;
    mSeletionPoint = event->position();
    m_pointerGlobal = event->globalPosition();
    m_hasPointer = true;
}

void ThumbnailView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_clickCount = 1;
    mouseDown(event);
}

void ThumbnailView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The second press of a double click: its release has click count 2.
    m_clickCount = 2;
    mouseDown(event);
}

void ThumbnailView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_hasPointer)
    {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The distance is measured in global coordinates, since the view itself may move under the
    // pointer while scrolling.
    const DragEvent drag{event->globalPosition(), event->globalPosition() - m_pointerGlobal,
                         ModifierBits(event->modifiers())};
    m_pointerGlobal = event->globalPosition();
    // Until a drag has begun the start point follows the pointer. The band is therefore anchored
    // where the first real move was seen, and from then on the point stays fixed.
    if (!mIsDrag)
        mSeletionPoint = mapFromGlobal(drag.globalPos);
    mouseDragged(drag);
    if (m_draggedOut)
    {
        // The drag-out ran its own loop and took the release with it.
        m_draggedOut = false;
        endPress(nullptr);
        return;
    }
    // The step may have scrolled the grid, so the range of visible cells is worked out again
    // before the reading is looked after.
    setVisibleFirstThumbnailIndex();
    restartSmallThumbnailsIfIdle();
}

void ThumbnailView::restartSmallThumbnailsIfIdle()
{
    // A running worker is left alone; restarting it at each mouse move would keep it from getting
    // anywhere.
    if (mMakingSmallThumbnailThread.load())
        return;
    stopMakingThumbnail();
    // Cleared between stopping and starting, the same order as in drawRect().
    mDisableStartMakingThumbnail = false;
    ++m_smallWorkerRestarts;
    startMakingSmallThumbnails();
}

void ThumbnailView::mouseDragged(const DragEvent& event)
{
    // A move event that did not move (Qt makes such events, after a scroll
    // say) is no drag: taken as one it would turn the release's click into
    // the end of a band.
    if (event.delta.x() == 0.0 && event.delta.y() == 0.0)
        return;
    mIsDrag = true;
    const std::vector<ThumbRect> cells = backRects();
    // True for the first real move of a press alone. On a selected cell that move drags the files
    // out, on another cell it selects, and on free ground it begins a band.
    if (mIsDown)
    {
        const int hit = ThumbnailSelection::HitIndex(cells, {mSeletionPoint.x(), mSeletionPoint.y()});
        if (hit >= 0)
        {
            if (std::find(mSelIndexes_.begin(), mSelIndexes_.end(), hit) != mSelIndexes_.end())
            {
                // Dragging the selection out of the grid.
                mCurIndex_ = hit;
                // Set before the drag, which returns only when it is over; mouseMoveEvent() then
                // reads it to end the press.
                m_draggedOut = true;
                PrepareDragImage(nullptr);
                return;
            }
            // If nothing was selected, the cell is selected and dragged out in the same move. If
            // something was, the press just changes the selection, and mIsNotDrag keeps a band
            // from starting until the release.
            const bool wasEmpty = mSelIndexes_.empty();
            mIsDown = false;
            mIsNotDrag = true;
            selectThumbnail(mSeletionPoint, event.modifiers, 1, false);
            if (wasEmpty)
            {
                // makeDragContents() refuses to build a drag while this flag is set.
                mIsNotDrag = false;
                m_draggedOut = true;
                PrepareDragImage(nullptr);
            }
            return;
        }
    }
    if (mIsNotDrag)
        return;

    // The rubber band: what to draw again is the old band with a point
    // around it, the cells selected so far and the new band.
    QRectF area = mPrevDragRect.isNull() ? QRectF() : mPrevDragRect.adjusted(-1, -1, 1, 1);
    const ItemArrayPtr shown = mViewArray();
    // The old selection's cells must be collected now, before the band replaces the selection.
    for (int index : mSelIndexes_)
        if (shown && index >= 0 && index < static_cast<int>(shown->size()))
            area = area.united(Rect((*shown)[static_cast<std::size_t>(index)]->mThumbnailDisps().backRect));
    mIsDown = false;
    const QRectF band = dragSelectionRect();
    // The band replaces the selection at each step instead of adding to it, so cells it has left
    // are no longer selected.
    setSelIndexArrayPtr(ThumbnailSelection::BandSelection(
        cells, ThumbRect{static_cast<float>(band.x()), static_cast<float>(band.y()), static_cast<float>(band.width()),
                         static_cast<float>(band.height())}));
    SetSelectState();

    // Held outside the view, the pointer scrolls the grid toward it, again
    // and again while it rests there.
    const QPointF inViewport = m_viewport->mapFromGlobal(event.globalPos);
    // Tested against the viewport, since the view itself extends beyond what is visible. Back
    // inside, the interval returns to 0.15 for the next time.
    if (!QRectF(m_viewport->rect()).contains(inViewport))
    {
        const QPointF inView = mapFromGlobal(event.globalPos);
        m_scrollArea->ensureVisible(static_cast<int>(inView.x()), static_cast<int>(inView.y()), 0, 0);
        if (m_autoScrollTimer != 0)
            FMainQueue::Cancel(m_autoScrollTimer);
        // The event is captured by value because the timer fires after this call has returned.
        m_autoScrollTimer = FMainQueue::StartTimer(autoSelectInterval, false, [this, event] {
            // The fired timer's number is cleared first, since the call below may start a new one
            // and would otherwise try to cancel the old.
            m_autoScrollTimer = 0;
            continuousAutoScroll(event);
        });
    }
    else
        autoSelectInterval = 0.15;

    if (!area.isNull())
    {
        recordRepaint(area);
        update(area.toAlignedRect());
    }
    // Asked for again instead of reusing band: scrolling above may have moved the view under the
    // resting pointer, which makes the band larger.
    const QRectF now = dragSelectionRect();
    recordRepaint(now);
    update(now.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void ThumbnailView::continuousAutoScroll(const DragEvent& event)
{
    // The pointer moved since: its own drag event goes on from there.
    if (!mIsDrag || event.globalPos != m_pointerGlobal)
        return;
    // Each repetition without a pointer movement shortens the wait, from 0.15 to 0.05.
    autoSelectInterval = ThumbnailSelection::NextAutoScrollInterval(autoSelectInterval);
    // The event is replayed with its old distance, which is not zero, so mouseDragged() does not
    // take it for an empty move.
    mouseDragged(event);
    setVisibleFirstThumbnailIndex();
    restartSmallThumbnailsIfIdle();
}

void ThumbnailView::endPress(QMouseEvent* event)
{
    if (m_autoScrollTimer != 0)
    {
        FMainQueue::Cancel(m_autoScrollTimer);
        m_autoScrollTimer = 0;
    }
    // Has to be read before the flag is reset, or a press that selected a cell would pass for a
    // band.
    const bool wasBand = mIsDrag && !mIsNotDrag;
    mIsNotDrag = false;
    // A press that moved is finished here and its selection announced. One that did not is a click
    // and selects now, at the release; after a drag-out there is no event and nothing more is
    // selected.
    if (mIsDrag)
    {
        // Taken while mIsDrag is still set, because dragSelectionRect() is empty afterwards.
        QRectF area = dragSelectionRect().adjusted(-2, -2, 2, 2);
        // The cells the last step selected are drawn whole: that step drew
        // only the part of them inside the band.
        if (wasBand)
            for (const Item& item : selectedThumbnail())
                area = area.united(Rect(item->mThumbnailDisps().backRect));
        // Cleared before the repaint, which would otherwise draw the band once more instead of
        // removing it.
        mIsDrag = false;
        recordRepaint(area);
        if (canDraw())
            repaint(area.toAlignedRect());
        mPrevDragRect = QRectF();
        FNotificationCenter::Default().Post(kNote_SelectThumbnail);
    }
    else if (event != nullptr)
        selectThumbnail(event->position(), ModifierBits(event->modifiers()), m_clickCount, false);
    // Keeps the next full pass from taking its different rectangle for a scroll and restarting the
    // workers; that pass clears the flag.
    mMouseUpOperation = true;
    mIsDown = false;
    mIsDrag = false;
    m_hasPointer = false;
}

void ThumbnailView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A release without a recorded press selects no cell; it just tidies up what a band may have
    // left.
    if (!m_hasPointer)
    {
        mouseUp();
        return;
    }
    m_pointerGlobal = event->globalPosition();
    endPress(event);
}

void ThumbnailView::mouseUp()
{
    mIsDown = false;
    mIsNotDrag = false;
    mPrevDragRect = QRectF();
    if (mIsDrag)
    {
        // As in endPress(), the band has to be measured before mIsDrag is cleared. It is widened
        // by half a point and rounded outward to cover the line.
        const QRectF band = dragSelectionRect().adjusted(-0.5, -0.5, 0.5, 0.5).toAlignedRect();
        mIsDrag = false;
        recordRepaint(band);
        if (canDraw())
            repaint(band.toAlignedRect());
    }
    mIsDrag = false;
    FNotificationCenter::Default().Post(kNote_SelectThumbnail);
}

bool ThumbnailView::performKeyEquivalent(int key, std::uint32_t modifiers)
{
    const int count = thumbnailCount();
    // Copied before the selection is replaced, since the redraw needs the difference between the
    // two.
    const std::vector<int> before = mSelIndexes_;
    // A page is the rows that the visible part of the grid shows whole.
    const float rowHeight = cellHeight();
    // With 700 points visible and cells 192 high this gives 3 rows; at 5 columns a page is then 15
    // cells. A cell taller than the view gives 0, which the call below raises to 1.
    const int rows = rowHeight > 0.0f ? static_cast<int>(std::floor(visibleRect().height() / rowHeight)) : 1;
    const ThumbnailSelection::KeyResult result =
        ThumbnailSelection::Key(mSelIndexes_, key, modifiers, mXDisp_, count, std::max(rows, 1) * mXDisp_);
    // Extend mode fills the run even for a key that is then not handled.
    setSelIndexArrayPtr(result.selection);
    if (!result.handled)
        return false;
    SetSelectState();
    FNotificationCenter::Default().Post(kNote_SelectThumbnail);
    // The layout is renewed before the cells are redrawn and scrolled to, as both read the cell
    // rectangles. The pictures' rectangles are left as they are.
    SetRelatedDispArg(false);
    redrawSelectionCells(ThumbnailSelection::ChangedCells(before, mSelIndexes_));
    scrollCurrentCellToVisible();
    return true;
}

void ThumbnailView::keyPressEvent(QKeyEvent* event)
{
    // Every key-down goes through the rule (its extend mode acts on any
    // key); a modifier key pressed alone is no key-down of its own.
    const int qtKey = event->key();
    const bool modifierAlone = qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Meta ||
                               qtKey == Qt::Key_Alt || qtKey == Qt::Key_AltGr;
    if (!modifierAlone && performKeyEquivalent(KeyCharacter(qtKey), ModifierBits(event->modifiers())))
    {
        event->accept();
        return;
    }
    // Return opens the selected pictures, as File > Open does.
    const bool plainReturn = (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) &&
                             (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Enter on the keypad carries the keypad modifier, which plainReturn ignores; with Shift or
    // Control held, Return opens nothing.
    if (plainReturn && !mSelIndexes_.empty() && m_hooks.openFile)
    {
        m_hooks.openFile();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QMenu* ThumbnailView::menuForEvent()
{
    // Without a selection there is nothing to open, so no menu is offered. A right click does not
    // select the cell under it.
    if (mSelIndexes_.empty())
        return nullptr;
    // Built at the first request and kept as a child of the view, so the actions are connected
    // once.
    if (m_menu == nullptr)
    {
        m_menu = new QMenu(this);
        QAction* open = m_menu->addAction(Text(FLocalizedString::Get("ThumbnailMenuOpen")));
        QObject::connect(open, &QAction::triggered, this, [this] {
            if (m_hooks.openFile)
                m_hooks.openFile();
        });
        QAction* openNew = m_menu->addAction(Text(FLocalizedString::Get("ThumbnailMenuOpenInNewWindow")));
        QObject::connect(openNew, &QAction::triggered, this, [this] {
            if (m_hooks.openFileInNewWindow)
                m_hooks.openFileInNewWindow();
        });
    }
    const QList<QAction*> actions = m_menu->actions();
    for (int i = 0; i < std::min<int>(2, static_cast<int>(actions.size())); ++i)
        actions[i]->setEnabled(true);
    return m_menu;
}

void ThumbnailView::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once; the menu outlives this call because the view owns it.
    if (QMenu* menu = menuForEvent())
        menu->popup(event->globalPos());
}

void ThumbnailView::DrawSelectionRect(QPainter& painter)
{
    const QRectF band = dragSelectionRect();
    // A press that selected another cell shows no band.
    if (!canDraw() || band.isEmpty() || mIsNotDrag)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black, 0.5);
    // 10 points on, 4 off. Dash lengths count in pen widths, but never in
    // less than one point, so a pen thinner than that counts in points.
    pen.setDashPattern({10.0, 4.0});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(band.toAlignedRect());
    painter.restore();
    // Remembered only if the band was really drawn; mouseDragged() uses it to repaint the place
    // the band has left.
    mPrevDragRect = band;
}

// --- Layout ------------------------------------------------------------------

float ThumbnailView::cellWidth() const
{
    // A size of 160 has a margin of 32, so the cell is 192 wide. The detailed layout adds room for
    // its text panel.
    return mThumbnailSize_[0] + mAddWidth_ + (mIsInfoView_ ? static_cast<float>(mInfoViewAddLeftWidth) : 0.0f);
}

float ThumbnailView::cellHeight() const
{
    return mThumbnailSize_[1] + mAddHeight_;
}

void ThumbnailView::SetRelatedDispArg(bool recalcThumbRects)
{
    const float W = cellWidth();
    const float H = cellHeight();
    // A viewport 1000 wide holds 5 cells of 192. One narrower than a cell would give 0 columns,
    // hence the minimum of 1, on which the division for the rows relies.
    const int columns = static_cast<int>(std::floor(static_cast<float>(enclosingView()->width()) / W));
    mXDisp_ = std::max(columns, 1);
    const int count = thumbnailCount();
    // Rounds up: 11 items in 5 columns need 3 rows, and no items need none.
    const int rows = (count + mXDisp_ - 1) / mXDisp_;
    const QRectF visible = visibleRect();
    int frameHeight = static_cast<int>(H * static_cast<float>(rows));
    // The view is at least as high as the viewport, so the grid's background and its mouse and
    // drop handling reach down to the bottom edge.
    if (frameHeight <= static_cast<int>(visible.height()))
        frameHeight = static_cast<int>(visible.height());
    resize(static_cast<int>(visible.width()), frameHeight);
    SetThumbnailDisps(recalcThumbRects);
}

void ThumbnailView::SetThumbnailDisps(bool recalcThumbRects)
{
    const ItemArrayPtr shown = mViewArray();
    if (!shown)
        return;
    const float W = cellWidth();
    const float H = cellHeight();
    const int columns = std::max(mXDisp_, 1);
    for (std::size_t i = 0; i < shown->size(); ++i)
    {
        NSThumbnailItem& item = *(*shown)[i];
        NSThumbDisps& disps = item.mThumbnailDisps();
        const int index = static_cast<int>(i);
        // The cells run row by row: in 5 columns, index 7 lies in column 2 of row 1, both counted
        // from 0.
        disps.backRect = {static_cast<float>(index % columns) * W, static_cast<float>(index / columns) * H, W, H};
        // Left out when just the selection changed; paintThumbnail() works the picture's rectangle
        // out again before it draws.
        if (recalcThumbRects)
            disps.thumbRect = CalcThumbnailRect(disps.backRect, item);
    }
}

ThumbRect ThumbnailView::CalcThumbnailRect(const ThumbRect& cell, const NSThumbnailItem& ThumbItem) const
{
    const NSThumbnailItem::Picture rep = ThumbItem.mThumbnailImageRep();
    const NSThumbnailItem::Picture small = ThumbItem.smallThumbCGImage();
    // The zero rectangle means that there is nothing to draw; paintThumbnail() and
    // setNeedsDisplay() test for it.
    if (!rep && !small)
        return {};
    // What is left of the cell without margins and text panel, that is, the thumbnail size itself.
    const float A = cell.width - mAddWidth_ - (mIsInfoView_ ? static_cast<float>(mInfoViewAddLeftWidth) : 0.0f);
    const float B = cell.height - mAddHeight_;
    // The best picture present decides the proportions: the prepared one, then the large, then the
    // small.
    NSThumbnailItem::Picture sized = rep;
    if (!sized)
        sized = ThumbItem.largeThumbCGImage();
    if (!sized)
        sized = small;
    const float w = static_cast<float>(sized->Columns());
    const float h = static_cast<float>(sized->Rows());
    if (w <= 0.0f || h <= 0.0f)
        return {};
    // Scales to fit both directions, also upward. A picture of 320 x 240 in 160 x 160 gets the
    // factor 0.5 and is drawn 160 x 120.
    const float s = std::min(A / w, B / h);
    const float drawnW = w * s;
    const float drawnH = h * s;
    ThumbRect result;
    // A wide picture fills the width and is centred in height: 160 x 120 in a cell of 192 starts
    // at 16 across and 36 down. A tall or square one fills the height and is centred across. This
    // relies on the room being square.
    if (w > h)
    {
        result.x = cell.x + mAddWidth_ / 2.0f;
        result.y = cell.y + cell.height - mAddHeight_ / 2.0f - (B - drawnH) / 2.0f - drawnH;
    }
    else
    {
        result.x = cell.x + mAddWidth_ / 2.0f + (A - drawnW) / 2.0f;
        result.y = cell.y + cell.height - mAddHeight_ / 2.0f - drawnH;
    }
    result.width = drawnW;
    result.height = drawnH;
    return result;
}

void ThumbnailView::setVisibleFirstThumbnailIndex()
{
    publishLayoutForWorkers();
    recomputeVisibleRange();
}

void ThumbnailView::publishLayoutForWorkers()
{
    const QRectF visible = visibleRect();
    // The workers get a copy of these numbers because a widget may be asked for its geometry in
    // the main thread only.
    Geometry geometry;
    geometry.visibleY = visible.y();
    geometry.visibleWidth = visible.width();
    geometry.visibleHeight = visible.height();
    geometry.cellWidth = cellWidth();
    geometry.cellHeight = cellHeight();
    geometry.columns = mXDisp_;
    geometry.thumbWidth = mThumbnailSize_[0];
    geometry.thumbHeight = mThumbnailSize_[1];
    geometry.pixelRatio = FDevicePixels::Ratio(this);
    publishGeometry(geometry);
}

void ThumbnailView::keepScrollPosition(double oldFrameHeight, double oldY)
{
    // The old height and position come in as arguments, since this call already changes the view's
    // height.
    SetRelatedDispArg(true);
    const double y = oldFrameHeight > 0.0 ? static_cast<double>(height()) / oldFrameHeight * oldY : 0.0;
    // Keeps the same relative place: at 500 of 2000, a new height of 3000 scrolls to 750. The
    // scroll bar limits the value to its range.
    m_scrollArea->verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
}

void ThumbnailView::ChangeThumbnailSize(int size)
{
    if (m_hooks.setDetailedButtonOff)
        m_hooks.setDetailedButtonOff();
    // Without the hook the read size counts as unchanged.
    const bool readSizeGrew = m_hooks.setThumbnailReadSize ? m_hooks.setThumbnailReadSize() : false;
    mIsInfoView_ = false;
    mThumbnailSize_[0] = mThumbnailSize_[1] = static_cast<float>(size);
    // Normally a fifth of the size, so 100 gives 20 and 160 gives 32; from 101 to 149 it is fixed
    // at 28.
    const int margin = size >= 101 && size <= 149 ? 28 : size / 5;
    mAddWidth_ = mAddHeight_ = static_cast<float>(margin);
    publishLayoutForWorkers();
    // The height and position are still those of the old cell size here; the view is resized
    // inside the call.
    keepScrollPosition(height(), visibleRect().y());
    if (windowIsVisible())
    {
        mIsClear_ = false;
        // With a larger read size the grid is repainted at once. Otherwise the flag makes the next
        // pass restart the reading.
        if (readSizeGrew)
            MakeThumbnailThreadAndDraw(true);
        else
        {
            setVisibleFirstThumbnailIndex();
            mNeedStartThumbnailReading_ = true;
            update();
        }
    }
    // The small pictures go up to 160 points, so below that the large ones are not needed.
    if (size <= 159)
        stopMakingLargeThumbnail();
}

void ThumbnailView::ThumbanilViewWithInfo()
{
    mThumbnailSize_[0] = mThumbnailSize_[1] = 90.0f;
    mAddWidth_ = mAddHeight_ = 50.0f;
    mIsInfoView_ = true;
    publishLayoutForWorkers();
    keepScrollPosition(height(), visibleRect().y());
    if (windowIsVisible())
    {
        // Shows an empty grid at once, so cells of the old layout do not stay visible until the
        // update below is painted.
        mIsClear_ = true;
        repaint();
        mIsClear_ = false;
        setVisibleFirstThumbnailIndex();
        update();
    }
    stopMakingLargeThumbnail();
}

void ThumbnailView::UpdateThumbnailView(bool scrollToTop, bool IsNeedThumbnailMake, bool IsNeedThumbnailDraw)
{
    if (!IsNeedThumbnailDraw || !windowIsVisible())
        return;
    mCurIndex_ = -1;
    // Makes the repaint further down start the thumbnail reading even if the painted rectangle is
    // the same as before.
    mNeedStartThumbnailReading_ = true;
    if (scrollToTop)
        mIsNeedScrollClear = true;
    // Scrolling comes before the layout and the painting, so the visible range is worked out for
    // the top of the grid.
    if (mIsNeedScrollClear)
    {
        m_scrollArea->verticalScrollBar()->setValue(0);
        m_scrollArea->horizontalScrollBar()->setValue(0);
        mIsNeedScrollClear = false;
    }
    if (IsNeedThumbnailMake)
    {
        SetRelatedDispArg(false);
        MakeThumbnailThreadAndDraw(true);
    }
    FNotificationCenter::Default().Post(kNote_SelectThumbnail);
    // Can be cleared here because the repaint above is immediate, not queued. Left set, it would
    // restart the workers at every later pass.
    mNeedStartThumbnailReading_ = false;
}

void ThumbnailView::MakeThumbnailThreadAndDraw(bool flag)
{
    if (!flag)
        return;
    setVisibleFirstThumbnailIndex();
    // Cleared before the display, not after it: a pass made while the view
    // is clear draws nothing and so would never start the thumbnail reading
    // this display is for.
    mIsClear_ = false;
    // The grid itself, not the viewport: Qt does not repaint a child that
    // paints all its pixels (this view) when only its parent is repainted,
    // so a new cell size whose layout kept the view's size stayed unshown
    // until something else repainted the grid.
    if (canDraw())
        repaint();
}

QRectF ThumbnailView::dragSelectionRect() const
{
    // Callers that still need the band must ask before they clear mIsDrag.
    if (!mIsDrag)
        return {};
    // During a press the pointer is where its last event put it.
    const QPointF mouse = mapFromGlobal(m_hasPointer ? m_pointerGlobal : QPointF(QCursor::pos()));
    // The smaller corner and the absolute distances give a proper rectangle also for a band drawn
    // up or to the left. The start point is in view coordinates, so the band grows when the grid
    // scrolls.
    return QRectF(std::min(mSeletionPoint.x(), mouse.x()), std::min(mSeletionPoint.y(), mouse.y()),
                  std::abs(mouse.x() - mSeletionPoint.x()), std::abs(mouse.y() - mSeletionPoint.y()));
}

bool ThumbnailView::windowIsVisible() const
{
    return isVisible();
}

bool ThumbnailView::canDraw() const
{
    return isVisible();
}

bool ThumbnailView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is just observed and still goes on to the viewport. The column count depends on
    // the width, so the pictures' rectangles are renewed as well.
    if (event->type() == QEvent::Resize && watched == m_viewport)
        SetRelatedDispArg(true);
    return QWidget::eventFilter(watched, event);
}

// --- Thumbnail workers -----------------------------------------------------------

void ThumbnailView::drawThumbnail(const Item& item)
{
    DrawThumbnail(item, true);
}

void ThumbnailView::drawThumbnailAndInfoString(const Item& item)
{
    // Text and badges first, then the picture: two separate repaints of the same cell.
    DrawInfoString(item, false);
    DrawThumbnail(item, true);
}

void ThumbnailView::clearThumbnailImageReps()
{
    if (const ItemArrayPtr shown = mViewArray())
        for (const Item& item : *shown)
        {
            item->SetThumbImageRep(nullptr, nullptr);
            item->SetThumbImage(nullptr);
        }
}

// --- Drawing -----------------------------------------------------------------------

QFont ThumbnailView::CaptionFont()
{
    return FQtDrawing::SansFont(11, true);
}

QFont ThumbnailView::PanelFont()
{
    return FQtDrawing::SansFont(10);
}

QFont ThumbnailView::DragBadgeFont()
{
    return FQtDrawing::SansFont(8);
}

void ThumbnailView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A repaint of one recorded cell draws only that cell; when Qt joined
    // other dirty areas to it, the whole pass runs instead (it draws that
    // cell too).
    if (m_cellPaint && m_cellPaintRect.contains(event->region().boundingRect()))
    {
        m_cellPaint(painter);
        return;
    }
    drawRect(painter, event->rect());
}

void ThumbnailView::drawRect(QPainter& painter, const QRectF& rect)
{
    // The view is declared opaque, so the area must be filled in each full pass, even when nothing
    // else is drawn.
    painter.fillRect(rect, kGridBackground);
    if (mIsClear_)
        return;
    showFolderText();

    // The pass.
    const bool moved = rect != mPrevViewRect && !mIsDrag && !mIsNotDrag && !mMouseUpOperation;
    // Replaced only after the comparison above. Passes during a drag or right after a release do
    // not count as moved, as their rectangles differ for other reasons than scrolling.
    mPrevViewRect = rect;
    mMouseUpOperation = false;
    publishLayoutForWorkers();
    paintAllBackRect(painter, rect);
    // The reading starts afresh so that it begins with the cells now in view; this follows
    // publishLayoutForWorkers(), which gives the workers the new position.
    if (moved || mNeedStartThumbnailReading_)
    {
        stopMakingThumbnail();
        mDisableStartMakingThumbnail = false;
        startMakingSmallThumbnails();
    }
    // A scroll moved the visible rows: the range follows before the cells
    // around it are drawn.
    if (moved)
        setVisibleFirstThumbnailIndex();
    if (const ItemArrayPtr shown = mViewArray(); shown && !shown->empty())
    {
        const int count = static_cast<int>(shown->size());
        // Ten cells more on both sides than the known range, which may lag behind: with 40 as
        // first, 20 visible and 200 items, cells 30 to 70 are tried. Those out of view are then
        // skipped.
        const int first = std::max(mFirstThumbnailIndex_.load() - 10, 0);
        const int last = std::min(mFirstThumbnailIndex_.load() + mVisibleThumbnailCount_.load() + 10, count - 1);
        const QRectF visible = visibleRect();
        bool askedForReadSize = false;
        for (int i = first; i <= last; ++i)
        {
            NSThumbnailItem& item = *(*shown)[static_cast<std::size_t>(i)];
            if (!Meets(item.mThumbnailDisps().backRect, visible))
                continue;
            // Asked at most once in a pass, by the first visible item without a prepared picture.
            if (!askedForReadSize && !item.mThumbnailImageRep())
            {
                askedForReadSize = true;
                if (m_hooks.clearThumbnailReadSize)
                    m_hooks.clearThumbnailReadSize();
                if (m_hooks.setThumbnailReadSize)
                    m_hooks.setThumbnailReadSize();
            }
            paintThumbnail(painter, item);
            paintInfoString(painter, item);
        }
    }
    FNotificationCenter::Default().Post(kNote_UpdatingControlsAfterMakingThumbnail);
    // Drawn last, so the band lies over the cells.
    if (mIsDrag)
        DrawSelectionRect(painter);
}

void ThumbnailView::setNeedsDisplay(bool flag)
{
    // Just a pending rotation needs the items prepared first; otherwise this is a plain update.
    if (flag && !mIsClear_ && mIsRotate)
    {
        if (const ItemArrayPtr shown = mViewArray())
        {
            const QRectF visible = visibleRect();
            for (const Item& item : *shown)
            {
                NSThumbDisps& disps = item->mThumbnailDisps();
                if (!Meets(disps.backRect, visible))
                    continue;
                // An item without a picture rectangle gets one; for the others the shown picture
                // is taken anew from the prepared one.
                if (disps.thumbRect.IsZero())
                    disps.thumbRect = CalcThumbnailRect(disps.backRect, *item);
                else
                    SetThumbnailImage(*item);
            }
        }
        showFolderText();
    }
    update();
}

void ThumbnailView::DrawByDrawRect(const QRectF& rect)
{
    if (canDraw())
        repaint(rect.toAlignedRect());
}

void ThumbnailView::DrawAllBackRect()
{
    if (canDraw())
        repaint();
}

void ThumbnailView::paintAllBackRect(QPainter& painter, const QRectF& clip)
{
    const ItemArrayPtr shown = mViewArray();
    if (!shown)
        return;
    // Marking the selected cells once spares a search through the selection for each cell. Entries
    // out of range are ignored.
    std::vector<bool> selected(shown->size(), false);
    for (int index : mSelIndexes_)
        if (index >= 0 && index < static_cast<int>(selected.size()))
            selected[static_cast<std::size_t>(index)] = true;
    for (std::size_t i = 0; i < shown->size(); ++i)
    {
        const ThumbRect& cell = (*shown)[i]->mThumbnailDisps().backRect;
        if (Meets(cell, clip))
            paintBackRect(painter, cell, false, selected[i]);
    }
}

void ThumbnailView::DrawThumbnailAllBackRect(int index)
{
    const bool selected = std::find(mSelIndexes_.begin(), mSelIndexes_.end(), index) != mSelIndexes_.end();
    // Without FmSelect the whole inside is filled white, so the picture has to be drawn again
    // afterwards.
    DrawThumbnailBackRect(index, false, selected);
}

void ThumbnailView::DrawThumbnailBackRect(int index, bool FmSelect, bool IsSelect)
{
    const ItemArrayPtr shown = mViewArray();
    if (!shown || index < 0 || index >= static_cast<int>(shown->size()))
        return;
    const ThumbRect cell = (*shown)[static_cast<std::size_t>(index)]->mThumbnailDisps().backRect;
    // The references captured here are valid because paintCell() runs the function before it
    // returns.
    paintCell(cell, [&](QPainter& painter) { paintBackRect(painter, cell, FmSelect, IsSelect); });
}

void ThumbnailView::paintBackRect(QPainter& painter, const ThumbRect& cell, bool FmSelect, bool IsSelect)
{
    painter.save();
    // The outline lies 2 points inside the cell. Its pen is 2 wide and reaches 1 point to either
    // side, so the frame does not spill into the neighbours.
    const double l = cell.x + 2.0;
    const double t = cell.y + 2.0;
    const double r = cell.x + cell.width - 2.0;
    const double b = cell.y + cell.height - 2.0;
    const QPainterPath outline = RoundedOutline(l, t, r, b);

    // White: the whole cell, or with FmSelect only the ring of the frame.
    QPainterPath white = outline;
    if (FmSelect)
    {
        // With the odd-even rule the inner rectangle becomes a hole, so a ring about 1.5 points
        // wide is filled and the picture stays untouched.
        white.addRect(QRectF(QPointF(l + 1.5, t + 1.5), QPointF(r - 1.5, b - 1.5)));
        white.setFillRule(Qt::OddEvenFill);
    }
    painter.fillPath(white, Qt::white);

    if (mIsInfoView_)
    {
        // The panel takes the right 100 points of the outline and shares its two rounded corners
        // there.
        QPainterPath panel;
        panel.moveTo(r - 100, b);
        panel.lineTo(r - 10, b);
        panel.cubicTo(r, b, r, b, r, b - 10);
        panel.lineTo(r, t + 10);
        panel.cubicTo(r, t, r, t, r - 10, t);
        panel.lineTo(r - 100, t);
        panel.closeSubpath();
        if (FmSelect)
        {
            // The same trick as for the white: a second shape inside the panel keeps its text from
            // being painted over.
            panel.moveTo(r - 98.5, b - 1.5);
            panel.lineTo(r - 11.5, b - 1.5);
            panel.lineTo(r - 1.5, t + 11.5);
            panel.lineTo(r - 98.5, t + 1.5);
            panel.closeSubpath();
            panel.setFillRule(Qt::OddEvenFill);
        }
        painter.fillPath(panel, kPanelColour);
    }

    // Stroked last, because the fills cover the inner half of the line.
    painter.strokePath(outline, QPen(IsSelect ? kSelectedFrameColour : kFrameColour, 2.0));
    painter.restore();
}

bool ThumbnailView::isDrawable(const NSThumbnailItem& item) const
{
    // Items of another folder than the current one are not drawn. Without the hook there is no
    // such limit.
    if (!m_hooks.thumbnailParentPath)
        return true;
    return FPlatformPath::ParentFolder(item.mFilePath()) == m_hooks.thumbnailParentPath();
}

int ThumbnailView::indexOf(const NSThumbnailItem& item) const
{
    const ItemArrayPtr shown = mViewArray();
    if (!shown)
        return -1;
    // Identity counts, not the path: another object for the same file is not found.
    for (std::size_t i = 0; i < shown->size(); ++i)
        if ((*shown)[i].get() == &item)
            return static_cast<int>(i);
    return -1;
}

void ThumbnailView::paintCell(const ThumbRect& cell, const std::function<void(QPainter&)>& paint)
{
    // With a target set, the cell is drawn straight into it, with the same hints as in
    // paintEvent(), and the screen is left alone.
    if (m_cellTarget != nullptr)
    {
        QPainter painter(m_cellTarget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paint(painter);
        return;
    }
    if (!canDraw() || mIsClear_)
        return;
    // repaint() calls paintEvent() before it returns, which is why the function can be stored for
    // just this call. It must be cleared afterwards, or later repaints inside this cell would draw
    // it instead of the full pass.
    m_cellPaint = paint;
    m_cellPaintRect = Rect(cell).toAlignedRect();
    repaint(m_cellPaintRect);
    m_cellPaint = nullptr;
}

void ThumbnailView::DrawThumbnail(const Item& item, bool /*NeedsFlash*/)
{
    // A late hand-off from a worker may name an item the view no longer
    // shows: nothing is drawn for it.
    if (!item || indexOf(*item) < 0)
        return;
    paintCell(item->mThumbnailDisps().backRect, [&](QPainter& painter) { paintThumbnail(painter, *item); });
}

void ThumbnailView::paintThumbnail(QPainter& painter, NSThumbnailItem& item)
{
    if (!isDrawable(item))
        return;
    NSThumbDisps& disps = item.mThumbnailDisps();
    // Worked out anew because a better picture may have arrived since the last layout.
    const ThumbRect T = CalcThumbnailRect(disps.backRect, item);
    disps.thumbRect = T;
    if (T.width == 0.0f || T.height == 0.0f)
        return;
    // Own references: a worker may release the item's pictures meanwhile.
    const NSThumbnailItem::Picture image = item.mThumbnailImage();
    const NSThumbnailItem::Picture small = item.smallThumbCGImage();
    if (!image && !small)
        return;
    if (image)
    {
        // Clears what an earlier picture may have left above and below: for 160 x 120 it fills a
        // square 160 high that starts 20 above the picture, one point wider on each side.
        painter.fillRect(QRectF(T.x - 1.0, T.y - (T.width - T.height) / 2.0, T.width + 2.0, T.width), Qt::white);
        painter.drawImage(Rect(T), ImageOf(*image));
        return;
    }
    // Until the prepared picture is there, the large one stands in, or else the small one, scaled
    // to the same rectangle.
    const NSThumbnailItem::Picture large = item.largeThumbCGImage();
    painter.drawImage(Rect(T), ImageOf(large ? *large : *small));
    if (!large)
        armVisibleLarge(item);
}

void ThumbnailView::armVisibleLarge(const NSThumbnailItem& item)
{
    if (!largerThanSmall())
        return;
    const int count = thumbnailCount();
    // The known range can reach past the end, for example first 8 with 6 visible but 12 items;
    // then it is worked out again.
    if (mFirstThumbnailIndex_ + mVisibleThumbnailCount_ - 1 >= count)
        setVisibleFirstThumbnailIndex();
    const int last = mFirstThumbnailIndex_ + mVisibleThumbnailCount_ - 1;
    // The large pictures are asked for when the last visible cell is drawn, so a full pass does
    // not ask once for every cell. A worker already running is not joined by a second.
    if (indexOf(item) != last || mMakingVisibleLargeThumbnailThread)
        return;
    scheduleVisibleLargeThumbnails();
}

bool ThumbnailView::SetThumbnailImage(NSThumbnailItem& item)
{
    // Made on demand; if the hook is not set or yields nothing, the shown picture stays as it was
    // and the result is false.
    if (!item.mThumbnailImageRep() && m_hooks.MakeThumbnailImageRep)
        m_hooks.MakeThumbnailImageRep(item);
    const NSThumbnailItem::Picture rep = item.mThumbnailImageRep();
    if (!rep)
        return false;
    // The shown picture shares the prepared one's pixels instead of copying them.
    item.SetThumbImage(ThumbPicture::SharingPixels(*rep));
    return true;
}

void ThumbnailView::DrawInfoString(const Item& item, bool /*NeedsFlash*/)
{
    if (!item || indexOf(*item) < 0)
        return;
    paintCell(item->mThumbnailDisps().backRect, [&](QPainter& painter) { paintInfoString(painter, *item); });
}

QImage ThumbnailView::BadgePicture(std::string_view name, double ratio)
{
    return FBundleImage::Named(name, ratio);
}

std::u16string ThumbnailView::Caption(const NSThumbnailItem& item)
{
    return VisibleText::Name(item.mFilename());
}

void ThumbnailView::paintInfoString(QPainter& painter, NSThumbnailItem& item)
{
    // Cells of 100 points or less have no caption and no badges, except in the detailed layout.
    if (!(mThumbnailSize_[0] > 100.0f || mIsInfoView_) || !isDrawable(item))
        return;
    const ThumbRect C = item.mThumbnailDisps().backRect;
    const NSThumbnailItem::Picture image = item.mThumbnailImage();
    const NSThumbnailItem::Picture small = item.smallThumbCGImage();
    bool landscape = true;
    // Decides where the badges go: along the top edge for a wide picture, down the right side for
    // a tall one. Square pictures and cells without a picture count as wide.
    if (image)
        landscape = image->Rows() <= image->Columns();
    else if (small)
        landscape = small->Columns() >= small->Rows();

    painter.save();
    const QFont caption = CaptionFont();
    if (mIsInfoView_)
    {
        const std::vector<std::u16string> lines = PanelLines(item);
        const QFont panelFont = PanelFont();
        const QFontMetricsF metrics(panelFont);
        painter.setFont(panelFont);
        painter.setPen(Qt::black);
        for (std::size_t n = 0; n < lines.size(); ++n)
        {
            // An empty line keeps its place: the rows are 13 points apart by their number, so the
            // third starts 36 below the cell's top.
            if (lines[n].empty())
                continue;
            const QRectF box(C.x + C.width - 100.0, C.y + 10.0 + 13.0 * static_cast<double>(n), 80.0, 16.0);
            // A repaint of one cell does not clear it first, so the old text has to be covered
            // before the new is drawn.
            painter.fillRect(box, kPanelColour);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(Text(lines[n]), Qt::ElideRight, box.width()));
        }
        // Covers the old name for the same reason, and stops short of the panel.
        painter.fillRect(QRectF(C.x + 10.0, C.y + C.height - 16.0, C.width - 120.0, 12.0), Qt::white);
        const QRectF nameBox(C.x + 10.0, C.y + C.height - 16.0, C.width - 110.0, 30.0);
        painter.setFont(caption);
        painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignTop,
                         QFontMetricsF(caption).elidedText(Text(Caption(item)), Qt::ElideRight,
                                                           nameBox.width()));
    }
    else
    {
        painter.fillRect(QRectF(C.x + 10.0, C.y + C.height - 16.0, C.width - 20.0, 12.0), Qt::white);
        const QRectF nameBox(C.x, C.y + C.height - 16.0, C.width, 30.0);
        painter.setFont(caption);
        painter.setPen(Qt::black);
        painter.drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetricsF(caption).elidedText(Text(Caption(item)), Qt::ElideRight,
                                                           nameBox.width()));
    }

    // Badges, drawn for the pixel ratio of the device drawn on: pixel for
    // pixel also where a point takes more than one pixel.
    const double s = mIsInfoView_ ? 125.0 : 23.0;
    // The place of the next badge along the edge. It moves on only for badges that are there: 38
    // after the lock, 38 after the mark alone, 61 after both.
    double k = 15.0;
    // A widget is usually painted into another device behind it, so the engine's device is asked
    // for the ratio first.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine != nullptr && engine->paintDevice() != nullptr ? engine->paintDevice() : painter.device();
    const double ratio = device != nullptr ? device->devicePixelRatio() : 1.0;
    const auto badge = [&](const char* name, double x, double y, double w, double h) {
        // A picture that cannot be loaded is left out, and the rest is drawn as usual.
        const QImage picture = BadgePicture(name, ratio);
        if (!picture.isNull())
            painter.drawImage(QRectF(x, y, w, h), picture);
    };
    if (item.mIsLock())
    {
        if (landscape)
            badge(kLockBadge, C.x + 15.0, C.y, 18, 18);
        else
            badge(kLockBadge, C.x + C.width - s, C.y + 15.0, 18, 18);
        k = 38.0;
    }
    if (item.mIsMark())
    {
        if (landscape)
            badge(kMarkBadge, C.x + k, C.y, 18, 18);
        else
            badge(kMarkBadge, C.x + C.width - s, C.y + k, 18, 18);
        k += 23.0;
    }
    const std::u16string type = LowerAscii(item.mFileType());
    const char* kind = nullptr;
    if (type == u"k7r")
    {
        // Transfer is shown for this type alone; it follows the lock and the mark along the same
        // edge.
        if (item.mIsTransfered())
        {
            if (landscape)
                badge(kTransferBadge, C.x + k + 2.0, C.y + 4.0, 18, 18);
            else
                badge(kTransferBadge, C.x + C.width - s + 2.0, C.y + k + 2.0, 18, 18);
        }
        kind = kK7RBadge;
    }
    else if (type == u"tif" || type == u"tiff")
        kind = kTIFFBadge;
    else if (type == u"jpg" || type == u"jpeg")
        kind = kJPEGBadge;
    // The type badge has a fixed place at the top right. In the detailed layout the offset of 125
    // moves it to the left of the text panel.
    if (kind != nullptr)
        badge(kind, C.x + C.width - s - 5.0, C.y + 5.0, 22, 9);
    painter.restore();
}

std::vector<std::u16string> ThumbnailView::PanelLines(const NSThumbnailItem& item)
{
    std::vector<std::u16string> lines;
    // The date text is " date time": split at its first space from index 5
    // on (its leading space stays with the date).
    const std::u16string& date = item.mCaptureDateStr();
    // Starting at 5 skips the leading space: " YYYY/MM/DD hh:mm" is split at index 11 into "
    // YYYY/MM/DD" and "hh:mm". Without such a space one empty line takes the place of the two.
    const std::size_t space = date.size() > 5 ? date.find(u' ', 5) : std::u16string::npos;
    if (space != std::u16string::npos)
    {
        lines.push_back(date.substr(0, space));
        lines.push_back(date.substr(space + 1));
    }
    else
        lines.emplace_back();
    lines.push_back(item.mFValue());
    lines.push_back(item.mShutterSpeed());
    // Drops the first three characters, so "ISO400" becomes "400"; a text of three or fewer gives
    // an empty line.
    lines.push_back(item.mISOSpeed().size() > 3 ? item.mISOSpeed().substr(3) : std::u16string());
    lines.push_back(item.mResolution());
    lines.push_back(item.mFileSizeStr());
    const std::u16string& focal = item.mFocalLength();
    const std::size_t paren = focal.rfind(u'(');
    // Cut at the last bracket: "50mm (75mm)" leaves "50mm ".
    lines.push_back(paren == std::u16string::npos ? focal : focal.substr(0, paren));
    lines.push_back(item.mExpousreTime());
    return lines;
}

QImage ThumbnailView::QImageOf(const ThumbPicture& picture)
{
    // The image borrows the picture's pixels, so the caller must keep the picture as long as the
    // image.
    return ImageOf(picture);
}

// --- Dragging ---------------------------------------------------------------------

namespace
{
// The drag type of file names.
constexpr char kDropFileNamesType[] = "text/uri-list";

// A drag's file names as written, one URI a line: QMimeData would parse the
// list into URLs and write them again, which drops a camera URL whose
// escaped camera name is no valid host.
class FileNamesMimeData : public QMimeData
{
public:
    explicit FileNamesMimeData(QByteArray list) : m_list(std::move(list)) {}
    QStringList formats() const override { return {QString::fromLatin1(kDropFileNamesType)}; }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        // For any other type the invalid value means that there is no such data.
        return type == QLatin1String(kDropFileNamesType) ? QVariant(m_list) : QVariant();
    }

private:
    QByteArray m_list;
};
}

ThumbnailView::DragContents ThumbnailView::makeDragContents() const
{
    DragContents contents;
    const ItemArrayPtr shown = mViewArray();
    // The returned contents then have no MIME data, which PrepareDragImage() takes as a sign to
    // start no drag.
    if (mCurIndex_ < 0 || mIsNotDrag || !shown || mCurIndex_ >= static_cast<int>(shown->size()))
        return contents;
    const NSThumbnailItem& current = *(*shown)[static_cast<std::size_t>(mCurIndex_)];
    if (const NSThumbnailItem::Picture small = current.smallThumbCGImage())
    {
        // A third of the small picture's size in points: it is at most 160
        // points on its long side, made in the pixels of the screen it was
        // made for (fewer where the file carries no larger thumbnail).
        const double made = std::max(1.0, std::max(small->Columns(), small->Rows()) /
                                              static_cast<double>(NSThumbnailItem::kSmallPictureSide));
        // With a side of 160, a small picture of 320 x 240 pixels has made = 2, so it counts as
        // 160 x 120 points and the drag picture becomes 53 x 40.
        const int w = static_cast<int>(small->Columns() / made) / 3;
        const int h = static_cast<int>(small->Rows() / made) / 3;
        // A very narrow picture can come out as 0 points on one side; the files are then dragged
        // without a picture.
        if (w > 0 && h > 0)
        {
            // Drawn for the screen's pixel ratio, w x h points.
            const double ratio = FDevicePixels::Ratio(this);
            const QSize pixels = FDevicePixels::Size(QSizeF(w, h), ratio);
            const QImage a = ImageOf(*small).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            contents.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            contents.image.setDevicePixelRatio(ratio);
            // A new QImage has undefined content, and the half-transparent picture is blended over
            // it.
            contents.image.fill(Qt::transparent);
            QPainter painter(&contents.image);
            painter.setOpacity(0.5);
            painter.drawImage(QPointF(0, 0), a);
            painter.setOpacity(1.0);
            // The badge with the number appears when more than one cell is selected.
            if (mSelIndexes_.size() > 1)
            {
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(kDragBadgeColour);
                painter.drawEllipse(QRectF(0, 0, 15, 15));
                FTextAttributes attributes{DragBadgeFont(), Qt::white};
                FQtDrawing::DrawText(painter, QPointF(0, -2), QString::number(static_cast<unsigned>(mSelIndexes_.size())),
                                     attributes);
            }
        }
    }
    // File names only: one URI a line, local paths as file URIs, a camera's
    // "camera://" URLs as they are (their own escapes kept).
    QByteArray list;
    // The files go out in the order they were selected, and entries outside the array are left
    // out.
    for (int index : mSelIndexes_)
    {
        if (index < 0 || index >= static_cast<int>(shown->size()))
            continue;
        const std::string& path = (*shown)[static_cast<std::size_t>(index)]->mFilePath();
        contents.paths.push_back(path);
        if (ReviewWindowRules::IsCameraPath(path))
            list += QByteArray::fromStdString(path);
        else
            list += QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))).toEncoded();
        // The URI list format ends its lines with CR and LF.
        list += "\r\n";
    }
    contents.mimeData = std::make_unique<FileNamesMimeData>(std::move(list));
    return contents;
}

void ThumbnailView::PrepareDragImage(QMouseEvent* event)
{
    DragContents contents = makeDragContents();
    if (!contents.mimeData)
        return;
    // Marks the drag as the grid's own for as long as it runs, so that isOwnDrag() knows it when
    // it comes back over the view.
    m_dragOutRunning = true;
    if (m_dragOutForTesting)
    {
        m_dragOutForTesting(contents);
        m_dragOutRunning = false;
        mIsDrag = false;
        return;
    }
    auto* drag = new QDrag(this);
    // The drag takes over the MIME data, hence the release from the unique pointer.
    drag->setMimeData(contents.mimeData.release());
    if (!contents.image.isNull())
    {
        drag->setPixmap(QPixmap::fromImage(contents.image));
        // The picture sits left of the mouse, its lower edge at the mouse.
        const QSize points = contents.image.deviceIndependentSize().toSize();
        drag->setHotSpot(QPoint(points.width(), points.height()));
    }
    (void)event;
    // A drop in this program may copy or move (the folder tree moves on one
    // volume); other programs are offered a copy first.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // exec() returns when the drag has ended. With mIsDrag cleared too, the endPress() that
    // follows neither repaints a band nor announces a selection.
    m_dragOutRunning = false;
    mIsDrag = false;
}

bool ThumbnailView::isOwnDrag(const QDropEvent* event) const
{
    return m_dragOutRunning || event->source() == this;
}

Qt::DropActions ThumbnailView::draggingEntered(const QMimeData* data, bool fromGrid, Qt::DropActions offered)
{
    // The grid's own drag is answered by its type; for one from elsewhere the offered actions are
    // taken over. The answer is kept for the moves and the drop that follow.
    if (fromGrid)
        m_enteredAnswer = data != nullptr && data->hasFormat(kDropFileNamesType)
                              ? Qt::CopyAction | Qt::MoveAction | Qt::LinkAction
                              : Qt::IgnoreAction;
    else
        m_enteredAnswer = offered;
    return m_enteredAnswer;
}

bool ThumbnailView::performDragOperation(bool fromGrid) const
{
    // A drop of the grid's own files onto the grid is refused, whatever was answered on entering.
    return !fromGrid && m_enteredAnswer != Qt::IgnoreAction;
}

namespace
{
// The folder stored as "CurrentDir" when it is an existing folder, else "".
std::string UsableCurrentDir()
{
    const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir);
    std::string path;
    if (!value)
        return path;
    // The stored value can be of several types; one that is no text gives a null pointer here.
    const auto* text = std::get_if<std::u16string>(&*value);
    struct stat st{};
    // The order matters: EncodeName() fills the path that the later tests use. stat() follows
    // links, so a link to a folder is accepted. On failure an empty string is returned, not the
    // path already filled in.
    if (text == nullptr || !FPlatformPath::EncodeName(*text, path) || path.empty() || stat(path.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return {};
    return path;
}
}

Qt::DropAction ThumbnailView::dropActionFor(const QMimeData* data, const DropRoad::Gesture& gesture) const
{
    if (data == nullptr || !data->hasFormat(kDropFileNamesType))
        return Qt::IgnoreAction;
    const std::string folder = UsableCurrentDir();
    if (folder.empty())
        return Qt::IgnoreAction;
    std::vector<std::string> files;
    for (const std::string& path : DropURIList::LocalFilePaths(data))
    {
        // Folders and links to them do not count for the action, in line with the drop itself,
        // which runs with foldersToo off.
        const DropRoad::Kind kind = DropRoad::KindOf(path);
        if (kind != DropRoad::Kind::kFolder && kind != DropRoad::Kind::kLinkToFolder)
            files.push_back(path);
    }
    return DropRoad::ActionOf(files, folder, gesture);
}

void ThumbnailView::concludeDragOperation(const QMimeData* data, const DropRoad::Gesture& gesture)
{
    if (data == nullptr || !data->hasFormat(kDropFileNamesType))
        return;
    // Without a usable folder nothing is written.
    const std::string folder = UsableCurrentDir();
    const std::vector<std::string> paths = DropURIList::LocalFilePaths(data);
    if (folder.empty() || paths.empty())
        return;
    DropRoad::Hooks hooks;
    hooks.gesture = gesture;
    hooks.foldersToo = false; // the grid shows the pictures of one folder
    const DropRoad::Report report = DropRoad(std::move(hooks)).Run(paths, folder);
    // One finished item is enough for a refresh, even when others failed; when none was done the
    // grid stays as it is.
    bool changed = false;
    for (const DropRoad::Outcome& item : report.items)
        changed = changed || item.result == DropRoad::Result::kDone;
    if (changed && m_hooks.refreshThumbnailView)
        m_hooks.refreshThumbnailView();
    FAlert::Request problems;
    // The alert is shown after the refresh, and only if there is something to report.
    if (DropRoad::ProblemAlert(report, problems))
    {
        problems.window = window();
        FAlert::RunSheet(problems, [](int) {});
    }
}

void ThumbnailView::dragEnterEvent(QDragEnterEvent* event)
{
    // draggingEntered() also stores the answer, so it has to run for each new drag before any move
    // or drop is handled.
    if (draggingEntered(event->mimeData(), isOwnDrag(event), event->possibleActions()) == Qt::IgnoreAction)
    {
        event->ignore();
        return;
    }
    showDropAction(event);
}

void ThumbnailView::dragMoveEvent(QDragMoveEvent* event)
{
    // The answer given on entering stands for the whole drag.
    if (m_enteredAnswer == Qt::IgnoreAction)
        event->ignore();
    else
        showDropAction(event);
}

void ThumbnailView::showDropAction(QDropEvent* event)
{
    // The grid's own drag is refused on the drop: its cursor says so. Any
    // other shows what the drop would do with the keys held now.
    const Qt::DropAction action = isOwnDrag(event)
                                      ? Qt::IgnoreAction
                                      : dropActionFor(event->mimeData(), {event->modifiers(), event->possibleActions()});
    // Both the action and the refusal are set, so that an action proposed earlier does not stay in
    // force.
    if (action == Qt::IgnoreAction)
    {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void ThumbnailView::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Forgotten on leaving, so an old answer cannot serve a later drag.
    m_enteredAnswer = Qt::IgnoreAction;
    event->accept();
}

void ThumbnailView::dropEvent(QDropEvent* event)
{
    if (!performDragOperation(isOwnDrag(event)))
    {
        // Refused: the drag's picture slides back.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        m_enteredAnswer = Qt::IgnoreAction;
        return;
    }
    // The keys and offered actions are read once, so the answer to the source and the work itself
    // follow the same gesture.
    const DropRoad::Gesture gesture{event->modifiers(), event->possibleActions()};
    // Worked out before any file is moved, because the decision looks at the files where they are
    // now. The event is answered and the stored answer cleared before the work begins.
    event->setDropAction(dropActionFor(event->mimeData(), gesture));
    event->accept();
    m_enteredAnswer = Qt::IgnoreAction;
    concludeDragOperation(event->mimeData(), gesture);
}
