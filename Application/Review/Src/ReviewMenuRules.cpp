/*
 * Decides from a tag and a state snapshot whether a review menu item is enabled and, for some
 * items, which title key or on/off value it gets. It keeps no state of its own, so equal input
 * gives an equal verdict. Tags without a case are enabled.
 */
#include "ReviewMenuRules.h"

ReviewMenuRules::Verdict ReviewMenuRules::Validate(int tag, const State& s)
{
    switch (tag)
    {
    case kTagSaveAs:
        return {!s.imageSaving};
    case kTagReadSetting:
    case kTagUndo:
    case kTagRedo:
    case kTagCut:
    case kTagCopy:
    case kTagPaste:
        return {false};
    case kTagRotateRight:
    case kTagRotateLeft:
        return {s.safe};
    case kTagAutoMode:
    case kTagCustomMode:
        // The mode is the tag's distance from kTagFileSettings: a tag 2 above it gets 1 only while
        // adjustMode is 2, so the mode tags must keep their spacing.
        return {s.safe, nullptr, s.adjustMode == tag - kTagFileSettings ? 1 : 0};
    case kTagMark:
        return {s.raw, s.itemMarked ? "ReviewMenu_UnMark" : "ReviewMenu_Mark"};
    case kTagLock:
        return {true, s.itemLocked ? "ReviewMenu_UnLock" : "ReviewMenu_Lock"};
    case kTagTrash:
        return {s.listCount > 0};
    case kTagSaveToK7R:
        return {s.k7rButtonEnabled};
    case kTagPrevImage:
        return {s.sameFolder && s.listCount != 1 && s.curIndex != 0};
    case kTagNextImage:
        // With listCount 5, index 3 still allows a step and index 4 does not.
        return {s.sameFolder && s.listCount != 1 && s.curIndex != s.listCount - 1};
    case kTagLoupe:
        return {s.safe, s.loupeOn ? "ReviewMenu_HideLoupe" : "ReviewMenu_ShowLoupe"};
    case kTagRuler:
        return {s.safe, s.rulersVisible ? "ReviewMenu_HideRuler" : "ReviewMenu_ShowRuler"};
    case kTagFileSettings:
        // One name for the mode of every file, the one the manual uses.
        return {s.safe, "ReviewMenu_K7RMode", s.adjustMode == 0 ? 1 : 0};
    case kTagWarning:
        return {s.safe, s.warningOn ? "ReviewMenu_HideWarning" : "ReviewMenu_ShowWarning"};
    case kTagAdjustPanel:
        return {true, s.panelVisible ? "ReviewMenu_HideAdjustPanel" : "ReviewMenu_ShowAdjustPanel"};
    default:
        return {true};
    }
}
