// The names a drag's URI list ("text/uri-list") carries, read line by line
// in its order, blank lines and "#" comments passed over. The folder tree and
// the grid take their drops from here.
//
// A file URL gives the native path it names only when it is an absolute
// local one (FPlatformPath::LocalPathOfFileURL: "file:///..." or
// "file://localhost/...", each segment decoded on its own, no escaped "/",
// no "." or "..", no NUL); any other entry is passed over and the rest of
// the list taken. "camera://" URLs keep their own escapes.
#pragma once

#include <string>
#include <vector>

class QMimeData;

class DropURIList
{
public:
    static constexpr const char* kType = "text/uri-list";

    // The local files' paths and the camera URLs, in the list's order.
    static std::vector<std::string> FileNames(const QMimeData* data);
    // The local files' paths alone.
    static std::vector<std::string> LocalFilePaths(const QMimeData* data);
};
