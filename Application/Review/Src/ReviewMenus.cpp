/*
 * Builds the review window's menu bar from a static table and routes each chosen item to the
 * controller. ReviewMenuBar turns table rows into actions carrying a tag, an action string and
 * shortcuts; when one is triggered, the controller validates it and PerformReviewMenuAction looks
 * the string up in the operation map. Opening a menu validates its items too, before they are
 * displayed. The same function installs an event filter that reports window activation. The
 * handlers and the filter hold the controller by reference, so it must outlive their use.
 */
#include "ReviewMenus.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "FApplication.h"
#include "FQtText.h"
#include "MenuItemProperties.h"
#include "ReviewMenuRules.h"
#include "ReviewWindowController.h"

namespace
{
using namespace ReviewMenuRules;

struct ReviewItem
{
    const char* titleKey; // empty: a separator
    // Value the validation rules switch on; rows that need no state check carry kTagNone.
    int tag;
    // Key into ReviewOperations; a string without an entry there makes the item do nothing when
    // triggered.
    const char* action;
    // Empty for none; a semicolon separates alternatives, as in "Del; Ctrl+Backspace" for the
    // trash item.
    const char* shortcut;
};

constexpr ReviewItem kReviewSeparator{"", 0, "", ""};

struct ReviewMenu
{
    const char* titleKey;
    std::vector<ReviewItem> items;
};

// Positions matter: the window aims and the tests find items by them.
const std::vector<ReviewMenu>& ReviewMenus()
{
    // Built on the first call and kept, so callers can hold the reference. A new row shifts the
    // position of those after it, and separators count as well, since addSeparator creates an
    // action too.
    static const std::vector<ReviewMenu> menus = {
        {"ReviewMenu_File",
         {
             {"ReviewMenu_OpenNewWindow", kTagNone, "openNewWindow:", ""},
             {"ReviewMenu_SaveAs", kTagSaveAs, "saveImage:", "Ctrl+Shift+S"},
             {"ReviewMenu_ShowInfo", kTagNone, "showInfo:", "Ctrl+I"},
             kReviewSeparator,
             {"ReviewMenu_ReadSetting", kTagReadSetting, "readSetting:", ""},
             {"ReviewMenu_SaveSetting", kTagNone, "saveSetting:", ""},
             kReviewSeparator,
             kReviewSeparator,
             {"ReviewMenu_Print", kTagNone, "print:", "Ctrl+P"},
             kReviewSeparator,
             {"ReviewMenu_Close", kTagNone, "performClose:", "Ctrl+W"},
             // Each window has its menu bar of its own, so the program's
             // Quit stands in the review window's too.
             kReviewSeparator,
             {"MainMenu_Quit", kTagNone, "terminate:", "Ctrl+Q"},
         }},
        {"ReviewMenu_Edit",
         {
             {"MainMenu_Undo", kTagUndo, "undo:", ""},
             {"MainMenu_Redo", kTagRedo, "redo:", ""},
             kReviewSeparator,
             {"MainMenu_Cut", kTagCut, "cut:", ""},
             {"MainMenu_Copy", kTagCopy, "copy:", ""},
             {"MainMenu_Paste", kTagPaste, "paste:", ""},
             kReviewSeparator,
             {"ReviewMenu_RotateRight", kTagRotateRight, "rotateRight:", "Ctrl+]"},
             {"ReviewMenu_RotateLeft", kTagRotateLeft, "rotateLeft:", "Ctrl+["},
             {"ReviewMenu_Mark", kTagMark, "markImage:", "Ctrl+K"},
             {"ReviewMenu_Lock", kTagLock, "lockImage:", "Ctrl+L"},
             {"ReviewMenu_MoveToTrash", kTagTrash, "deleteImage:", "Del; Ctrl+Backspace"},
             kReviewSeparator,
             {"ReviewMenu_SaveToK7R", kTagSaveToK7R, "saveToK7R:", ""},
         }},
        {"ReviewMenu_View",
         {
             {"ReviewMenu_PrevImage", kTagPrevImage, "prevImage:", "Left"},
             {"ReviewMenu_NextImage", kTagNextImage, "nextImage:", "Right"},
             kReviewSeparator,
             {"ReviewMenu_ShowLoupe", kTagLoupe, "toggleLoupeByMenu:", ""},
             kReviewSeparator,
             {"ReviewMenu_ShowRuler", kTagRuler, "toggleRuler:", ""},
         }},
        {"ReviewMenu_Adjust",
         {
             {"ReviewMenu_K7RMode", kTagFileSettings, "k7RMode:", ""},
             {"ReviewMenu_AutoMode", kTagAutoMode, "autoMode:", ""},
             {"ReviewMenu_CustomMode", kTagCustomMode, "customMode:", ""},
             kReviewSeparator,
             {"ReviewMenu_ShowWarning", kTagWarning, "showHideWarning:", ""},
             {"ReviewMenu_ShowAdjustPanel", kTagAdjustPanel, "toggleEditPanel:", ""},
         }},
    };
    return menus;
}

using ReviewOperation = std::function<void(ReviewWindowController&, QAction*)>;

const std::map<std::string, ReviewOperation>& ReviewOperations()
{
    // Keys must match the table's action strings exactly, colon included. The strings undo:,
    // redo:, cut:, copy: and paste: have no entry here, and Validate returns false for their tags.
    static const std::map<std::string, ReviewOperation> operations = {
        {"openNewWindow:", [](ReviewWindowController& c, QAction* s) { c.openNewWindow(s); }},
        {"saveImage:", [](ReviewWindowController& c, QAction* s) { c.saveImage(s); }},
        {"showInfo:", [](ReviewWindowController& c, QAction* s) { c.showInfo(s); }},
        {"readSetting:", [](ReviewWindowController& c, QAction* s) { c.readSetting(s); }},
        {"saveSetting:", [](ReviewWindowController& c, QAction* s) { c.saveSetting(s); }},
        {"print:", [](ReviewWindowController& c, QAction* s) { c.print(s); }},
        {"performClose:", [](ReviewWindowController& c, QAction*) { c.close(); }},
        {"terminate:", [](ReviewWindowController&, QAction*) { FApplication::Shared().terminate(); }},
        {"rotateRight:", [](ReviewWindowController& c, QAction* s) { c.rotateRight(s); }},
        {"rotateLeft:", [](ReviewWindowController& c, QAction* s) { c.rotateLeft(s); }},
        {"markImage:", [](ReviewWindowController& c, QAction* s) { c.markImage(s); }},
        {"lockImage:", [](ReviewWindowController& c, QAction* s) { c.lockImage(s); }},
        {"deleteImage:", [](ReviewWindowController& c, QAction* s) { c.deleteImage(s); }},
        {"saveToK7R:", [](ReviewWindowController& c, QAction* s) { c.saveToK7R(s); }},
        {"prevImage:", [](ReviewWindowController& c, QAction* s) { c.prevImage(s); }},
        {"nextImage:", [](ReviewWindowController& c, QAction* s) { c.nextImage(s); }},
        {"toggleLoupeByMenu:", [](ReviewWindowController& c, QAction* s) { c.toggleLoupeByMenu(s); }},
        {"toggleRuler:", [](ReviewWindowController& c, QAction* s) { c.toggleRuler(s); }},
        {"k7RMode:", [](ReviewWindowController& c, QAction* s) { c.k7RMode(s); }},
        {"autoMode:", [](ReviewWindowController& c, QAction* s) { c.autoMode(s); }},
        {"customMode:", [](ReviewWindowController& c, QAction* s) { c.customMode(s); }},
        {"showHideWarning:", [](ReviewWindowController& c, QAction* s) { c.showHideWarning(s); }},
        {"toggleEditPanel:", [](ReviewWindowController& c, QAction* s) { c.toggleEditPanel(s); }},
    };
    return operations;
}

// Tells the window when it becomes the active window.
class ReviewKeyWatcher : public QObject
{
public:
    // The window is the parent, so Qt deletes the watcher with it; the controller is only
    // referenced and must live as long as the window can receive events.
    ReviewKeyWatcher(ReviewWindowController& owner, QWidget* window) : QObject(window), m_owner(owner), m_window(window)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowActivate)
            m_owner.windowDidBecomeKey();
        // The filter only listens: the base returns false, which lets the window handle the event
        // as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    ReviewWindowController& m_owner;
    QWidget* m_window;
};
}

QMenuBar* ReviewMenuBar(ReviewWindowController& owner, QWidget* window)
{
    auto* bar = new QMenuBar(window);
    bar->setObjectName("ReviewMenuBar");
    // Keeps the bar inside this window on platforms that would otherwise move it to a system-wide
    // menu bar.
    bar->setNativeMenuBar(false);
    for (const ReviewMenu& menu : ReviewMenus())
    {
        QMenu* qmenu = bar->addMenu(FQtText::Localized(menu.titleKey));
        // The untranslated key serves as the object name, so a lookup by name does not depend on
        // the language.
        qmenu->setObjectName(menu.titleKey);
        // The File table has two separators in a row; they show as one while both keep their place
        // in the action list.
        qmenu->setSeparatorsCollapsible(true);
        for (const ReviewItem& item : menu.items)
        {
            // Reads the first character, so titleKey must not be null, even for a separator.
            if (item.titleKey[0] == '\0')
            {
                qmenu->addSeparator();
                continue;
            }
            QAction* action = qmenu->addAction(FQtText::Localized(item.titleKey));
            SetMenuItemProperties(*action, item.tag, item.action);
            SetMenuItemShortcuts(*action, item.shortcut);
            // The bar as context object ends the connection when the bar is destroyed. The action
            // string is read back from the action at trigger time, and a false result from
            // PerformReviewMenuAction is ignored.
            QObject::connect(action, &QAction::triggered, bar, [&owner, action] {
                // Shortcuts reach items whose menu was not opened: validate first.
                if (owner.validateMenuItem(action))
                    PerformReviewMenuAction(owner, MenuItemAction(*action), action);
            });
        }
        // Runs each time the menu is about to open, because the state may have changed since the
        // last time: the mark item, for example, has one title for a marked image and another for
        // an unmarked one. Separators are skipped, as they were given no tag or action string.
        QObject::connect(qmenu, &QMenu::aboutToShow, bar, [&owner, qmenu] {
            for (QAction* action : qmenu->actions())
                if (!action->isSeparator())
                    owner.validateMenuItem(action);
        });
    }
    // The pointer is not kept: the constructor parents the watcher to the window and installs it
    // as the filter.
    new ReviewKeyWatcher(owner, window);
    return bar;
}

// Runs the operation registered under the string and returns true, or returns false without
// touching the controller when there is none. It does not validate, so a caller that needs the
// menu rules applied must do that first, as the trigger handler does.
bool PerformReviewMenuAction(ReviewWindowController& owner, const std::string& action, QAction* sender)
{
    const auto& operations = ReviewOperations();
    const auto found = operations.find(action);
    if (found == operations.end())
        return false;
    found->second(owner, sender);
    return true;
}
