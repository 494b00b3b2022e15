// The folder tree's questions of the main window answered by a test: nothing
// is shown, and the volume of a path is the longest of `volumes` that holds
// it ("/" holds every path).
#pragma once

#include <string>
#include <vector>

#include "FileSystemBrowserDelegate.h"

namespace lvtest
{
class TreeVolumesController : public FileSystemBrowserDelegate
{
public:
    void setIsAscending(bool) override {}
    void UpdateFolderContents() override {}
    bool isTargetViewCamera() const override { return false; }
    void MakeSelectFolderImageArray() override {}
    void refreshThumbnailView(void*) override {}
    void copyFromCamera(const std::vector<std::string>&, const std::string&) override {}
    std::string getVolumeString(const std::string& path) override
    {
        std::string best;
        for (const std::string& volume : volumes)
            if ((path == volume || path.compare(0, volume.size() + 1, volume + "/") == 0 || volume == "/") &&
                volume.size() > best.size())
                best = volume;
        return best;
    }
    std::vector<std::string> volumes{"/"};
};
} // namespace lvtest
