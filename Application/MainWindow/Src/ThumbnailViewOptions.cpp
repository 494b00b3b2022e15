/*
 * Stateless lookups that turn option numbers into other values: a text key for a kind and mode,
 * the next picture size to read for a slider position, and the camera list's filter and sort
 * method. The text table and the filter switch use the same mode numbers, so a mode changed in one
 * must be changed in the other.
 */
#include "ThumbnailViewOptions.h"

#include <cstdio>
#include <map>

namespace
{
const std::map<std::string, std::string>& DisplayTextKeys()
{
    // The table is built once, on the first call, and only read afterwards. Kind 6 with mode 1,
    // for instance, is stored as K:6_M:1 with the value DisplayMarkK7R.
    static const std::map<std::string, std::string> keys = [] {
        struct Row
        {
            int kind;
            const char* suffix;
        };
        // Kinds 0 and 5 share the plain row.
        const Row rows[] = {{0, ""}, {5, ""}, {6, "K7R"}, {7, "JPEG"}, {8, "TIFF"}};
        const char* const modes[] = {"Display", "DisplayMark", "DisplayNoMark", "DisplayLock", "DisplayNoLock"};
        std::map<std::string, std::string> table;
        for (const Row& row : rows)
            for (int mode = 0; mode < 5; ++mode)
            {
                std::string key = std::string(modes[mode]) + row.suffix;
                if (mode == 0 && *row.suffix == '\0')
                    key = "DisplayAll";
                table["K:" + std::to_string(row.kind) + "_M:" + std::to_string(mode)] = key;
            }
        return table;
    }();
    return keys;
}
}

namespace ThumbnailViewOptions
{
std::string ModeKindTextKey(int kind, int mode)
{
    char name[48];
    std::snprintf(name, sizeof name, "K:%d_M:%d", kind, mode);
    const auto found = DisplayTextKeys().find(name);
    // A kind or mode outside the table gives an empty string, not an error.
    return found != DisplayTextKeys().end() ? found->second : std::string();
}

std::optional<int> NextThumbnailReadSize(int slider, int readSize)
{
    if (slider <= readSize)
        return std::nullopt;
    // 384 is the top step: slider 300 over read size 256 gives 384, while slider 400 over 384
    // gives nothing. Slider 200 over 160 gives 256.
    if (slider > 256)
        return readSize == 384 ? std::nullopt : std::optional<int>(384);
    if (slider > 160)
        return 256;
    return std::nullopt;
}

FImageFileList::etFilter CameraFilterForMode(int mode)
{
    switch (mode)
    {
    case 1: return FImageFileList::kFilterMarked;
    case 2: return FImageFileList::kFilterUnmarked;
    case 3: return FImageFileList::kFilterLocked;
    case 4: return FImageFileList::kFilterUnlocked;
    default: return FImageFileList::kFilterAll;
    }
}

std::optional<FImageFileListEntry::etSortingMethod> CameraSortMethodForKey(int sortedBy)
{
    switch (sortedBy)
    {
    case 0: return FImageFileListEntry::kSortByName;
    case 1: return FImageFileListEntry::kSortByType;
    case 2: return FImageFileListEntry::kSortBySize;
    case 3: return FImageFileListEntry::kSortByDate;
    default: return std::nullopt;
    }
}
}
