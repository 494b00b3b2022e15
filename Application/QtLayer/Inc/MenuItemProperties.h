// The properties the program's menus keep on each item: the tag of its
// menu rule, the name of its action and its keys. The main window's and the
// review window's menu bars set them as they build their items, and the
// controllers read them to validate an item and to run its operation.
#pragma once

#include <string>

class QAction;

void SetMenuItemProperties(QAction& item, int tag, const char* action);
// The tag of a menu item (0 when it has none) and its action name.
int MenuItemTag(const QAction& item);
std::string MenuItemAction(const QAction& item);
// The keys of an item in their portable text form ("Ctrl+S"; several
// separated by "; ", the first the one its menu shows; "" none), each
// working while any widget of the item's window has the focus.
void SetMenuItemShortcuts(QAction& item, const char* keys);
