// A review window's own menu bar: File, Edit, View and Adjust, titled by
// "ReviewMenu_File" ... "ReviewMenu_Adjust". Each item carries its tag
// (ReviewMenuRules) and its action name at its fixed position in its menu,
// separators counted; choosing an item calls the window's operation of that
// name. Before a menu shows, the window validates its items. The bar also
// tells the window when the window becomes the active (key) window.
#pragma once

#include <string>

class QAction;
class QMenuBar;
class QWidget;
class ReviewWindowController;

// Builds the bar for the controller's window `window`.
QMenuBar* ReviewMenuBar(ReviewWindowController& owner, QWidget* window);

// Runs the controller's operation named `action` for `sender`; false for
// an action without an operation (the standard edit items).
bool PerformReviewMenuAction(ReviewWindowController& owner, const std::string& action, QAction* sender);
