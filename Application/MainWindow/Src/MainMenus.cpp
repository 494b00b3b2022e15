/*
 * Builds the main menu bar from a fixed table and carries out what its items ask for. MainMenuBar
 * turns each table row into an action with a tag, an action name and keys. A triggered action goes
 * by its name through PerformMenuAction, which finds the matching entry in Operations and calls
 * the controller. Before a menu opens, its actions go to the controller for validation. A row and
 * its operation are tied together only by the text of the action name, so both must change
 * together.
 */
#include "MainMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <functional>
#include <map>

#include "FApplication.h"
#include "FQtText.h"
#include "MainMenuRules.h"
#include "MainWindowController.h"
#include "MenuItemProperties.h"

namespace
{
using namespace MainMenuRules;

// One line of a menu: its title key, tag, action name and keys (see
// SetMenuItemShortcuts); an empty title key is a separator. Checkable items
// show a check mark. No key is a chord that a common desktop keeps for
// itself (Ctrl+Alt+..., Super+..., Alt+F1 to F12 ...).
struct Item
{
    // Key of the text, not the text itself: it is localized when the bar is built. Its first
    // character is read to detect a separator, so it must not be null.
    const char* titleKey;
    // Picks the rule in MainMenuRules::Validate, so rows that are enabled alike may share a tag:
    // Open, Open in New Window and both rename rows use kTagOpen, and Print uses kTagSlideShow to
    // be enabled whenever the view is not empty.
    int tag;
    // Must equal a key of Operations, the trailing colon included, or the item does nothing.
    // Validate reads it too, to tell the rename rows under kTagOpen apart and to find the untagged
    // rotate rows.
    const char* action;
    // Holds the keys given when the bar is built; an empty string means none. Several are
    // separated by a semicolon, as in "Del; Ctrl+Backspace". For the two rename rows, Validate
    // works out other keys, depending on whether several files are selected.
    const char* shortcut;
    // Set for the rows whose verdict is about a check mark: the file kinds, the show modes, the
    // sort orders and Descending. A QAction that is not checkable shows no mark, whatever the
    // verdict says.
    bool checkable;
};

// Only the empty title matters, as MainMenuBar moves on to the next row before it reads the other
// fields.
constexpr Item kSeparator{"", 0, "", "", false};

struct Menu
{
    // Used twice: localized as the menu's title, and as it stands as the menu's object name.
    const char* titleKey;
    // Kept in display order, separators included, so a row's index here is also its position in
    // the finished menu.
    std::vector<Item> items;
};

const std::vector<Menu>& Menus()
{
    // Built on the first call and then shared by every bar. The rows hold bare pointers to
    // constant text, which is valid for the whole run, so nothing here owns or frees strings.
    // Positions in a menu count from 0 and include separators. In the View menu the file kinds
    // take 0 to 2, the show modes 4 to 8, the sizes and image info 10 to 13, with separators at 3,
    // 9 and 14, so the sort rows start at 15. A row added or removed above them would move them.
    static const std::vector<Menu> menus = {
        {"MainMenu_File",
         {
             {"MainMenu_Open", kTagOpen, "openFile:", "Ctrl+O", false},
             {"MainMenu_OpenInNewWindow", kTagOpen, "openFileInNewWindow:", "Ctrl+Shift+O", false},
             kSeparator,
             {"MainMenu_Save", kTagSave, "saveImage:", "Ctrl+S", false},
             {"MainMenu_ExportJPEG", kTagExportJPEG, "jpegExport:", "Ctrl+E", false},
             kSeparator,
             {"MainMenu_Print", kTagSlideShow, "print:", "Ctrl+P", false},
             kSeparator,
             {"MainMenu_Quit", kTagNone, "terminate:", "Ctrl+Q", false},
         }},
        {"MainMenu_Edit",
         {
             {"MainMenu_Undo", kTagUndo, "undo:", "Ctrl+Z", false},
             {"MainMenu_Redo", kTagRedo, "redo:", "Ctrl+Shift+Z", false},
             kSeparator,
             {"MainMenu_Cut", kTagCut, "cut:", "Ctrl+X", false},
             {"MainMenu_Copy", kTagCopy, "copy:", "Ctrl+C", false},
             {"MainMenu_Paste", kTagPaste, "paste:", "Ctrl+V", false},
             kSeparator,
             {"MainMenu_SelectAll", kTagSelectAll, "selectAll:", "Ctrl+A", false},
             {"MainMenu_SelectMarked", kTagSelectMarked, "selectMarkedImages:", "", false},
             {"MainMenu_SelectLocked", kTagSelectLocked, "selectLockedImages:", "", false},
             {"MainMenu_ReverseSelection", kTagReverseSelection, "reverseSelection:", "", false},
             {"MainMenu_ClearSelection", kTagClearSelection, "clearSelection:", "Ctrl+Shift+A", false},
             kSeparator,
             {"MainMenu_RotateLeft", kTagRotateLeft, kActionRotateLeft, "Ctrl+[", false},
             {"MainMenu_RotateRight", kTagRotateRight, kActionRotateRight, "Ctrl+]", false},
             kSeparator,
             {kTitleMark, kTagMark, "setMark:", "Ctrl+K", false},
             {kTitleLock, kTagLock, "setLock:", "Ctrl+L", false},
             {"MainMenu_MoveToTrash", kTagTrash, "moveToTrash:", "Del; Ctrl+Backspace", false},
             kSeparator,
             {"MainMenu_ColorMode", kTagColorMode, "setColorModeToImages:", "", false},
             {"MainMenu_WhiteBalance", kTagWhiteBalance, "setWhiteBalanceToImages:", "", false},
             kSeparator,
             {"MainMenu_Preferences", kTagNone, "showPreferencesPanel:", "Ctrl+,", false},
         }},
        {"MainMenu_Camera",
         {
             {"MainMenu_Import", kTagImport, "importCameraImage:", "Ctrl+Shift+I", false},
             {"MainMenu_DeleteAllInCamera", kTagDeleteAllInCamera, "deleteAllFilesInCamera:", "", false},
             {"MainMenu_SetCameraClock", kTagCameraClock, "setCameraTime:", "", false},
         }},
        // The four sort items stay at positions 15 to 18 of this menu.
        {"MainMenu_View",
         {
             {"MainMenu_ShowK7ROnly", kTagShowK7ROnly, "showK7ROnly:", "", true},
             {"MainMenu_ShowJPEGOnly", kTagShowJPEGOnly, "showJPEGOnly:", "", true},
             {"MainMenu_ShowTIFFOnly", kTagShowTIFFOnly, "showTIFFOnly:", "", true},
             kSeparator,
             {"MainMenu_ShowAll", kTagShowAll, "showAll:", "", true},
             {"MainMenu_ShowMarked", kTagShowMarked, "showMarkedImages:", "", true},
             {"MainMenu_ShowUnmarked", kTagShowUnmarked, "showUnmarkedImages:", "", true},
             {"MainMenu_ShowLocked", kTagShowLocked, "showLockedImages:", "", true},
             {"MainMenu_ShowUnlocked", kTagShowUnlocked, "showUnlockedImages:", "", true},
             kSeparator,
             {"MainMenu_SizeSmallest", kTagNone, "setThumbnailSizeMin:", "Ctrl+1", false},
             {"MainMenu_SizeMiddle", kTagNone, "setThumbnailSizeMid:", "Ctrl+2", false},
             {"MainMenu_SizeLargest", kTagNone, "setThumbnailSizeMax:", "Ctrl+3", false},
             {"MainMenu_ImageInfo", kTagImageInfo, "openImageInfoPanel:", "Ctrl+I", false},
             kSeparator,
             {"MainMenu_SortByName", kTagSortByName, "sortThumbnail:", "", true},
             {"MainMenu_SortByType", kTagSortByType, "sortThumbnail:", "", true},
             {"MainMenu_SortBySize", kTagSortBySize, "sortThumbnail:", "", true},
             {"MainMenu_SortByDate", kTagSortByDate, "sortThumbnail:", "", true},
             kSeparator,
             {"MainMenu_Descending", kTagDescending, "reverseOrder:", "", true},
             kSeparator,
             {"MainMenu_SlideShow", kTagSlideShow, "openSlideShowPanel:", "Ctrl+Shift+S", false},
         }},
        {"MainMenu_Tool",
         {
             // F2 goes to the first with several files selected (the rules).
             {"MainMenu_Rename", kTagOpen, kActionRenameFiles, "Shift+F2", false},
             {"MainMenu_RenameOne", kTagOpen, kActionRenameOneFile, "F2", false},
             kSeparator,
             // Untagged turns (quick keys); they follow the rule of the
             // tagged rotate items by their action.
             {"MainMenu_TurnLeft", kTagNone, kActionRotateLeft, "Ctrl+Shift+L", false},
             {"MainMenu_TurnRight", kTagNone, kActionRotateRight, "Ctrl+Shift+R", false},
             kSeparator,
             {"MainMenu_MonitorCheck", kTagNone, "openMonitorVerificationPanel:", "", false},
             {"MainMenu_AutoLaunch", kTagNone, "setAutoLaunch:", "", false},
             kSeparator,
             {"MainMenu_Manual", kTagNone, "showHelp:", "F1", false},
             {"MainMenu_WebSite", kTagNone, "openWorldWideNetwork:", "", false},
             {"MainMenu_AboutK7R", kTagNone, "openAboutK7R:", "", false},
             {"MainMenu_About", kTagNone, "openAboutWindow:", "", false},
         }},
    };
    return menus;
}

using Operation = std::function<void(MainWindowController&, QAction*)>;

// The controller's operations by action name. Actions whose commands come
// later are missing here and do nothing until they are added.
const std::map<std::string, Operation>& Operations()
{
    // Each entry gets the controller and the triggering action. The four sort rows share
    // "sortThumbnail:", so the action passed on is all that tells the controller which order was
    // picked. The five edit entries, undo to paste, go through performEditAction by name instead
    // of a method each, and "terminate:" ends the application without using the controller. The
    // rotate entries are spelled out here while the menu rows use kActionRotateLeft and
    // kActionRotateRight, so those constants must hold the same text.
    static const std::map<std::string, Operation> operations = {
        {"openFile:", [](MainWindowController& c, QAction* s) { c.openFile(s); }},
        {"openFileInNewWindow:", [](MainWindowController& c, QAction*) { c.openFileInNewWindow(); }},
        {"terminate:", [](MainWindowController&, QAction*) { FApplication::Shared().terminate(); }},
        {"undo:", [](MainWindowController& c, QAction*) { c.performEditAction("undo:"); }},
        {"redo:", [](MainWindowController& c, QAction*) { c.performEditAction("redo:"); }},
        {"cut:", [](MainWindowController& c, QAction*) { c.performEditAction("cut:"); }},
        {"copy:", [](MainWindowController& c, QAction*) { c.performEditAction("copy:"); }},
        {"paste:", [](MainWindowController& c, QAction*) { c.performEditAction("paste:"); }},
        {"showPreferencesPanel:", [](MainWindowController& c, QAction* s) { c.showPreferencesPanel(s); }},
        {"openImageInfoPanel:", [](MainWindowController& c, QAction* s) { c.openImageInfoPanel(s); }},
        {kActionRenameFiles, [](MainWindowController& c, QAction* s) { c.doShowRenamePanel(s); }},
        {kActionRenameOneFile, [](MainWindowController& c, QAction* s) { c.doShowOneRenamePanel(s); }},
        {"openMonitorVerificationPanel:", [](MainWindowController& c, QAction* s) { c.openMonitorVerificationPanel(s); }},
        {"setAutoLaunch:", [](MainWindowController& c, QAction* s) { c.setAutoLaunch(s); }},
        {"showHelp:", [](MainWindowController& c, QAction* s) { c.showHelp(s); }},
        {"openWorldWideNetwork:", [](MainWindowController& c, QAction* s) { c.openWorldWideNetwork(s); }},
        {"openAboutK7R:", [](MainWindowController& c, QAction* s) { c.openAboutK7R(s); }},
        {"openAboutWindow:", [](MainWindowController& c, QAction* s) { c.openAboutWindow(s); }},
        {"selectAll:", [](MainWindowController& c, QAction* s) { c.selectAll(s); }},
        {"selectMarkedImages:", [](MainWindowController& c, QAction* s) { c.selectMarkedImages(s); }},
        {"selectLockedImages:", [](MainWindowController& c, QAction* s) { c.selectLockedImages(s); }},
        {"reverseSelection:", [](MainWindowController& c, QAction* s) { c.reverseSelection(s); }},
        {"clearSelection:", [](MainWindowController& c, QAction* s) { c.clearSelection(s); }},
        {"showK7ROnly:", [](MainWindowController& c, QAction* s) { c.showK7ROnly(s); }},
        {"showJPEGOnly:", [](MainWindowController& c, QAction* s) { c.showJPEGOnly(s); }},
        {"showTIFFOnly:", [](MainWindowController& c, QAction* s) { c.showTIFFOnly(s); }},
        {"showAll:", [](MainWindowController& c, QAction* s) { c.showAll(s); }},
        {"showMarkedImages:", [](MainWindowController& c, QAction* s) { c.showMarkedImages(s); }},
        {"showUnmarkedImages:", [](MainWindowController& c, QAction* s) { c.showUnmarkedImages(s); }},
        {"showLockedImages:", [](MainWindowController& c, QAction* s) { c.showLockedImages(s); }},
        {"showUnlockedImages:", [](MainWindowController& c, QAction* s) { c.showUnlockedImages(s); }},
        {"setThumbnailSizeMin:", [](MainWindowController& c, QAction* s) { c.setThumbnailSizeMin(s); }},
        {"setThumbnailSizeMid:", [](MainWindowController& c, QAction* s) { c.setThumbnailSizeMid(s); }},
        {"setThumbnailSizeMax:", [](MainWindowController& c, QAction* s) { c.setThumbnailSizeMax(s); }},
        {"sortThumbnail:", [](MainWindowController& c, QAction* s) { c.sortThumbnail(s); }},
        {"reverseOrder:", [](MainWindowController& c, QAction* s) { c.reverseOrder(s); }},
        {"importCameraImage:", [](MainWindowController& c, QAction* s) { c.importCameraImage(s); }},
        {"deleteAllFilesInCamera:", [](MainWindowController& c, QAction* s) { c.deleteAllFilesInCamera(s); }},
        {"setCameraTime:", [](MainWindowController& c, QAction* s) { c.setCameraTime(s); }},
        {"setColorModeToImages:", [](MainWindowController& c, QAction* s) { c.setColorModeToImages(s); }},
        {"setWhiteBalanceToImages:", [](MainWindowController& c, QAction* s) { c.setWhiteBalanceToImages(s); }},
        {"rotateLeft:", [](MainWindowController& c, QAction* s) { c.rotateLeft(s); }},
        {"rotateRight:", [](MainWindowController& c, QAction* s) { c.rotateRight(s); }},
        {"setMark:", [](MainWindowController& c, QAction* s) { c.setMark(s); }},
        {"setLock:", [](MainWindowController& c, QAction* s) { c.setLock(s); }},
        {"moveToTrash:", [](MainWindowController& c, QAction* s) { c.moveToTrash(s); }},
        {"saveImage:", [](MainWindowController& c, QAction* s) { c.saveImage(s); }},
        {"jpegExport:", [](MainWindowController& c, QAction* s) { c.jpegExport(s); }},
        {"openSlideShowPanel:", [](MainWindowController& c, QAction* s) { c.openSlideShowPanel(s); }},
        {"print:", [](MainWindowController& c, QAction* s) { c.print(s); }},
    };
    return operations;
}
}

// The bar is a child of the window, which deletes it, so the caller must not. The connections made
// here keep a reference to the controller, so the controller must outlive the bar. The bar is
// their context object: when it is destroyed, Qt drops them and no handler runs afterwards.
QMenuBar* MainMenuBar(MainWindowController& owner, QWidget* window)
{
    auto* bar = new QMenuBar(window);
    bar->setObjectName("MainMenuBar");
    // The bar is the window's own, also where the desktop has a global one.
    bar->setNativeMenuBar(false);
    for (const Menu& menu : Menus())
    {
        QMenu* qmenu = bar->addMenu(FQtText::Localized(menu.titleKey));
        // The untranslated key serves as object name, so that a menu can be found by the same name
        // in any language.
        qmenu->setObjectName(menu.titleKey);
        for (const Item& item : menu.items)
        {
            if (item.titleKey[0] == '\0')
            {
                qmenu->addSeparator();
                continue;
            }
            QAction* action = qmenu->addAction(FQtText::Localized(item.titleKey));
            SetMenuItemProperties(*action, item.tag, item.action);
            // Qt flips the mark of a checkable action by itself when it is triggered. Choosing the
            // sort order already in force would therefore clear its mark until the item is
            // validated again.
            action->setCheckable(item.checkable);
            SetMenuItemShortcuts(*action, item.shortcut);
            // The handler keeps its own copy of the name and the pointer to the action. The
            // pointer is good whenever the handler runs, because it is the action's own signal
            // that starts it.
            const std::string name = item.action;
            QObject::connect(action, &QAction::triggered, bar, [&owner, name, action] {
                PerformMenuAction(owner, name, action);
            });
        }
        // Validation is tied to opening, so a menu reflects the selection and view at that moment.
        // A shortcut triggers its action without opening the menu, so this connection does not
        // refresh the item for a key press. The list from actions() also contains the separators,
        // which were given no tag or action name, so the controller must cope with them.
        QObject::connect(qmenu, &QMenu::aboutToShow, bar, [&owner, qmenu] { owner.validateMenuItems(qmenu->actions()); });
    }
    return bar;
}

// Works from the name alone and does not ask whether the item is enabled; a caller that bypasses
// the menu has to check that itself. The result tells whether an operation was found, not whether
// it succeeded.
bool PerformMenuAction(MainWindowController& owner, const std::string& action, QAction* sender)
{
    const auto& operations = Operations();
    const auto found = operations.find(action);
    // An unknown name is no error: nothing is called and false is returned, which the handler in
    // MainMenuBar ignores.
    if (found == operations.end())
        return false;
    found->second(owner, sender);
    return true;
}

// Gives the titles in bar order and as displayed, so they depend on the language, unlike the
// object names. They are UTF-8, and an ampersand marking a mnemonic would still be in them.
std::vector<std::string> MenuBarTitles(const QMenuBar& bar)
{
    std::vector<std::string> titles;
    for (const QAction* action : bar.actions())
        if (action->menu() != nullptr)
            titles.push_back(action->text().toStdString());
    return titles;
}
