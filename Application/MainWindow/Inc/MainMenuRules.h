// The rules that enable, check and retitle the main window's menu items, and
// the facts of the grid's selection they (and the commands) are decided by.
// No widgets here: the controller reads the grid once per validation pass
// into a State and asks Validate for each item.
//
// Each menu item carries an integer tag that names its rule; items without
// a tag (0) are told apart by their action name ("rotateRight:" ...).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSThumbnailItem;

namespace MainMenuRules
{
// The tags of the main window's menu items.
enum Tag : int
{
    kTagNone = 0,
    kTagOpen = 102,
    kTagSave = 103,
    kTagSlideShow = 109,
    kTagExportJPEG = 110,
    // Undo, Redo, Cut, Copy, Paste: the grid edits nothing, so never enabled.
    kTagUndo = 120,
    kTagRedo = 121,
    kTagCut = 122,
    kTagCopy = 123,
    kTagPaste = 124,
    kTagSelectAll = 125,
    kTagSelectMarked = 126,
    kTagSelectLocked = 127,
    kTagClearSelection = 128,
    kTagReverseSelection = 129,
    kTagRotateLeft = 130,
    kTagRotateRight = 131,
    kTagMark = 132,
    kTagLock = 133,
    kTagTrash = 134,
    kTagColorMode = 135,
    kTagWhiteBalance = 136,
    kTagImport = 140,
    kTagDeleteAllInCamera = 141,
    kTagCameraClock = 142,
    kTagImageInfo = 150,
    // View kinds 6, 7, 8.
    kTagShowK7ROnly = 164,
    kTagShowJPEGOnly = 165,
    kTagShowTIFFOnly = 166,
    // View modes 0 to 4.
    kTagShowAll = 167,
    kTagShowMarked = 168,
    kTagShowUnmarked = 169,
    kTagShowLocked = 170,
    kTagShowUnlocked = 171,
    // Sort keys 0 to 3: name, file type, file size, capture date.
    kTagSortByName = 172,
    kTagSortByType = 173,
    kTagSortBySize = 174,
    kTagSortByDate = 175,
    kTagDescending = 176,
};

// Action names of untagged items that follow the rotate rule.
inline constexpr char kActionRotateRight[] = "rotateRight:";
inline constexpr char kActionRotateLeft[] = "rotateLeft:";
// Action names of the two rename items (tagged kTagOpen), which share F2.
inline constexpr char kActionRenameFiles[] = "doShowRenamePanel:";
inline constexpr char kActionRenameOneFile[] = "doShowOneRenamePanel:";

// The titles the mark and lock items switch between (string-table keys).
inline constexpr char kTitleMark[] = "MainMenu_Mark";
inline constexpr char kTitleUnMark[] = "MainMenu_UnMark";
inline constexpr char kTitleLock[] = "MainMenu_Lock";
inline constexpr char kTitleUnLock[] = "MainMenu_UnLock";

// What the rules look at, read once per validation pass.
struct State
{
    bool selection = false;      // something is selected
    bool several = false;        // two or more items are selected
    bool view = false;           // the grid shows something
    bool autoSized = false;      // the view is not empty and a selected image is large enough to turn
    bool rawOnView = false;      // a raw file is shown
    bool imageSaving = false;    // a batch save runs
    bool rawSelected = false;    // a raw file is selected
    bool allLocked = false;      // the selection is not empty and all of it is locked
    bool allRawMarked = false;   // the selection is not empty and every selected raw file is marked
    bool cameraConnected = false;
    // What the focused text field or the folder tree can undo, redo, cut,
    // copy and paste now (EditResponder).
    bool canUndo = false;
    bool canRedo = false;
    bool canCut = false;
    bool canCopy = false;
    bool canPaste = false;
    int viewKind = 5;
    int viewMode = 0;
    int sortedBy = 0;
    bool ascending = true;
};

// What an item becomes: enabled or not, and the title key, check mark and
// keys (as SetMenuItemShortcuts takes them, "" for none) it takes when the
// rule sets them.
struct Verdict
{
    bool enabled = true;
    const char* titleKey = nullptr;
    std::optional<bool> checked;
    const char* keys = nullptr;
};

// The rule of the item with `tag` (and, for tag 0, `action`).
Verdict Validate(int tag, std::string_view action, const State& state);

// A raw file by its name: ends with ".K7R" in any letter case. Null and
// empty paths are none.
bool isBrenikFile(const char* path);
bool isBrenikFile(std::string_view path);

using Items = std::vector<std::shared_ptr<NSThumbnailItem>>;

// Fills the selection's facts of `state` from the selected items, read once:
// S, A (when `viewNotEmpty`, the first selected item, in order, that
// `largeEnough` accepts), raw files selected, all locked, all raw marked.
void ReadSelection(State& state, const Items& selected, bool viewNotEmpty,
                   const std::function<bool(const NSThumbnailItem&)>& largeEnough);

// The selection is not empty and every selected raw file is marked (also
// true when it holds no raw file).
bool isAllK7RThumbMarked(const Items& selected);
// Some selected item is locked.
bool isExistsLockedFileInSelectedThumb(const Items& selected);
// Some selected item has exactly `path` and is not locked.
bool isSelectedAndUnLockedPath(const Items& selected, std::string_view path);
}
