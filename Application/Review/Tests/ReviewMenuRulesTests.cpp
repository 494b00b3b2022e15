// The review window's menu rules without a window: one table of tags and
// states with the enabled flag and the title each gives.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReviewMenuRules.h"

namespace review_menu_rules_tests
{
using namespace ReviewMenuRules;

// Runs a table of single changes against one base state. Every row names a tag, the change, the
// enabled flag and the title key, so a new rule is one more row, and a row that fails is reported
// by its description.
TEST(ReviewMenuRules, EnabledAndTitledByTheWindowsState)
{
    // A raw picture of safe size, the middle of three in the main window's
    // folder: the state each case changes.
    const State base = [] {
        // Fields that are not set keep their defaults, which the table takes to be off: nothing is
        // being saved, marked, locked or shown, and the save button is disabled.
        State s;
        s.safe = true;
        s.raw = true;
        s.listCount = 3;
        // Index 1 of 3 has a neighbour on both sides, so previous and next are enabled until a
        // case moves the index, shortens the list or changes the folder.
        s.curIndex = 1;
        s.sameFolder = true;
        return s;
    }();
    struct Case
    {
        const char* what;
        int tag;
        // Receives a fresh copy of the base state and alters just the fields its case is about.
        std::function<void(State&)> change;
        bool enabled;
        const char* title; // null: the title stays
    };
    // The same flag weighs differently from item to item. A small picture disables turning, loupe,
    // rulers, the adjust modes and the warning, yet leaves lock and the panel usable. Marking
    // needs a raw file, locking does not. At the ends of the list, index 0 disables previous and
    // index 2 of 3 disables next. For "previous, one item" the index is 1, so the list count alone
    // has to disable it. Items without a tag or with an unknown one stay enabled.
    const std::vector<Case> cases = {
        {"save-as", kTagSaveAs, [](State&) {}, true, nullptr},
        {"save-as while saving", kTagSaveAs, [](State& s) { s.imageSaving = true; }, false, nullptr},
        {"read setting", kTagReadSetting, [](State&) {}, false, nullptr},
        {"undo", kTagUndo, [](State&) {}, false, nullptr},
        {"redo", kTagRedo, [](State&) {}, false, nullptr},
        {"cut", kTagCut, [](State&) {}, false, nullptr},
        {"copy", kTagCopy, [](State&) {}, false, nullptr},
        {"paste", kTagPaste, [](State&) {}, false, nullptr},
        {"turn right", kTagRotateRight, [](State&) {}, true, nullptr},
        {"turn right, small picture", kTagRotateRight, [](State& s) { s.safe = false; }, false, nullptr},
        {"turn left, small picture", kTagRotateLeft, [](State& s) { s.safe = false; }, false, nullptr},
        {"mark", kTagMark, [](State&) {}, true, "ReviewMenu_Mark"},
        {"unmark", kTagMark, [](State& s) { s.itemMarked = true; }, true, "ReviewMenu_UnMark"},
        {"mark a JPEG", kTagMark, [](State& s) { s.raw = false; }, false, "ReviewMenu_Mark"},
        {"lock", kTagLock, [](State&) {}, true, "ReviewMenu_Lock"},
        {"unlock a JPEG", kTagLock, [](State& s) { s.raw = false; s.itemLocked = true; }, true, "ReviewMenu_UnLock"},
        {"lock, small picture", kTagLock, [](State& s) { s.safe = false; }, true, "ReviewMenu_Lock"},
        {"trash", kTagTrash, [](State&) {}, true, nullptr},
        {"trash, empty list", kTagTrash, [](State& s) { s.listCount = 0; s.curIndex = 0; }, false, nullptr},
        {"save to raw, button off", kTagSaveToK7R, [](State&) {}, false, nullptr},
        {"save to raw, button on", kTagSaveToK7R, [](State& s) { s.k7rButtonEnabled = true; }, true, nullptr},
        {"previous", kTagPrevImage, [](State&) {}, true, nullptr},
        {"previous at the first", kTagPrevImage, [](State& s) { s.curIndex = 0; }, false, nullptr},
        {"previous, other folder", kTagPrevImage, [](State& s) { s.sameFolder = false; }, false, nullptr},
        {"previous, one item", kTagPrevImage, [](State& s) { s.listCount = 1; s.curIndex = 1; }, false, nullptr},
        {"next", kTagNextImage, [](State&) {}, true, nullptr},
        {"next at the last", kTagNextImage, [](State& s) { s.curIndex = 2; }, false, nullptr},
        {"next, other folder", kTagNextImage, [](State& s) { s.sameFolder = false; }, false, nullptr},
        {"next, one item", kTagNextImage, [](State& s) { s.listCount = 1; s.curIndex = 0; }, false, nullptr},
        {"loupe", kTagLoupe, [](State&) {}, true, "ReviewMenu_ShowLoupe"},
        {"loupe on", kTagLoupe, [](State& s) { s.loupeOn = true; }, true, "ReviewMenu_HideLoupe"},
        {"loupe, small picture", kTagLoupe, [](State& s) { s.safe = false; }, false, "ReviewMenu_ShowLoupe"},
        {"rulers", kTagRuler, [](State&) {}, true, "ReviewMenu_ShowRuler"},
        {"rulers shown, small picture", kTagRuler, [](State& s) { s.rulersVisible = true; s.safe = false; }, false,
         "ReviewMenu_HideRuler"},
        {"file settings of a raw file", kTagFileSettings, [](State&) {}, true, "ReviewMenu_K7RMode"},
        {"file settings of a JPEG", kTagFileSettings, [](State& s) { s.raw = false; }, true, "ReviewMenu_K7RMode"},
        {"file settings, small picture", kTagFileSettings, [](State& s) { s.safe = false; }, false,
         "ReviewMenu_K7RMode"},
        {"automatic, small picture", kTagAutoMode, [](State& s) { s.safe = false; }, false, nullptr},
        {"custom", kTagCustomMode, [](State&) {}, true, nullptr},
        {"custom, small picture", kTagCustomMode, [](State& s) { s.safe = false; }, false, nullptr},
        {"warning off", kTagWarning, [](State&) {}, true, "ReviewMenu_ShowWarning"},
        {"warning on", kTagWarning, [](State& s) { s.warningOn = true; }, true, "ReviewMenu_HideWarning"},
        {"warning, small picture", kTagWarning, [](State& s) { s.safe = false; }, false, "ReviewMenu_ShowWarning"},
        {"panel hidden", kTagAdjustPanel, [](State&) {}, true, "ReviewMenu_ShowAdjustPanel"},
        {"panel shown, small picture", kTagAdjustPanel, [](State& s) { s.panelVisible = true; s.safe = false; },
         true, "ReviewMenu_HideAdjustPanel"},
        {"untagged", kTagNone, [](State& s) { s.safe = false; s.listCount = 0; }, true, nullptr},
        {"unknown tag", 99, [](State&) {}, true, nullptr},
    };
    for (const Case& c : cases)
    {
        // A copy for every case, so that changes do not add up from row to row.
        State state = base;
        c.change(state);
        const Verdict verdict = Validate(c.tag, state);
        EXPECT_EQ(verdict.enabled, c.enabled) << c.what;
        // A std::string must not be made from a null pointer, so "-" stands for a title that is
        // left alone. Converting both sides also compares the characters and not the addresses.
        // The titles are keys for localized texts, not the texts themselves.
        EXPECT_EQ(std::string(verdict.titleKey ? verdict.titleKey : "-"), std::string(c.title ? c.title : "-"))
            << c.what;
    }
}
// The Adjust menu checks the window's adjust mode, and only that one.
TEST(ReviewMenuRules, TheCurrentAdjustModeIsChecked)
{
    State s;
    s.safe = true;
    // The position in this array is the number of the adjust mode: 0 for the file's settings, 1
    // for automatic and 2 for custom. The inner loop depends on this order.
    const int modes[] = {kTagFileSettings, kTagAutoMode, kTagCustomMode};
    for (int mode = 0; mode < 3; ++mode)
    {
        // All nine pairs of mode and item are tried. With mode 1, for instance, the automatic item
        // gives 1 and the other two give 0.
        s.adjustMode = mode;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Validate(modes[i], s).checked, i == mode ? 1 : 0) << "mode " << mode << ", item " << i;
    }
    // Items that are no mode carry no check mark.
    for (int tag : {kTagWarning, kTagAdjustPanel, kTagLoupe, kTagMark})
        EXPECT_EQ(Validate(tag, s).checked, -1) << tag;
}
} // namespace review_menu_rules_tests
