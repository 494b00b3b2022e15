// Steps in the main window that several journeys take: the folder tree, the
// grid's cells and what they show, the buttons under the grid and the status
// line. Each runs on the journey's thread and reaches the window through
// Journey::Main.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "Journey.h"

class QComboBox;
class QMenuBar;
class QWidget;

namespace journey::mainwindow
{
// One cell of the grid as it is laid out now, in screen coordinates.
struct Cell
{
    QString name;
    std::string path;
    QRect cell;     // the whole cell
    QRect picture;  // where its picture is drawn (empty before it is)
    bool selected = false;
    bool marked = false;
    bool locked = false;
};

// Waits for the main window and its grid with `count` cells (-1: any).
void WaitForMainWindow(Journey& journey);
// The grid's cells in their order.
std::vector<Cell> Cells(Journey& journey);
Cell CellNamed(Journey& journey, const QString& name);
// Waits until the grid shows exactly these names (in any order).
void WaitForCells(Journey& journey, std::vector<QString> names);
// The part of the grid shown on the screen.
QRect GridArea(Journey& journey);
// The folder tree on the screen, which follows what is made and removed in
// its open folders (the program's own folders in the home too).
QRect TreeArea(Journey& journey);
// Clicks a cell's picture (with a modifier key held: "ctrl", "shift", or
// none).
void ClickCell(Journey& journey, const QString& name, const std::string& modifier = {});
void DoubleClickCell(Journey& journey, const QString& name);

// Clicks the folder named `name` in the tree (a row shown now).
void ChooseFolderInTree(Journey& journey, const QString& name);
// Where the folder named `name` is in the tree (a row shown now, scrolled
// into view), in screen coordinates: on its name.
QPoint FolderInTree(Journey& journey, const QString& name);
// Whether the tree shows a row named `name` now (main thread).
bool TreeShowsFolder(const QString& name);
// The name of the folder chosen in the tree, or "" when none is.
QString ChosenFolderInTree();

// In the Rename panel of one file, once it blocks the window behind it:
// types `name` over the new name and presses Rename.
void RenameInPanel(Journey& journey, const std::string& name);

// Clicks a button under the grid (one of the controller's buttons).
void ClickButton(Journey& journey, const std::string& what, QWidget* (*button)());
QWidget* InfoButton();
QWidget* RotateRightButton();
QWidget* MarkButton();
QWidget* LockButton();
QWidget* TrashButton();
QWidget* SlideShowButton();
QWidget* SaveButton();
// The save sheet the Save button opens (main thread); null when it is not
// shown.
QWidget* SavePanel();
// The slide show window's Start button (main thread); null when the window
// is not shown.
QWidget* SlideShowStartButton();
// Whether the show itself is on the screen (main thread).
bool SlideWindowShown();

// The three texts of the status line under the grid, joined by " | ".
QString StatusLine(Journey& journey);
// Whether the Mark, Lock and Trash buttons are enabled.
struct CommandStates
{
    bool mark = false, lock = false, trash = false;
};
CommandStates Commands(Journey& journey);

// Chooses a menu item by its titles (as shown, mnemonics left out) with
// real clicks: in the menu bar `bar` gives (main thread), or the main
// window's.
void ChooseMenu(Journey& journey, const std::function<QMenuBar*()>& bar, const QString& menu, const QString& item);
void ChooseMenu(Journey& journey, const QString& menu, const QString& item);
// Opens the list `find` gives (main thread) with a real click and clicks
// its first entry that `wanted` accepts; waits until the list shows it and
// returns it.
QString ChooseFromList(Journey& journey, const std::string& what, const std::function<QComboBox*()>& find,
                       const std::function<bool(const QString&)>& wanted);

// What a picture on the screen shows, seen as the fixtures' upright picture
// (Fixtures.h): empty when it does, else what differs.
std::string UprightProblem(const QImage& picture);
// Whether a piece of the screen holds a picture rather than a plain
// background: it varies and is not all white.
bool HoldsPicture(const QImage& picture);
}  // namespace journey::mainwindow
