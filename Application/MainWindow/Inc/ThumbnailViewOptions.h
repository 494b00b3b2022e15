// The rules behind the grid's presentation controls, free of widgets: the
// key of the text that names the current view kind and mode, the growth of
// the bitmap read size with the size slider, and how the grid's filter and
// sort state map onto the camera's image list.
#pragma once

#include <optional>
#include <string>

#include "FImageFileList.h"
#include "FImageFileListEntry.h"

namespace ThumbnailViewOptions
{
// The string key for a view kind (0 or 5 all, 6 raw, 7 JPEG, 8 TIFF) and a
// view mode (0 all, 1 marked, 2 unmarked, 3 locked, 4 unlocked), looked up by
// "K:<kind>_M:<mode>"; "" for a pair outside the table.
std::string ModeKindTextKey(int kind, int mode);

// The read size after the slider moved to `slider` with the read size
// `readSize` (160, 256 or 384): 384 above 256, 256 above 160; none when it
// stays (it never shrinks here).
std::optional<int> NextThumbnailReadSize(int slider, int readSize);

// The camera list's filter for a view mode (any other mode shows all).
FImageFileList::etFilter CameraFilterForMode(int mode);
// The camera list's sort method for a sort key (0 name, 1 file type, 2 file
// size, 3 capture date); none for any other key.
std::optional<FImageFileListEntry::etSortingMethod> CameraSortMethodForKey(int sortedBy);
}
