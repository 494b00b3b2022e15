/*
 * Decides how menu items look from a plain State, without touching menus or widgets. ReadSelection
 * fills the part of the State that depends on the selected thumbnails, and Validate then turns a
 * tag, an action name and the State into a Verdict. The remaining State fields, such as canUndo,
 * viewKind or sortedBy, are not set here and must be filled by the caller before Validate.
 */
#include "MainMenuRules.h"

#include <cctype>

#include "NSThumbnailItem.h"

namespace MainMenuRules
{
namespace
{
Verdict Enabled(bool enabled)
{
    Verdict verdict;
    verdict.enabled = enabled;
    return verdict;
}

Verdict Checked(bool checked)
{
    Verdict verdict;
    verdict.checked = checked;
    return verdict;
}

bool RotateRule(const State& s)
{
    return s.selection && s.view && s.autoSized;
}
}

Verdict Validate(int tag, std::string_view action, const State& s)
{
    switch (tag)
    {
    case kTagNone:
        // Items without a tag can be told apart only by action, so the rotate actions get the rule
        // of the tagged rotate items here.
        if (action == kActionRotateRight || action == kActionRotateLeft)
            return Enabled(RotateRule(s));
        return Enabled(true);
    case kTagOpen:
    {
        Verdict verdict = Enabled(s.selection);
        // F2 renames what is selected, as file managers do: one file in the
        // single-file panel, several in the batch panel, which keeps
        // Shift+F2 for any selection.
        if (action == kActionRenameFiles)
            verdict.keys = s.several ? "F2; Shift+F2" : "Shift+F2";
        else if (action == kActionRenameOneFile)
            verdict.keys = s.several ? "" : "F2";
        return verdict;
    }
    case kTagSave:
    case kTagExportJPEG:
        return Enabled(s.rawOnView && !s.imageSaving);
    case kTagSlideShow:
    case kTagSelectAll:
    case kTagSelectMarked:
    case kTagSelectLocked:
    case kTagReverseSelection:
        return Enabled(s.view);
    case kTagUndo:
        return Enabled(s.canUndo);
    case kTagRedo:
        return Enabled(s.canRedo);
    case kTagCut:
        return Enabled(s.canCut);
    case kTagCopy:
        return Enabled(s.canCopy);
    case kTagPaste:
        return Enabled(s.canPaste);
    case kTagClearSelection:
        return Enabled(s.selection && s.view);
    case kTagRotateLeft:
    case kTagRotateRight:
        return Enabled(RotateRule(s));
    case kTagMark:
    {
        Verdict verdict = Enabled(s.selection && s.rawSelected);
        // "Unmark" only where there is something to unmark: with nothing
        // (or no raw file) selected the item reads "Mark", disabled.
        verdict.titleKey = verdict.enabled && s.allRawMarked ? kTitleUnMark : kTitleMark;
        return verdict;
    }
    case kTagLock:
    {
        Verdict verdict = Enabled(s.selection);
        verdict.titleKey = verdict.enabled && s.allLocked ? kTitleUnLock : kTitleLock;
        return verdict;
    }
    case kTagTrash:
        // One unlocked file among locked ones is enough to enable the item.
        return Enabled(s.selection && !s.allLocked);
    case kTagColorMode:
    case kTagWhiteBalance:
        return Enabled(s.rawSelected);
    case kTagImport:
    case kTagDeleteAllInCamera:
    case kTagCameraClock:
        return Enabled(s.cameraConnected);
    case kTagShowK7ROnly:
    case kTagShowJPEGOnly:
    case kTagShowTIFFOnly:
        // The three tags must be consecutive and in this order, as the offset is compared with
        // viewKind: a tag 2 above kTagShowK7ROnly is checked while viewKind is 8.
        return Checked(s.viewKind == 6 + (tag - kTagShowK7ROnly));
    case kTagShowAll:
    case kTagShowMarked:
    case kTagShowUnmarked:
    case kTagShowLocked:
    case kTagShowUnlocked:
        // viewMode counts from kTagShowAll: a tag 3 above it is checked while viewMode is 3.
        // Renumbering the tags would shift the check marks.
        return Checked(s.viewMode == tag - kTagShowAll);
    case kTagSortByName:
    case kTagSortByDate:
    case kTagSortBySize:
    case kTagSortByType:
        return Checked(s.sortedBy == tag - kTagSortByName);
    case kTagDescending:
        return Checked(!s.ascending);
    default:
        // A tag without a case of its own, such as kTagImageInfo, stays enabled.
        return Enabled(true);
    }
}

void ReadSelection(State& state, const Items& selected, bool viewNotEmpty,
                   const std::function<bool(const NSThumbnailItem&)>& largeEnough)
{
    state.selection = !selected.empty();
    state.several = selected.size() > 1;
    state.view = viewNotEmpty;
    state.autoSized = false;
    state.rawSelected = false;
    // Starts true for a non-empty selection and is cleared by the first unlocked item. Null
    // entries are skipped and clear nothing.
    state.allLocked = !selected.empty();
    for (const auto& item : selected)
    {
        if (!item)
            continue;
        // One item that passes is enough, and largeEnough is not called again after it. With no
        // callback or an empty view, autoSized stays false and rotating is disabled.
        if (viewNotEmpty && !state.autoSized && largeEnough && largeEnough(*item))
            state.autoSized = true;
        if (isBrenikFile(std::string_view(item->mFilePath())))
            state.rawSelected = true;
        if (!item->mIsLock())
            state.allLocked = false;
    }
    state.allRawMarked = isAllK7RThumbMarked(selected);
}

bool isBrenikFile(const char* path)
{
    // A null path counts as not raw. The explicit string_view picks the other overload; the bare
    // pointer would call this one again.
    return path != nullptr && isBrenikFile(std::string_view(path));
}

bool isBrenikFile(std::string_view path)
{
    constexpr std::string_view kSuffix = ".K7R";
    if (path.size() < kSuffix.size())
        return false;
    const std::string_view tail = path.substr(path.size() - kSuffix.size());
    // Letter case is ignored: "a.k7r" has the tail ".k7r", which matches once raised. The cast is
    // needed because toupper is undefined for negative char values.
    for (std::size_t i = 0; i < kSuffix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(tail[i])) != kSuffix[i])
            return false;
    return true;
}

bool isAllK7RThumbMarked(const Items& selected)
{
    if (selected.empty())
        return false;
    // Only an unmarked raw file makes the answer false; other files are passed over, so two JPEG
    // files alone give true.
    for (const auto& item : selected)
        if (item && isBrenikFile(std::string_view(item->mFilePath())) && !item->mIsMark())
            return false;
    return true;
}

bool isExistsLockedFileInSelectedThumb(const Items& selected)
{
    for (const auto& item : selected)
        if (item && item->mIsLock())
            return true;
    return false;
}

bool isSelectedAndUnLockedPath(const Items& selected, std::string_view path)
{
    // The path must match exactly, letter case included.
    for (const auto& item : selected)
        if (item && item->mFilePath() == path && !item->mIsLock())
            return true;
    return false;
}
}
