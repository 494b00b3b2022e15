// The main window's menu bar: File, Edit, Camera, View and Tool, titled by
// the keys "MainMenu_File" ... "MainMenu_Tool". Every item carries its rule's
// tag (MainMenuRules) and its action name (MenuItemProperties); choosing an
// item calls the controller's operation of that name. Before a menu shows,
// and whenever the grid's selection, view list, the camera or a batch save
// changes, the controller validates the items, so keyboard shortcuts follow
// the same rules as the menus.
#pragma once

#include <string>
#include <vector>

class MainWindowController;
class QAction;
class QMenuBar;
class QWidget;

// Builds the bar for the controller's window `window`.
QMenuBar* MainMenuBar(MainWindowController& owner, QWidget* window);

// Runs the controller's operation named `action` for `sender`; an action
// whose operation does not exist yet does nothing. False then.
bool PerformMenuAction(MainWindowController& owner, const std::string& action, QAction* sender);

// The titles of the bar's menus, left to right.
std::vector<std::string> MenuBarTitles(const QMenuBar& bar);
