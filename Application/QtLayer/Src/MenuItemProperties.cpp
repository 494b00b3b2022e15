/*
 * Stores a menu item's tag, action name and shortcuts on its QAction, the first two as dynamic
 * properties that the getters read back.
 */
#include "MenuItemProperties.h"

#include <QAction>
#include <QKeySequence>
#include <QString>
#include <QVariant>

namespace
{
// The tag is the item's integer property "tag", where the commands read it.
constexpr char kTagProperty[] = "tag";
constexpr char kActionProperty[] = "lvMenuAction";
} // namespace

void SetMenuItemProperties(QAction& item, int tag, const char* action)
{
    item.setProperty(kTagProperty, tag);
    item.setProperty(kActionProperty, QString::fromLatin1(action));
}

int MenuItemTag(const QAction& item)
{
    // An item that never got a tag reads as 0, the same as one tagged 0.
    return item.property(kTagProperty).toInt();
}

std::string MenuItemAction(const QAction& item)
{
    return item.property(kActionProperty).toString().toStdString();
}

void SetMenuItemShortcuts(QAction& item, const char* keys)
{
    // Replaces the whole set of shortcuts; listFromString splits keys at semicolons.
    item.setShortcuts(QKeySequence::listFromString(QString::fromLatin1(keys)));
    item.setShortcutContext(Qt::WindowShortcut);
}
