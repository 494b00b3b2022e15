// What the review windows (and the other windows above the main window) ask
// of the main window: the shared request slot, the state of saving and of
// the camera, the grid and the information panel, the window levels and
// menus. (The review windows reach one another and their adjustment panel
// through their own owner, ReviewWindowServices.)
// MainWindowController implements it; tests hand the windows a fake. The
// controller, the application's delegate for its life, is also the current
// services, so that a window it does not hand them to (the print dialog)
// reaches the main window without knowing its class.
#pragma once

#include <memory>
#include <string>
#include <vector>

class FIPManager;
class FIPManagerRequest;
class NSThumbnailItem;
class RequestSlot;
class ReviewWindowController;

class MainWindowServices
{
public:
    // The list of grid items a review window steps through.
    using ThumbnailItemArray = std::shared_ptr<const std::vector<std::shared_ptr<NSThumbnailItem>>>;

    virtual ~MainWindowServices() = default;

    // The main window's services while its controller lives (the
    // application's delegate when it implements them), else null.
    static MainWindowServices* current();

    // --- The shared request slot ---
    // The slot itself, with its line of waiters.
    virtual RequestSlot& requestSlot() = 0;
    // The record whose development was last submitted, or null.
    virtual FIPManagerRequest* curIPReq() const = 0;
    virtual void setCurIPReq(FIPManagerRequest* request) = 0;
    virtual void setProcessingReviewWinCont(ReviewWindowController* controller) = 0;

    // --- State ---
    // The main window's engine manager, on which the grid's writes into
    // files run (null when there is none).
    virtual FIPManager* mainManager() const = 0;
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
