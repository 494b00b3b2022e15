// What a review window asks of the owner of the review windows
// (ReviewWindows): the other review windows, a new one on an item of its
// list, and the one adjustment panel they share. Before the panel is made
// the panel's operations do nothing and answer false, 0 or null. Tests hand
// the windows a fake.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ColorTypes.h"

class FIHistogram;
class FIPSettings;
class NSThumbnailItem;
class ReviewWindowController;
class SettingEntryList;
struct FNoiseSettings;

class ReviewWindowServices
{
public:
    // The list of grid items a review window steps through.
    using ThumbnailItemArray = std::shared_ptr<const std::vector<std::shared_ptr<NSThumbnailItem>>>;

    virtual ~ReviewWindowServices() = default;

    // --- The review windows ---
    // The open review windows in window-list order; none when there is none.
    virtual std::optional<std::vector<ReviewWindowController*>> getReviewWindowControllers() const = 0;
    // Opens another review window on item `atIndex` of `items`; nothing
    // when the index lies outside the list.
    virtual void openFileInNewWindow(const ThumbnailItemArray& items, int atIndex) = 0;
    // Turns the display of every review window but `sender` that shows one
    // of `paths`.
    virtual void rotateReviewIfShowing(const std::vector<std::string>& paths, bool inClockwise, const void* sender) = 0;

    // --- The adjustment panel ---
    // Shows or hides the panel and stores the choice.
    virtual void toggleEditPanel() = 0;
    // Gives the keyboard to the shown panel's first control.
    virtual void focusEditPanel() {}
    // A review window became key: the panel comes back when the user left
    // it open.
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
    // Only while the panel's opened flag is set.
    virtual void setDisableNoiseReductionOfEditPanel(bool disable) = 0;
    // The panel's gray-point button (0 off, 1 on); 0 without a panel.
    virtual int grayPointModeButtonStateOfEditPanel() const { return 0; }
    // The panel's adjusting controls after a picture was loaded.
    virtual void enableButtonsOfEditPanel(bool safe) {}
};
