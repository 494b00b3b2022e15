// What the review windows ask of the main window: the state of saving and
// of the camera, the grid and the information panel, the window levels and
// menus. (They reach one another and their adjustment panel through their
// own owner, ReviewWindowServices, and take turns with the other windows
// through the program's SharedEngine.) Without Qt, so that the windows below
// the main window's library see it.
// MainWindowController implements it and is the current services for its
// life; tests hand the windows a fake.
#pragma once

#include <memory>
#include <string>
#include <vector>

class NSThumbnailItem;
class ReviewWindowController;

class MainWindowServices
{
public:
    // The list of grid items a review window steps through.
    using ThumbnailItemArray = std::shared_ptr<const std::vector<std::shared_ptr<NSThumbnailItem>>>;

    virtual ~MainWindowServices() = default;

    // The main window's services while its controller lives, else null.
    static MainWindowServices* current();
    // The controller makes itself current (null: none); returns the one it
    // replaces.
    static MainWindowServices* setCurrent(MainWindowServices* services);

    // The review window whose development was submitted last (null: none).
    virtual void setProcessingReviewWinCont(ReviewWindowController* controller) = 0;

    // --- State ---
    virtual bool isImageSaving() const = 0;
    virtual bool isTargetViewCamera() const = 0;
    // The grid's published view array (a new array for each change).
    virtual ThumbnailItemArray thumbnailViewArray() const { return nullptr; }

    // --- Grid and information panel ---
    virtual void refreshImageInfoPanel(const std::vector<std::string>& paths) = 0;
    virtual void openImageInfoPanelFromReviewWindow(const std::vector<std::string>& paths) = 0;
    virtual void setNeedsDisplayToThumbnailView() = 0;
    virtual void updateThumbnailView() = 0;
    virtual void updateThumbnailIamgeOfInvisibleArray(const std::string& path) = 0;
    virtual void rotateRightByReviewWindow() = 0;
    virtual void rotateLeftByReviewWindow() = 0;
    // The grid's selected paths, and its selection made of the shown items
    // with these paths (false when none of them is shown, or there is no
    // grid).
    virtual std::vector<std::string> selectedFiles() { return {}; }
    virtual bool rebuildSelIndexesFromPaths(const std::vector<std::string>& paths) { return false; }

    // --- Windows and menus ---
    virtual void adjustWindowLevel() = 0;
    virtual void changeMenuForReviewWindow() = 0;
};
