/*
 * Finds the parts of the running main window that a journey works with, clicks and types on them,
 * and waits until the program shows the result. Widgets are looked at inside callables handed to
 * the Journey (Main, Until, ClickOn), which bring out plain values such as names and screen
 * rectangles; the clicks are then aimed by those values. A position is therefore only as fresh as
 * its last look, so the steps look again before each click and the finders wait until the target
 * can be hit. Nothing keeps a widget pointer between two looks, and the helpers give null or an
 * empty value while the window is not there.
 */
#include "MainWindowSteps.h"

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "FPlatformPath.h"
#include "FileSystemBrowserOutlineView.h"
#include "Fixtures.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "ThumbnailView.h"
#include "Windows.h"

namespace journey::mainwindow
{
namespace
{
// Turns a rectangle in the widget's own coordinates into screen coordinates. The corner is rounded
// but the size is cut down: with the widget at x 200, an x of 10.6 and a width of 99.8 give left
// 211 and width 99.
QRect Global(QWidget* widget, const ThumbRect& r)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QRect(origin.x() + static_cast<int>(std::lround(r.x)), origin.y() + static_cast<int>(std::lround(r.y)),
                 static_cast<int>(r.width), static_cast<int>(r.height));
}

// Null while there is no controller, so each caller tests it before use.
ThumbnailView* Grid()
{
    MainWindowController* controller = ui::Controller();
    return controller != nullptr ? controller->get_mThumbnailView() : nullptr;
}
}

// The splash window has to be gone as well: the main window and its grid may exist while it is
// still up.
void WaitForMainWindow(Journey& journey)
{
    journey.Until("the main window", [] {
        return ui::Window("MainWindow") != nullptr && Grid() != nullptr && ui::Window("SplashWindow") == nullptr;
    });
}

// All cells are read in one call to Main, so their places, selection and flags belong together.
// The rectangles go stale once the grid scrolls or lays itself out again. An empty list means
// either no grid or nothing shown in it.
std::vector<Cell> Cells(Journey& journey)
{
    return journey.Main([] {
        std::vector<Cell> cells;
        ThumbnailView* grid = Grid();
        if (grid == nullptr)
            return cells;
        const auto shown = grid->mViewArray();
        if (!shown)
            return cells;
        const std::vector<int>& selection = grid->mSelIndexes();
        for (const ThumbnailView::Item& item : *shown)
        {
            Cell cell;
            // The number of cells gathered so far is this item's place in the shown list, which is
            // what the selection holds. With the selection {0, 2}, the first and the third cell
            // come out selected.
            const int index = static_cast<int>(cells.size());
            cell.name = QString::fromStdU16String(item->mFilename());
            cell.path = item->mFilePath();
            cell.cell = Global(grid, item->mThumbnailDisps().backRect);
            cell.picture = Global(grid, item->mThumbnailDisps().thumbRect);
            cell.selected = std::find(selection.begin(), selection.end(), index) != selection.end();
            cell.marked = item->mIsMark();
            cell.locked = item->mIsLock();
            cells.push_back(cell);
        }
        return cells;
    });
}

// Looks once and does not wait, so a cell that is still to come needs WaitForCells first. The
// first cell of that name wins. No value is returned after Fail, which therefore must not come
// back.
Cell CellNamed(Journey& journey, const QString& name)
{
    for (const Cell& cell : Cells(journey))
        if (cell.name == name)
            return cell;
    journey.Fail("the grid has no cell " + name.toStdString());
}

// Waits for exactly these names: one cell too many keeps it waiting as much as one missing. Both
// sides are sorted, so the grid's order does not matter but a name shown twice must be given
// twice. An empty list waits for an empty grid.
void WaitForCells(Journey& journey, std::vector<QString> names)
{
    std::sort(names.begin(), names.end());
    std::string wanted;
    for (const QString& name : names)
        wanted += " " + name.toStdString();
    journey.Until("the grid to show" + wanted, [names] {
        ThumbnailView* grid = Grid();
        const auto shown = grid != nullptr ? grid->mViewArray() : nullptr;
        if (!shown)
            return false;
        std::vector<QString> have;
        for (const ThumbnailView::Item& item : *shown)
            have.push_back(QString::fromStdU16String(item->mFilename()));
        std::sort(have.begin(), have.end());
        return have == names;
    });
}

// Only the part of the grid that can be seen, as the grid may reach beyond the area it scrolls in.
// Empty without a grid.
QRect GridArea(Journey& journey)
{
    return journey.Main([] {
        ThumbnailView* grid = Grid();
        if (grid == nullptr)
            return QRect();
        const QRect shown = grid->visibleRegion().boundingRect();
        return QRect(grid->mapToGlobal(shown.topLeft()), shown.size());
    });
}

QRect TreeArea(Journey& journey)
{
    return journey.Main([] {
        MainWindowController* controller = ui::Controller();
        QWidget* tree = controller != nullptr ? controller->mFilesystemBrowserOutlineView : nullptr;
        if (tree == nullptr)
            return QRect();
        return QRect(tree->mapToGlobal(QPoint(0, 0)), tree->size());
    });
}

// Aims at the picture, or at the middle of the whole cell while its picture has no area. The grid
// is not scrolled, so the cell must already be in view.
void ClickCell(Journey& journey, const QString& name, const std::string& modifier)
{
    const Cell cell = CellNamed(journey, name);
    const QRect target = cell.picture.isEmpty() ? cell.cell : cell.picture;
    if (modifier.empty())
        journey.Click(target.center());
    else
        journey.ClickWith(modifier, target.center());
}

void DoubleClickCell(Journey& journey, const QString& name)
{
    const Cell cell = CellNamed(journey, name);
    journey.Click((cell.picture.isEmpty() ? cell.cell : cell.picture).center(), 2);
}

namespace
{
// The main window's folder tree and the rows it shows now: the open folders
// walked from the top (main thread); none without the window.
std::vector<QModelIndex> ShownTreeRows(QTreeView*& tree)
{
    std::vector<QModelIndex> rows;
    MainWindowController* controller = ui::Controller();
    // Set before the early return, so the caller gets the view that the rows belong to, or null
    // together with an empty list.
    tree = controller != nullptr ? controller->mFilesystemBrowserOutlineView : nullptr;
    if (tree == nullptr || tree->model() == nullptr)
        return rows;
    // A folder comes before its own subfolders, and those follow only if it is open: an open
    // Pictures holding Later and Trip gives Pictures, Later, Trip. It is a std::function because
    // the lambda has to call itself.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < tree->model()->rowCount(parent); ++row)
        {
            const QModelIndex index = tree->model()->index(row, 0, parent);
            rows.push_back(index);
            if (tree->isExpanded(index))
                walk(index);
        }
    };
    // The invalid index stands for the model's root, which is not a row itself.
    walk(QModelIndex());
    return rows;
}
}

void ChooseFolderInTree(Journey& journey, const QString& name)
{
    // The tree can still move between finding the folder and the click
    // landing (a folder the running window was just told to show scrolls
    // into view): a click that left another folder chosen is given again
    // where the folder now is, as a user would click again.
    for (int click = 0; click < 3; ++click)
    {
        journey.Click(FolderInTree(journey, name));
        // Each click gets two seconds to take effect before the folder is looked up and clicked
        // again.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end)
        {
            if (journey.Main([&name] { return ChosenFolderInTree() == name; }))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    // Reached when three clicks did not do it: one last wait, so that the function does not return
    // quietly with another folder chosen.
    journey.Until("the folder " + name.toStdString() + " chosen in the tree",
                  [&name] { return ChosenFolderInTree() == name; });
}

// Gives the screen point to click for the first shown row of that name, at whatever depth. Closed
// folders are not opened, so the folder's parents must be open already.
QPoint FolderInTree(Journey& journey, const QString& name)
{
    QPoint at;
    journey.Until("the folder " + name.toStdString() + " in the tree", [&] {
        QTreeView* tree = nullptr;
        for (const QModelIndex& index : ShownTreeRows(tree))
            if (index.data(Qt::DisplayRole).toString() == name)
            {
                // Scrolling comes first because visualRect depends on the scroll position.
                tree->scrollTo(index);
                // On the name, a little right of its icon: the column is
                // wider than the pane.
                const QRect row = tree->visualRect(index);
                // From here on "name" is the point, hiding the folder's name. A row starting at x
                // 40 with its middle at y 110 gives (70, 110).
                const QPoint name(row.left() + 30, row.center().y());
                // A point outside the viewport would hit something else; false makes Until look
                // again.
                if (row.isEmpty() || !tree->viewport()->rect().contains(name))
                    return false;
                // visualRect counts from the viewport, not from the tree widget around it, so the
                // viewport does the mapping.
                at = tree->viewport()->mapToGlobal(name);
                return true;
            }
        return false;
    });
    return at;
}

void RenameInPanel(Journey& journey, const std::string& name)
{
    // The lookups below go through ui::Modal(), so the panel must be the modal window before they
    // start.
    journey.Until("the Rename panel, modal", [] {
        QWidget* panel = ui::WindowTitled(ui::Text("OneRenamePanelTitle"));
        return panel != nullptr && ui::Modal() == panel;
    });
    journey.ClickOn("the new name's field", [] { return ui::Find<QLineEdit>(ui::Modal()); });
    // Selects the old name, so that typing replaces it instead of adding to it.
    journey.Key("ctrl+a");
    journey.Type(name);
    journey.ClickOn("the Rename button", [] { return ui::Button(ui::Modal(), ui::Text("RenameButtonLabel")); });
}

// The current row counts only if it is selected too, as a tree can have a current row without a
// selection. It reads the widgets directly, so call it on the main thread, from within Main or
// Until.
QString ChosenFolderInTree()
{
    MainWindowController* controller = ui::Controller();
    QTreeView* tree = controller != nullptr ? controller->mFilesystemBrowserOutlineView : nullptr;
    if (tree == nullptr || tree->selectionModel() == nullptr || !tree->selectionModel()->isSelected(tree->currentIndex()))
        return {};
    return tree->currentIndex().data(Qt::DisplayRole).toString();
}

// True also for a row scrolled out of sight, but not for a folder inside a closed one. Main thread
// only.
bool TreeShowsFolder(const QString& name)
{
    QTreeView* tree = nullptr;
    for (const QModelIndex& index : ShownTreeRows(tree))
        if (index.data(Qt::DisplayRole).toString() == name)
            return true;
    return false;
}

// Takes a plain function, such as those made by LV_BUTTON below, so a lambda with captures does
// not fit.
void ClickButton(Journey& journey, const std::string& what, QWidget* (*button)())
{
    journey.ClickOn(what, button);
}

// Defines a function that asks the controller for the button at each call, and gives null while
// there is no controller.
#define LV_BUTTON(Name, member)                                       \
    QWidget* Name()                                                   \
    {                                                                 \
        MainWindowController* controller = ui::Controller();          \
        return controller != nullptr ? controller->member : nullptr;  \
    }
LV_BUTTON(InfoButton, mInfoButton)
LV_BUTTON(RotateRightButton, mRotaRightButton)
LV_BUTTON(MarkButton, mMarkButton)
LV_BUTTON(LockButton, mLockButton)
LV_BUTTON(TrashButton, mTrashButton)
LV_BUTTON(SlideShowButton, mSlideShowButton)
LV_BUTTON(SaveButton, mSaveImageButton)
#undef LV_BUTTON

QWidget* SavePanel()
{
    return ui::Window("SavePanel");
}

QWidget* SlideShowStartButton()
{
    // Picked by its object name, so the caption does not matter.
    return ui::Find<QPushButton>(ui::Window("SlideShowWindow"),
                                 [](QPushButton* b) { return b->objectName() == "startButton"; });
}

bool SlideWindowShown()
{
    QWidget* slide = ui::Window("SlideWindow");
    // The window can exist while hidden, so finding it is not enough.
    return slide != nullptr && slide->isVisible();
}

QString StatusLine(Journey& journey)
{
    return journey.Main([] {
        MainWindowController* controller = ui::Controller();
        if (controller == nullptr)
            return QString();
        // The three texts are joined so that a caller can search them all at once. The separators
        // stay when a label is empty, so only a missing controller gives an empty string.
        return controller->mDisplayText->text() + " | " + controller->mSelectedThumbCount->text() + " | " +
               controller->mSelectedThumbInfo->text();
    });
}

CommandStates Commands(Journey& journey)
{
    return journey.Main([] {
        MainWindowController* controller = ui::Controller();
        CommandStates states;
        // Without a controller the states keep the defaults of CommandStates.
        if (controller != nullptr)
        {
            states.mark = controller->mMarkButton->isEnabled();
            states.lock = controller->mLockButton->isEnabled();
            states.trash = controller->mTrashButton->isEnabled();
        }
        return states;
    });
}

void ChooseMenu(Journey& journey, const QString& menu, const QString& item)
{
    ChooseMenu(journey, [] {
        MainWindowController* controller = ui::Controller();
        return controller != nullptr ? controller->_mainMenuBar : nullptr;
    }, menu, item);
}

// Two clicks, one to open the menu and one on the item, each made only once its target is there
// and enabled. The item must stand directly in that menu, since submenus are not opened.
void ChooseMenu(Journey& journey, const std::function<QMenuBar*()>& menuBar, const QString& menu, const QString& item)
{
    QPoint at;
    unsigned long window = 0;
    journey.Until("the menu " + menu.toStdString() + " in the menu bar", [&] {
        QMenuBar* bar = menuBar();
        if (bar == nullptr || !bar->isVisible())
            return false;
        for (QAction* action : bar->actions())
            if (ui::Plain(action->text()) == menu && action->isEnabled())
            {
                at = bar->mapToGlobal(bar->actionGeometry(action).center());
                // The point goes together with the top window it lies in: an open menu is a window
                // of its own, so the second click needs another one than the first.
                window = Journey::TopWindow(bar);
                return true;
            }
        return false;
    });
    journey.ClickIn(window, at);
    journey.Until("the item " + item.toStdString() + " of the open menu " + menu.toStdString(), [&] {
        // The menu opens some time after the click; until then there is no active popup and the
        // wait goes on.
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (open == nullptr)
            return false;
        for (QAction* action : open->actions())
            if (ui::Plain(action->text()) == item && action->isEnabled() && action->isVisible())
            {
                at = open->mapToGlobal(open->actionGeometry(action).center());
                window = Journey::TopWindow(open);
                return true;
            }
        return false;
    });
    journey.ClickIn(window, at);
}

// Opens the list, clicks the first entry that "wanted" accepts and returns its text. The list is
// not scrolled, so that entry must be in the part that shows when it opens.
QString ChooseFromList(Journey& journey, const std::string& what, const std::function<QComboBox*()>& find,
                       const std::function<bool(const QString&)>& wanted)
{
    journey.ClickOn(what, [find] { return find(); });
    QPoint at;
    unsigned long window = 0;
    QString entry;
    journey.Until("the entry wanted in the open list " + what, [&] {
        QComboBox* combo = find();
        // The entries have places worth clicking only once the opened list is visible.
        if (combo == nullptr || combo->view() == nullptr || !combo->view()->isVisible())
            return false;
        for (int i = 0; i < combo->count(); ++i)
            if (wanted(combo->itemText(i)))
            {
                const QModelIndex index = combo->model()->index(i, 0);
                at = combo->view()->viewport()->mapToGlobal(combo->view()->visualRect(index).center());
                window = Journey::TopWindow(combo->view());
                entry = combo->itemText(i);
                return true;
            }
        return false;
    });
    journey.ClickIn(window, at);
    // Returning means the choice has been taken, so the caller can go on to the dialog's other
    // controls.
    journey.Until(what + " showing " + entry.toStdString(), [&] {
        QComboBox* combo = find();
        return combo != nullptr && combo->currentText() == entry;
    });
    return entry;
}

// Compares three patches with the fixtures' levels: dark at the top left, light at the top right,
// mid at the bottom. A picture mirrored left to right swaps the first two readings. An empty
// string means it is right; otherwise the text says what was found, in the form UntilRight is
// given.
std::string UprightProblem(const QImage& picture)
{
    if (picture.width() < 8 || picture.height() < 8)
        return "no picture";
    // The mean of a patch around a point given in parts of the size.
    auto level = [&](double fx, double fy) {
        const int cx = static_cast<int>(fx * picture.width()), cy = static_cast<int>(fy * picture.height());
        // The patch reaches a sixteenth of the shorter side each way, and at least one pixel: 160
        // x 120 gives 7, so 15 x 15 pixels around (40, 30) for the top left.
        const int r = std::max(1, std::min(picture.width(), picture.height()) / 16);
        double sum = 0;
        int count = 0;
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
            {
                const QRgb p = picture.pixel(std::clamp(x, 0, picture.width() - 1), std::clamp(y, 0, picture.height() - 1));
                sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
                ++count;
            }
        return sum / count;
    };
    const double dark = level(0.25, 0.25), light = level(0.75, 0.25), mid = level(0.5, 0.75);
    constexpr double kTolerance = 30;
    if (std::abs(dark - fixtures::kDark) <= kTolerance && std::abs(light - fixtures::kLight) <= kTolerance &&
        std::abs(mid - fixtures::kMid) <= kTolerance)
        return {};
    return "top left " + std::to_string(static_cast<int>(dark)) + " (dark " + std::to_string(fixtures::kDark) +
           "), top right " + std::to_string(static_cast<int>(light)) + " (light " +
           std::to_string(fixtures::kLight) + "), bottom " + std::to_string(static_cast<int>(mid)) + " (mid " +
           std::to_string(fixtures::kMid) + ") in a picture of " + std::to_string(picture.width()) + " x " +
           std::to_string(picture.height());
}

// Tells a picture from a blank or nearly flat area, whatever it depicts. Only the darkest and the
// lightest pixel count.
bool HoldsPicture(const QImage& picture)
{
    if (picture.width() < 4 || picture.height() < 4)
        return false;
    // Starting at the opposite ends lets the first pixel set both.
    int low = 255, high = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
        {
            const int level = qGray(picture.pixel(x, y));
            low = std::min(low, level);
            high = std::max(high, level);
        }
    // Levels from 100 to 180 pass. Plain white fails for want of contrast, and 210 to 255 fails
    // although it spans 45, because nothing in it is darker than 200.
    return high - low > 40 && low < 200;
}
}  // namespace journey::mainwindow
