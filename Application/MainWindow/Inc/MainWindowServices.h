// What the review windows (and the other windows above the main window) ask
// of the main window: the shared request slot, the state of saving and of
// the camera, the other review windows, the grid and the information panel,
// the window levels and menus, and the forwarders to the adjustment panel.
// MainWindowController implements it; tests hand the windows a fake. The
// controller, the application's delegate for its life, is also the current
// services, so that a window it does not hand them to (the print dialog)
// reaches the main window without knowing its class.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ColorTypes.h"

class FIHistogram;
class FIPManager;
class FIPManagerRequest;
class FIPSettings;
class NSThumbnailItem;
class RequestSlot;
class ReviewWindowController;
class SettingEntryList;
struct FNoiseSettings;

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
    // The open review windows in window-list order; none when there is none.
    virtual std::optional<std::vector<ReviewWindowController*>> getReviewWindowControllers() const = 0;
    virtual void openFileInNewWindow(const ThumbnailItemArray& items, int atIndex) = 0;
    // The grid's published view array (a new array for each change).
    virtual ThumbnailItemArray thumbnailViewArray() const { return nullptr; }

    // --- Grid and information panel ---
    virtual void refreshImageInfoPanel(const std::vector<std::string>& paths) = 0;
    virtual void openImageInfoPanelFromReviewWindow(const std::vector<std::string>& paths) = 0;
    virtual void setNeedsDisplayToThumbnailView() = 0;
    virtual void updateThumbnailView() = 0;
    virtual void updateThumbnailIamgeOfInvisibleArray(const std::string& path) = 0;
    virtual void rotateReviewIfShowing(const std::vector<std::string>& paths, bool inClockwise, const void* sender) = 0;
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

    // --- The adjustment panel ---
    virtual void toggleEditPanel() = 0;
    // Gives the keyboard to the shown panel's first control.
    virtual void focusEditPanel() {}
    virtual void retrieveEditPanelVisibleState() = 0;
    virtual bool isEditPanelVisible() const = 0;
    virtual void setK7RModeOnEditPanel(bool k7rMode, bool isJPEG) = 0;
    virtual void setK7RButtonEnabled(bool enabled) = 0;
    // Settings only when given, the mode only when not negative.
    virtual void setAdjustSettingsToEditPanel(const FIPSettings* settings, int adjustMode) = 0;
    virtual void setNoiseSettingsToEditPanel(const FNoiseSettings* settings) = 0;
    virtual void setHistogramOnEditPanel(FIHistogram* histogram) = 0;
    virtual void setHistogramOnEditPanelRed(const int* red, const int* green, const int* blue, const int* lumi) = 0;
    virtual bool getHighlightValue(int* highlightValue, int* shadowValue) = 0;
    virtual void setAdjustModeOnEditPanel(int mode) = 0;
    virtual void setWhiteBalanceIndex(int index, bool withCustomFlag) = 0;
    virtual void setColorModeIndex(int index) = 0;
    virtual SettingEntryList* settingList() = 0;
    virtual void selectNamedSettingsByIndex(int index) = 0;
    virtual void getSettings(FIPSettings* settings, const std::string& byName) = 0;
    virtual void setReviewWindowControllerToEditPanelController(ReviewWindowController* controller) = 0;
    virtual ReviewWindowController* getCurrentReviewWindowControllerForEditPanel() const = 0;
    virtual void updateColorAdjustOnEditPanel(const FColorFloat* gains) = 0;
    virtual void saveSettingOnEditPanel(void* sender) = 0;
    virtual void toggleWarningBtOnEditPanel() = 0;
    virtual int intValueOfWarningBtOnEditPanel() const = 0;
    virtual void setDisableNoiseReductionOfEditPanel(bool disable) = 0;
    // The panel's gray-point button (0 off, 1 on); 0 without a panel.
    virtual int grayPointModeButtonStateOfEditPanel() const { return 0; }
    // The panel's adjusting controls after a picture was loaded.
    virtual void enableButtonsOfEditPanel(bool safe) {}
};
