// The owner of the open review windows and of the one adjustment panel they
// share: it makes every review window (and keeps it until it has closed),
// makes the panel with its window on first use, cascades and places the
// windows, shows the panel beside the review window it drives and hands it
// on when that window closes. The review windows reach the panel and one
// another through it (ReviewWindowServices); the main window asks it to
// open a window on the grid's items and hears of the front window through
// the review windows' own messages. Main thread only.
#pragma once

#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReviewWindowServices.h"

class EditPanelController;
class MainWindowServices;
class SharedEngine;
class QWidget;

class ReviewWindows : public ReviewWindowServices
{
public:
    // What the owner asks of the main window.
    struct Host
    {
        // Handed to every review window made here.
        MainWindowServices* services = nullptr;
        SharedEngine* engine = nullptr;
        // The main window while it is shown (its frame's decorations stand
        // for a window's that is not shown yet), else null.
        std::function<QWidget*()> mainWindow;
        // The grid's visible part on the screen, which the panel leaves free
        // where it can; empty when the grid is not shown.
        std::function<QRect()> gridArea;
        // The folder of the grid's list, or empty while the grid shows the
        // camera.
        std::function<std::string()> dirPath;
        // A closed review window is about to be destroyed.
        std::function<void(ReviewWindowController*)> willLetGo;
    };

    // The height a review window gains over its nib's frame when no frame
    // was stored.
    static constexpr int kReviewWindowExtraHeight = 116;

    explicit ReviewWindows(Host host);
    // The review windows go first, then the panel.
    ~ReviewWindows() override;
    ReviewWindows(const ReviewWindows&) = delete;
    ReviewWindows& operator=(const ReviewWindows&) = delete;

    // --- Opening ---
    // A new review window on item `index` of `items` (the index lies in the
    // list): its stored frame (else the nib's, taller) fitted into the
    // screen and cascaded over the front review window, narrowed to leave
    // the panel room when the panel is to show; then the panel drives it,
    // in the layout of the item's kind, shown unless the user closed it.
    void openNewWindow(const ThumbnailItemArray& items, int index);
    // The front review window shows item `index` of `items` instead; false
    // when there is no review window.
    bool showInFrontWindow(const ThumbnailItemArray& items, int index);

    // --- Closing ---
    // A review window posted its closing: the panel goes with the last one,
    // else the closing window's panel goes to the front one of the others;
    // a window made here is let go on the next turn of the main queue.
    void reviewWindowWillClose(const void* closing);
    // Destroys every review window made here (the main window's teardown).
    void letGoOfWindows();
    // The main window became key: a panel left open is hidden until the next
    // review window, keeping its opened flag.
    void hideEditPanelKeepingFlag();

    // The panel, made with its window on first use.
    EditPanelController* makeEditPanelController();
    // The panel's named settings (the panel is made for them).
    SettingEntryList* retrieveSettingList();
    // The panel; null before it is made.
    EditPanelController* editPanelController() const { return _editPanelController.get(); }
    // Tests: an adjustment panel in place of the one made here.
    void setEditPanelControllerForTesting(std::unique_ptr<EditPanelController> panel);

    // --- ReviewWindowServices ---
    std::optional<std::vector<ReviewWindowController*>> getReviewWindowControllers() const override;
    void openFileInNewWindow(const ThumbnailItemArray& items, int atIndex) override;
    void rotateReviewIfShowing(const std::vector<std::string>& paths, bool inClockwise, const void* sender) override;
    // Shows or hides the panel and stores the choice ("IsClosedEditPanelKey").
    void toggleEditPanel() override;
    void focusEditPanel() override;
    // Not while a new review window is being placed.
    void retrieveEditPanelVisibleState() override;
    // The panel's opened flag (false before the panel is made).
    bool isEditPanelVisible() const override;
    void setK7RModeOnEditPanel(bool k7rMode, bool isJPEG) override;
    void setK7RButtonEnabled(bool enabled) override;
    void setAdjustSettingsToEditPanel(const FIPSettings* settings, int adjustMode) override;
    void setNoiseSettingsToEditPanel(const FNoiseSettings* settings) override;
    void setHistogramOnEditPanel(FIHistogram* histogram) override;
    void setHistogramOnEditPanelRed(const int* red, const int* green, const int* blue, const int* lumi) override;
    bool getHighlightValue(int* highlightValue, int* shadowValue) override;
    void setAdjustModeOnEditPanel(int mode) override;
    void setWhiteBalanceIndex(int index, bool withCustomFlag) override;
    void setColorModeIndex(int index) override;
    SettingEntryList* settingList() override;
    void selectNamedSettingsByIndex(int index) override;
    void getSettings(FIPSettings* settings, const std::string& byName) override;
    void setReviewWindowControllerToEditPanelController(ReviewWindowController* controller) override;
    ReviewWindowController* getCurrentReviewWindowControllerForEditPanel() const override;
    void updateColorAdjustOnEditPanel(const FColorFloat* gains) override;
    void saveSettingOnEditPanel(void* sender) override;
    void toggleWarningBtOnEditPanel() override;
    int intValueOfWarningBtOnEditPanel() const override;
    void setDisableNoiseReductionOfEditPanel(bool disable) override;
    int grayPointModeButtonStateOfEditPanel() const override;
    void enableButtonsOfEditPanel(bool safe) override;

private:
    // A new review window, told of its services.
    ReviewWindowController* makeReviewWindowController();
    // Shows the panel without taking the keyboard from the review window,
    // owned by the review window it drives (kept above it by the window
    // manager); a panel handed to another window, or shown again, is placed
    // beside its new owner.
    void showEditPanel();
    // Places the panel beside the review window it drives: right of it where
    // the screen has room, else left, off the grid where that can be.
    void placeEditPanel();
    // The front review window on the screen other than `except`; null when
    // none.
    QWidget* frontReviewWindow(const QWidget* except) const;
    // Places a new review window's frame one title bar's height right of and
    // below the front review window's, when one is shown.
    void cascadeReviewWindow(QWidget* window) const;
    // Narrows a new review window, where the screen has no room for the
    // panel beside it, so that the panel does not cover its picture.
    void makeRoomForEditPanel(QWidget* window);
    // A review window closes while others stay: the panel it owned goes to
    // the front one of the others.
    void handEditPanelOn(const void* closing);
    // Hands a review window its list, index and folder, and lets it refill
    // its settings list and restore its loupe.
    void handReviewWindowItems(ReviewWindowController& review, const ThumbnailItemArray& items, int index);
    QWidget* shownMainWindow() const;

    Host _host;
    std::unique_ptr<EditPanelController> _editPanelController;
    std::vector<std::unique_ptr<ReviewWindowController>> _reviewWindowControllers;
    bool _disableRetrieveEditPanelVisibleState = false;
    // Expires with the owner: work it queued finds it gone.
    std::shared_ptr<int> _aliveToken = std::make_shared<int>(0);
};
