// What the folder tree asks of the main window's controller. The controller
// implements it; the tree's tests give a recording fake.
#pragma once

#include <string>
#include <vector>

class FileSystemBrowserDelegate
{
public:
    virtual ~FileSystemBrowserDelegate() = default;
    // Once, when the tree is set up.
    virtual void setIsAscending(bool ascending) = 0;
    // Shows the pictures of the folder stored as "CurrentDir".
    virtual void UpdateFolderContents() = 0;
    // Whether the main window shows the camera instead of a folder.
    virtual bool isTargetViewCamera() const = 0;
    // Reads the shown folder's pictures again.
    virtual void MakeSelectFolderImageArray() = 0;
    // Rebuilds the grid for what it shows (the folder or the camera).
    virtual void refreshThumbnailView(void* sender) = 0;
    // Imports the camera's pictures `urls` ("camera://...") into `folder`.
    virtual void copyFromCamera(const std::vector<std::string>& urls, const std::string& folder) = 0;
    // The chosen folder `path` went away (another program removed it): the
    // controller chooses the nearest existing folder above it in the tree
    // and shows it. Without an answer the tree chooses that folder itself.
    virtual void chosenFolderWentAway(const std::string& path) { (void)path; }
};
