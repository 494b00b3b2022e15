// The rules of a review window's own menus without any window: the tags of
// its items, and which items are enabled and how some are titled for the
// window's state.
#pragma once

namespace ReviewMenuRules
{
// Tags of the review window's menu items.
enum Tag : int
{
    kTagNone = 0,
    kTagSaveAs = 11,
    // Read Setting: no command behind it, so never enabled.
    kTagReadSetting = 12,
    // Undo, Redo, Cut, Copy, Paste: never enabled in a review window.
    kTagUndo = 21,
    kTagRedo = 22,
    kTagCut = 23,
    kTagCopy = 24,
    kTagPaste = 25,
    kTagRotateRight = 26,
    kTagRotateLeft = 27,
    kTagMark = 28,
    kTagLock = 29,
    kTagTrash = 30,
    kTagSaveToK7R = 31,
    kTagPrevImage = 40,
    kTagNextImage = 41,
    kTagLoupe = 42,
    kTagRuler = 43,
    kTagFileSettings = 50,
    kTagAutoMode = 51,
    kTagCustomMode = 52,
    kTagWarning = 53,
    kTagAdjustPanel = 54,
};

// What the rules look at.
struct State
{
    bool imageSaving = false;   // a saving window runs a save
    bool safe = false;          // the picture is at least 100 x 100
    bool raw = false;           // the shown file is a raw file
    bool itemMarked = false;
    bool itemLocked = false;
    int listCount = 0;
    int curIndex = 0;
    bool k7rButtonEnabled = false;
    bool sameFolder = false;    // the window shows the main window's folder
    bool loupeOn = false;
    bool rulersVisible = false;
    bool warningOn = false;     // the panel's clipping-warning box
    bool panelVisible = false;  // the adjustment panel is shown
    int adjustMode = -1;        // 0 file settings, 1 automatic, 2 custom
};

struct Verdict
{
    bool enabled = true;
    // The title's string key, or null to keep the title.
    const char* titleKey = nullptr;
    // The three adjust modes are checked when current: 1 checked, 0 not;
    // -1 for an item without a check mark.
    int checked = -1;
};

Verdict Validate(int tag, const State& state);
}
