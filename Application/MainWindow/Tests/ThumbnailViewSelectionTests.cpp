#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ManualClock.h"
#include "Support/MainWindowTestSupport.h"
#include "NotificationNames.h"
#include "Support/WidgetTestSupport.h"
#include "ThumbnailSelection.h"
#include "ThumbnailView.h"

namespace grid_selection_view_tests
{
using Item = ThumbnailView::Item;
using ItemArray = ThumbnailView::ItemArray;
using Sel = std::vector<int>;
using lvtest::MainWindowTest;

// Cells of size 100 are 120 points square; a viewport 500 wide holds 4 of
// them per row and leaves a margin of 20 at the right.
constexpr int kViewportWidth = 500;

std::shared_ptr<const ItemArray> Named(const std::vector<std::string>& names)
{
    auto items = std::make_shared<ItemArray>();
    for (const std::string& name : names)
    {
        auto item = std::make_shared<NSThumbnailItem>();
        item->setFileName(std::u16string(name.begin(), name.end()));
        item->SetPath("/photos/" + name);
        items->push_back(item);
    }
    return items;
}

std::shared_ptr<const ItemArray> Many(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("IMG_" + std::to_string(1000 + i) + ".JPG");
    return Named(names);
}

// A grid of `count` items at size 100 in a shown scroll area.
struct Grid
{
    QScrollArea area;
    ThumbnailView* view;
    std::vector<QRectF> repainted;
    std::vector<std::vector<std::string>> draggedOut;
    int opened = 0;

    explicit Grid(int count, int viewportHeight = 500)
    {
        area.setFrameShape(QFrame::NoFrame);
        view = new ThumbnailView(&area);
        area.resize(kViewportWidth + area.verticalScrollBar()->sizeHint().width(), viewportHeight);
        area.show();
        for (int i = 0; i < 3 && area.viewport()->size() != QSize(kViewportWidth, viewportHeight); ++i)
            area.resize(area.width() + kViewportWidth - area.viewport()->width(),
                        area.height() + viewportHeight - area.viewport()->height());
        ThumbnailView::Hooks hooks;
        hooks.openFile = [this] { ++opened; };
        view->setHooks(hooks);
        view->SetThumbnailArray(Many(count));
        view->ChangeThumbnailSize(100);
        view->setRepaintRecorderForTesting([this](const QRectF& rect) { repainted.push_back(rect); });
        view->setDragOutForTesting(
            [this](const ThumbnailView::DragContents& contents) { draggedOut.push_back(contents.paths); });
        QApplication::processEvents();
    }
    QRectF Cell(int index) const
    {
        const ThumbRect r = (*view->mViewArray())[static_cast<std::size_t>(index)]->mThumbnailDisps().backRect;
        return {r.x, r.y, r.width, r.height};
    }
    QPointF Centre(int index) const { return Cell(index).center(); }
    void Select(Sel selection)
    {
        view->setSelIndexArrayPtr(std::move(selection));
        view->SetSelectState();
        repainted.clear();
    }
    void Mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(view, &event);
    }
    void Click(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonPress, at, modifiers);
        Mouse(QEvent::MouseButtonRelease, at, modifiers);
    }
    // A key press as the view gets it; true when the view took it. A key it
    // leaves goes on to its parent, the scroll area's viewport.
    bool Key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        KeyWatch watch;
        area.viewport()->installEventFilter(&watch);
        QKeyEvent event(QEvent::KeyPress, qtKey, modifiers);
        QApplication::sendEvent(view, &event);
        area.viewport()->removeEventFilter(&watch);
        return !watch.reachedParent;
    }
    struct KeyWatch : QObject
    {
        bool reachedParent = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress)
                reachedParent = true;
            return false;
        }
    };
    int ScrollY() const { return area.verticalScrollBar()->value(); }
};

TEST(ThumbnailViewSelection, ClicksSelectAnnounceAndRepaintOnlyChangedCells)
{
    Grid grid(12);
    ASSERT_EQ(grid.view->mXDisp(), 4);
    lvtest::NotificationRecorder notes(kNote_SelectThumbnail);

    grid.Select({3, 4, 5});
    grid.Click(grid.Centre(4));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{4}));
    EXPECT_EQ(grid.view->mCurIndex(), 4);
    EXPECT_EQ(notes.Seen().size(), 1u);
    EXPECT_EQ(grid.repainted, (std::vector<QRectF>{grid.Cell(3), grid.Cell(5)}));
    const auto items = grid.view->mViewArray();
    EXPECT_TRUE((*items)[4]->isSelected());
    EXPECT_FALSE((*items)[3]->isSelected());

    // A double click on the selected cell keeps the selection and opens it
    // once; the click of its first press announces without a change.
    grid.repainted.clear();
    grid.Mouse(QEvent::MouseButtonPress, grid.Centre(4));
    grid.Mouse(QEvent::MouseButtonRelease, grid.Centre(4));
    grid.Mouse(QEvent::MouseButtonDblClick, grid.Centre(4));
    grid.Mouse(QEvent::MouseButtonRelease, grid.Centre(4));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{4}));
    EXPECT_EQ(grid.opened, 1);
    EXPECT_EQ(notes.Seen().size(), 3u);
    EXPECT_TRUE(grid.repainted.empty());

    // Command (Ctrl here) toggles, Shift extends; on empty space (the right
    // margin) both change nothing and announce nothing.
    grid.Click(grid.Centre(6), Qt::ControlModifier);
    grid.Click(grid.Centre(9), Qt::ShiftModifier);
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{4, 5, 6, 7, 8, 9}));
    const std::size_t before = notes.Seen().size();
    grid.Click({490, 60}, Qt::ShiftModifier);
    grid.Click({490, 60}, Qt::ControlModifier);
    EXPECT_EQ(notes.Seen().size(), before);
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{4, 5, 6, 7, 8, 9}));
    // A plain click there clears; again with nothing selected it is silent.
    grid.Click({490, 60});
    EXPECT_TRUE(grid.view->mSelIndexes().empty());
    EXPECT_EQ(notes.Seen().size(), before + 1);
    grid.Click({490, 60});
    EXPECT_EQ(notes.Seen().size(), before + 1);
    EXPECT_EQ(grid.opened, 1);
}

TEST(ThumbnailViewSelection, ArrowKeysMoveExtendAndScrollTheCurrentCellIntoView)
{
    // One row and a bit visible.
    Grid grid(12, 150);
    lvtest::NotificationRecorder notes(kNote_SelectThumbnail);
    grid.Select({1});
    EXPECT_TRUE(grid.Key(Qt::Key_Down));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{5}));
    EXPECT_EQ(notes.Seen().size(), 1u);
    EXPECT_EQ(grid.repainted, (std::vector<QRectF>{grid.Cell(1), grid.Cell(5)}));
    EXPECT_GE(grid.ScrollY() + 150, grid.Cell(5).bottom());
    EXPECT_TRUE(grid.Key(Qt::Key_Down));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{9}));
    EXPECT_GE(grid.ScrollY() + 150, grid.Cell(9).bottom());

    // At an edge the key goes on to the base class, unannounced.
    EXPECT_FALSE(grid.Key(Qt::Key_Down));
    EXPECT_EQ(notes.Seen().size(), 2u);
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{9}));

    // Shift with Meta (Control) extends: the run first, then the row above.
    grid.Select({6, 9});
    EXPECT_TRUE(grid.Key(Qt::Key_Up, Qt::ShiftModifier | Qt::MetaModifier));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{6, 7, 8, 9, 2, 3, 4, 5}));
    EXPECT_EQ(grid.view->mCurIndex(), 6);
    EXPECT_LE(grid.ScrollY(), grid.Cell(6).top());
    // A key it does not handle in extend mode still leaves the run, silently.
    grid.Select({1, 3});
    const std::size_t seen = notes.Seen().size();
    EXPECT_FALSE(grid.Key(Qt::Key_A, Qt::ShiftModifier | Qt::MetaModifier));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{1, 2, 3}));
    EXPECT_EQ(notes.Seen().size(), seen);
    // With nothing selected no arrow is handled.
    grid.Select({});
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right})
        EXPECT_FALSE(grid.Key(key));
}

TEST(ThumbnailViewSelection, HomeEndPageKeysAndEscapeMoveExtendAndClear)
{
    // One row and a bit visible: a page is one row.
    Grid grid(12, 150);
    lvtest::NotificationRecorder notes(kNote_SelectThumbnail);
    grid.Select({1});
    EXPECT_TRUE(grid.Key(Qt::Key_PageDown));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{5}));
    EXPECT_TRUE(grid.Key(Qt::Key_End));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{11}));
    EXPECT_GE(grid.ScrollY() + 150, grid.Cell(11).bottom()) << "scrolled to the last cell";
    EXPECT_TRUE(grid.Key(Qt::Key_PageUp));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{7}));
    EXPECT_TRUE(grid.Key(Qt::Key_Home));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{0}));
    EXPECT_LE(grid.ScrollY(), grid.Cell(0).top());
    EXPECT_EQ(notes.Seen().size(), 4u);
    // Shift extends.
    EXPECT_TRUE(grid.Key(Qt::Key_PageDown, Qt::ShiftModifier));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{0, 1, 2, 3, 4}));
    EXPECT_TRUE(grid.Key(Qt::Key_End, Qt::ShiftModifier));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Escape empties the selection, announced and redrawn; once empty it
    // goes on to the parent.
    grid.repainted.clear();
    EXPECT_TRUE(grid.Key(Qt::Key_Escape));
    EXPECT_TRUE(grid.view->mSelIndexes().empty());
    EXPECT_EQ(grid.view->mCurIndex(), -1);
    EXPECT_EQ(notes.Seen().size(), 7u);
    EXPECT_EQ(grid.repainted.size(), 12u);
    EXPECT_FALSE(grid.Key(Qt::Key_Escape));
    // Page keys with nothing selected go on to the scroll area, which pages.
    EXPECT_FALSE(grid.Key(Qt::Key_PageDown));
}

TEST(ThumbnailViewSelection, ReturnOpensTheSelectionAsFileOpenDoes)
{
    Grid grid(6);
    struct Case
    {
        Sel selection;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    const Case cases[] = {
        {{2}, Qt::Key_Return, Qt::NoModifier, true},
        {{1, 4}, Qt::Key_Return, Qt::NoModifier, true},
        {{3}, Qt::Key_Enter, Qt::KeypadModifier, true},
        // Nothing selected: nothing to open, the key goes on.
        {{}, Qt::Key_Return, Qt::NoModifier, false},
        // A chord with Return is some other command's.
        {{2}, Qt::Key_Return, Qt::ControlModifier, false},
        {{2}, Qt::Key_Return, Qt::AltModifier, false},
    };
    for (const Case& c : cases)
    {
        grid.Select(c.selection);
        const int before = grid.opened;
        EXPECT_EQ(grid.Key(c.key, c.modifiers), c.opens) << c.key << " " << c.modifiers.toInt();
        EXPECT_EQ(grid.opened - before, c.opens ? 1 : 0) << c.key << " " << c.modifiers.toInt();
        // The selection stays what it was.
        EXPECT_EQ(grid.view->mSelIndexes(), c.selection);
    }
}

TEST(ThumbnailViewSelection, KeysPassOverSelectionEntriesBeyondTheShownItems)
{
    Grid grid(6);
    // The array shrank under a selection that still names cell 10.
    grid.view->setSelIndexArrayPtr({10});
    EXPECT_FALSE(grid.view->performKeyEquivalent(ThumbnailSelection::kDownArrowKey, 0));
    EXPECT_TRUE(grid.view->performKeyEquivalent(ThumbnailSelection::kLeftArrowKey, 0));
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{9}));
    EXPECT_EQ(grid.view->mCurIndex(), -1);
    EXPECT_TRUE(grid.view->selectedFiles().empty());
}

TEST(ThumbnailViewSelection, PressAndDragOnCellsDragsOutOrSelects)
{
    // On a selected cell: the drag-out starts once, with the selection.
    {
        Grid grid(12);
        grid.Select({2, 6});
        grid.Mouse(QEvent::MouseButtonPress, grid.Centre(6));
        grid.Mouse(QEvent::MouseMove, grid.Centre(6) + QPointF(5, 5));
        grid.Mouse(QEvent::MouseMove, grid.Centre(6) + QPointF(15, 5));
        grid.Mouse(QEvent::MouseButtonRelease, grid.Centre(6) + QPointF(15, 5));
        ASSERT_EQ(grid.draggedOut.size(), 1u);
        EXPECT_EQ(grid.draggedOut[0], (std::vector<std::string>{"/photos/IMG_1002.JPG", "/photos/IMG_1006.JPG"}));
        EXPECT_EQ(grid.view->mCurIndex(), 6);
        EXPECT_EQ(grid.view->mSelIndexes(), (Sel{2, 6}));
        EXPECT_FALSE(grid.view->isTrackingPress());
    }
    // On an unselected cell while others are selected: it alone is
    // selected, and nothing else happens until the release.
    {
        Grid grid(12);
        lvtest::NotificationRecorder notes(kNote_SelectThumbnail);
        grid.Select({2});
        grid.Mouse(QEvent::MouseButtonPress, grid.Centre(5));
        grid.Mouse(QEvent::MouseMove, grid.Centre(5) + QPointF(5, 0));
        EXPECT_EQ(grid.view->mSelIndexes(), (Sel{5}));
        EXPECT_EQ(notes.Seen().size(), 1u);
        grid.Mouse(QEvent::MouseMove, grid.Centre(7));
        grid.Mouse(QEvent::MouseMove, {490, 300});
        EXPECT_EQ(grid.view->mSelIndexes(), (Sel{5}));
        EXPECT_TRUE(grid.draggedOut.empty());
        grid.Mouse(QEvent::MouseButtonRelease, grid.Centre(7));
        EXPECT_EQ(grid.view->mSelIndexes(), (Sel{5}));
        EXPECT_TRUE(grid.draggedOut.empty());
        EXPECT_FALSE(grid.view->isTrackingPress());
    }
    // On an unselected cell with nothing selected: selected and dragged out.
    {
        Grid grid(12);
        grid.Mouse(QEvent::MouseButtonPress, grid.Centre(3));
        grid.Mouse(QEvent::MouseMove, grid.Centre(3) + QPointF(0, 8));
        EXPECT_EQ(grid.view->mSelIndexes(), (Sel{3}));
        ASSERT_EQ(grid.draggedOut.size(), 1u);
        EXPECT_EQ(grid.draggedOut[0], (std::vector<std::string>{"/photos/IMG_1003.JPG"}));
    }
    // A drag that does not move changes nothing.
    {
        Grid grid(12);
        lvtest::NotificationRecorder notes(kNote_SelectThumbnail);
        grid.Select({2});
        grid.Mouse(QEvent::MouseButtonPress, grid.Centre(5));
        grid.Mouse(QEvent::MouseMove, grid.Centre(5));
        EXPECT_EQ(grid.view->mSelIndexes(), (Sel{2}));
        EXPECT_TRUE(notes.Seen().empty());
        EXPECT_TRUE(grid.draggedOut.empty());
        // The release is still a click.
        grid.Mouse(QEvent::MouseButtonRelease, grid.Centre(5));
        EXPECT_EQ(grid.view->mSelIndexes(), (Sel{5}));
    }
}

TEST(ThumbnailViewSelection, RubberBandSelectsTheCellsItMeetsAndAnnouncesAtRelease)
{
    // 7 items: the second row has 4, 5, 6 and an empty place at its end.
    const QPointF empty(420, 180);
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier)})
    {
        Grid grid(7);
        lvtest::NotificationRecorder notes(kNote_SelectThumbnail);
        grid.Select({0});
        grid.Mouse(QEvent::MouseButtonPress, empty, modifiers);
        grid.Mouse(QEvent::MouseMove, empty + QPointF(-2, 2), modifiers);
        grid.Mouse(QEvent::MouseMove, {150, 200}, modifiers);
        EXPECT_EQ(grid.view->mSelIndexes(), (Sel{5, 6}));
        EXPECT_EQ(grid.view->mCurIndex(), 5);
        EXPECT_TRUE(notes.Seen().empty());
        grid.Mouse(QEvent::MouseButtonRelease, {150, 200}, modifiers);
        EXPECT_EQ(grid.view->mSelIndexes(), (Sel{5, 6}));
        EXPECT_EQ(notes.Seen().size(), 1u);
        EXPECT_EQ(grid.view->dragSelectionRect(), QRectF());
    }
    // A band over no cell clears the selection.
    Grid grid(7);
    grid.Select({0, 1});
    grid.Mouse(QEvent::MouseButtonPress, empty);
    grid.Mouse(QEvent::MouseMove, empty + QPointF(2, 2));
    grid.Mouse(QEvent::MouseMove, empty + QPointF(30, 20));
    grid.Mouse(QEvent::MouseButtonRelease, empty + QPointF(30, 20));
    EXPECT_TRUE(grid.view->mSelIndexes().empty());
}

TEST(ThumbnailViewSelection, RubberBandStepRepaintsOldBandOldSelectionAndNewBand)
{
    Grid grid(7);
    const QPointF empty(420, 180);
    grid.Mouse(QEvent::MouseButtonPress, empty);
    grid.Mouse(QEvent::MouseMove, empty + QPointF(-1, 1));
    grid.Mouse(QEvent::MouseMove, {300, 200});
    QApplication::processEvents(); // the band is drawn
    const QRectF oldBand = grid.view->dragSelectionRect();
    ASSERT_EQ(grid.view->mSelIndexes(), (Sel{6}));
    grid.repainted.clear();
    grid.Mouse(QEvent::MouseMove, {150, 210});
    ASSERT_EQ(grid.repainted.size(), 2u);
    EXPECT_EQ(grid.repainted[0], oldBand.adjusted(-1, -1, 1, 1).united(grid.Cell(6)));
    EXPECT_EQ(grid.repainted[1], grid.view->dragSelectionRect());
    EXPECT_EQ(grid.view->dragSelectionRect(), QRectF(QPointF(150, 181), QPointF(419, 210)));
}

TEST(ThumbnailViewSelection, AutoScrollStepsWhileThePointerRestsOutside)
{
    const QPointF margin(490, 60); // right of the first row
    const QPointF below(490, 200); // under the viewport, 150 high
    // Before any drag inside the view: the drag scrolls, the next step comes
    // at once, then one every 0.05 s; each step restarts the small pictures.
    {
        lvtest::ManualClock clock;
        Grid grid(24, 150);
        grid.Mouse(QEvent::MouseButtonPress, margin);
        grid.Mouse(QEvent::MouseMove, below);
        EXPECT_EQ(grid.ScrollY(), 50);
        // After the step a small-picture worker runs: the one still running,
        // or one the step started.
        grid.view->stopMakingThumbnail();
        const int restarts = grid.view->smallWorkerRestartsForTesting();
        clock.Advance(0.0);
        EXPECT_EQ(grid.ScrollY(), 100);
        EXPECT_TRUE(grid.view->smallWorkerRestartsForTesting() == restarts + 1 || grid.view->isMakingThumbnail());
        clock.Advance(0.04);
        EXPECT_EQ(grid.ScrollY(), 100);
        clock.Advance(0.01);
        EXPECT_EQ(grid.ScrollY(), 150);
        clock.Advance(0.05);
        EXPECT_EQ(grid.ScrollY(), 200);
        // A release ends the steps.
        grid.Mouse(QEvent::MouseButtonRelease, below);
        clock.Advance(0.5);
        EXPECT_EQ(grid.ScrollY(), 200);
    }
    // After a drag inside the view: the first step waits 0.15 s.
    {
        lvtest::ManualClock clock;
        Grid grid(24, 150);
        grid.Mouse(QEvent::MouseButtonPress, margin);
        grid.Mouse(QEvent::MouseMove, margin + QPointF(0, 10));
        const QPointF belowCells(300, 200);
        grid.Mouse(QEvent::MouseMove, belowCells);
        EXPECT_EQ(grid.ScrollY(), 50);
        clock.Advance(0.1);
        EXPECT_EQ(grid.ScrollY(), 50);
        clock.Advance(0.05);
        EXPECT_EQ(grid.ScrollY(), 100);
        clock.Advance(0.05);
        EXPECT_EQ(grid.ScrollY(), 150);
        // The band follows the rows scrolled into view.
        EXPECT_EQ(grid.view->mSelIndexes(), (Sel{2, 3, 6, 7, 10, 11}));
        // The pointer moved: the pending step does nothing, the new drag
        // event scrolls instead.
        grid.Mouse(QEvent::MouseMove, belowCells + QPointF(-5, 0));
        const int now = grid.ScrollY();
        grid.Mouse(QEvent::MouseButtonRelease, belowCells + QPointF(-5, 0));
        clock.Advance(0.2);
        EXPECT_EQ(grid.ScrollY(), now);
    }
}

TEST(ThumbnailViewSelection, QueriesAndCommands)
{
    Grid grid(0);
    grid.view->SetThumbnailArray(Named({"a.JPG", "x.k7r", "y.K7R", "z.K7R.jpg", "b.tif"}));
    const auto items = grid.view->mViewArray();
    (*items)[1]->SetMark(true);
    (*items)[3]->SetMark(true);
    (*items)[2]->SetLock(true);
    lvtest::NotificationRecorder notes(kNote_SelectThumbnail);

    EXPECT_EQ(grid.view->currentIndex(), 0);
    EXPECT_EQ(grid.view->selectThumbnailIndex(0), -1);
    // Entries beyond the shown items are passed over by every query.
    grid.view->setSelIndexArrayPtr({9, 3, 1, 2});
    EXPECT_EQ(grid.view->selectCount(), 3);
    EXPECT_EQ(grid.view->currentIndex(), 3);
    EXPECT_EQ(grid.view->selectThumbnailIndex(0), 3);
    EXPECT_EQ(grid.view->selectThumbnailIndex(2), 2);
    for (int n : {-1, 3})
        EXPECT_EQ(grid.view->selectThumbnailIndex(n), -1);
    EXPECT_EQ(grid.view->selectedFiles(),
              (std::vector<std::string>{"/photos/z.K7R.jpg", "/photos/x.k7r", "/photos/y.K7R"}));
    const auto names = [](const ItemArray& list) {
        std::vector<std::u16string> out;
        for (const Item& item : list)
            out.push_back(item->mFilename());
        return out;
    };
    EXPECT_EQ(names(grid.view->selectedK7RThumbnails()), (std::vector<std::u16string>{u"x.k7r", u"y.K7R"}));
    EXPECT_EQ(names(grid.view->allVisibleK7RThumbnails()), (std::vector<std::u16string>{u"x.k7r", u"y.K7R"}));
    EXPECT_TRUE(grid.view->doesK7RExistOnView());
    EXPECT_EQ(names(grid.view->markedThumbnail()), (std::vector<std::u16string>{u"x.k7r", u"z.K7R.jpg"}));
    EXPECT_EQ(grid.view->markedThumbnail(), grid.view->markedVisibleThumbnails());


    // The flags follow SetSelectState and lead rebuildSelIndexes.
    grid.view->SetSelectState();
    EXPECT_EQ(grid.view->mCurIndex(), 3);
    grid.view->setSelIndexArrayPtr({});
    grid.view->rebuildSelIndexes();
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{1, 2, 3}));

    grid.view->rebuildSelIndexesFromPaths({"/photos/b.tif", "/photos/a.JPG", "/photos/b.tif"});
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{0, 4, 4}));
    grid.view->rebuildSelIndexesFromPaths({"/elsewhere/a.JPG", "/photos/gone.jpg"});
    EXPECT_TRUE(grid.view->mSelIndexes().empty());

    grid.view->setSelIndexArrayPtr({1, 4});
    grid.view->selectReverse();
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{0, 2, 3}));
    grid.view->selectMarked();
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{1, 3}));
    grid.view->selectLocked();
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{2}));
    grid.view->selectAll();
    EXPECT_EQ(grid.view->mSelIndexes(), (Sel{0, 1, 2, 3, 4}));
    EXPECT_TRUE(notes.Seen().empty());
    // The select commands leave the flags to their caller.
    EXPECT_FALSE((*items)[0]->isSelected());

    // The shown array shrinks under a selection: what is left of it counts.
    grid.view->setSelIndexArrayPtr({4, 1});
    grid.view->removeThumbnailObject((*items)[4]);
    EXPECT_EQ(grid.view->selectCount(), 1);
    EXPECT_EQ(grid.view->currentIndex(), 1);
    EXPECT_EQ(grid.view->selectThumbnailIndex(0), 1);
    EXPECT_EQ(grid.view->selectThumbnailIndex(1), -1);
    grid.view->setSelIndexArrayPtr({4});
    EXPECT_EQ(grid.view->selectCount(), 0);
    EXPECT_EQ(grid.view->currentIndex(), -1);
    EXPECT_EQ(grid.view->selectThumbnailIndex(0), -1);
    EXPECT_TRUE(grid.view->selectedThumbnail().empty());
}

TEST(ThumbnailViewSelection, ContextMenuOnlyWithASelection)
{
    Grid grid(4);
    EXPECT_EQ(grid.view->menuForEvent(), nullptr);
    grid.Select({2});
    QMenu* menu = grid.view->menuForEvent();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isEnabled());
    actions[0]->trigger();
    EXPECT_EQ(grid.opened, 1);
}

TEST_F(MainWindowTest, TheGridsDoubleClickOpensThroughTheControllerWhichReadsAndSetsItsSelection)
{
    lvtest::FakeManagers managers;
    lvtest::RecordingController controller;
    controller.window();
    ThumbnailView* grid = controller.mThumbnailView;
    ASSERT_NE(grid, nullptr);
    grid->SetThumbnailArray(Named({"a.jpg", "b.k7r", "c.tif"}));
    grid->ChangeThumbnailSize(100);
    const ThumbRect cell = (*grid->mViewArray())[1]->mThumbnailDisps().backRect;
    const QPointF at(cell.x + cell.width / 2, cell.y + cell.height / 2);
    const auto send = [&](QEvent::Type type) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, at, grid->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(grid, &event);
    };
    controller.hooks.clear();
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(std::count(controller.hooks.begin(), controller.hooks.end(), "openFile"), 1);
    EXPECT_EQ(controller.selectedFiles(), (std::vector<std::string>{"/photos/b.k7r"}));
    EXPECT_TRUE(controller.MainWindowController::rebuildSelIndexesFromPaths({"/photos/c.tif"}));
    EXPECT_EQ(grid->mSelIndexes(), (Sel{2}));
}
} // namespace grid_selection_view_tests
