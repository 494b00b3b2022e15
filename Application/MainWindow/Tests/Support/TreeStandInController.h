// The folder tree's questions of the main window answered by a test: nothing
// is shown and nothing is recorded.
#pragma once

#include <string>
#include <vector>

#include "FileSystemBrowserDelegate.h"

namespace lvtest
{
class TreeStandInController : public FileSystemBrowserDelegate
{
public:
    void setIsAscending(bool) override {}
    void UpdateFolderContents() override {}
    bool isTargetViewCamera() const override { return false; }
    void MakeSelectFolderImageArray() override {}
    void refreshThumbnailView(void*) override {}
    void copyFromCamera(const std::vector<std::string>&, const std::string&) override {}
};
} // namespace lvtest
