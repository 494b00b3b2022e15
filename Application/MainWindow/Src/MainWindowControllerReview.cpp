// Review windows as the main window opens them, and the one adjustment panel
// they share: where both are placed, when the panel shows, and the
// operations through which review windows reach the panel.
#include "MainWindowController.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <variant>

#include "DefaultsKeys.h"
#include "EditPanelController.h"
#include "FMainQueue.h"
#include "FNotification.h"
#include "FPlatformPath.h"
#include "FScreenFrames.h"
#include "FUserDefaults.h"
#include "FWindowPlacement.h"
#include "NSThumbnailItem.h"
#include "Preferences.h"
#include "ReviewWindowController.h"
#include "ThumbnailView.h"

namespace
{
// The extension of the file name at the end of `path`, lower-cased ("" for
// none).
std::string ReviewItemExtension(const std::string& path)
{
    std::string extension = FPlatformPath::Extension(path);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// A stored frame that can be used: a real size, on some screen.
bool IsStoredFrameUsable(const QRect& frame)
{
    if (frame.width() <= 0 || frame.height() <= 0)
        return false;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(frame))
            return true;
    return false;
}

// The room between a review window and the panel beside it.
constexpr int kEditPanelGap = 8;
}

// --- Making and keeping ---

ReviewWindowController* MainWindowController::makeReviewWindowController()
{
    _reviewWindowControllers.push_back(ReviewWindowController::Make());
    return _reviewWindowControllers.back().get();
}

EditPanelController* MainWindowController::makeEditPanelController()
{
    if (!_editPanelController)
        _editPanelController = EditPanelController::Make();
    _editPanelController->window();
    return _editPanelController.get();
}

namespace
{
// The window of the review window the panel drives, else the front one.
QWidget* EditPanelOwner(EditPanelController& panel, QWidget* front)
{
    ReviewWindowController* review = panel.getCurrentReviewWindowController();
    QWidget* window = review != nullptr && review->isWindowLoaded() ? review->window() : nullptr;
    return window != nullptr && window->isVisible() ? window : front;
}
}

QWidget* MainWindowController::frontReviewWindow(const QWidget* except) const
{
    if (const auto reviews = getReviewWindowControllers())
        for (ReviewWindowController* review : *reviews)
            if (review->isWindowLoaded() && review->window() != except && review->window()->isVisible())
                return review->window();
    return nullptr;
}

void MainWindowController::cascadeReviewWindow(QWidget* window) const
{
    const QWidget* front = frontReviewWindow(window);
    if (window == nullptr || front == nullptr)
        return;
    const QRect frame =
        FWindowPlacement::Cascaded(FWindowPlacement::OuterFrame(front), FWindowPlacement::OuterFrame(window, front).size(),
                                   FWindowPlacement::TitleBarHeight(front), FWindowPlacement::ScreenArea(front));
    FWindowPlacement::MoveFrameTo(window, frame, front);
}

void MainWindowController::makeRoomForEditPanel(QWidget* window)
{
    QWidget* panel = window != nullptr ? makeEditPanelController()->window() : nullptr;
    if (panel == nullptr)
        return;
    const QWidget* like = mWindow != nullptr && mWindow->isVisible() ? mWindow : nullptr;
    const QMargins room = FWindowPlacement::Decorations(window, like);
    const QRect outer = window->geometry().marginsAdded(room);
    const QRect roomy = FWindowPlacement::MadeRoomBeside(
        outer, FWindowPlacement::OuterFrame(panel, like).width(), FWindowPlacement::ScreenArea(window), kEditPanelGap,
        FWindowPlacement::MinimumSize(window).width() + room.left() + room.right());
    if (roomy != outer)
        window->setGeometry(roomy.marginsRemoved(room));
}

void MainWindowController::showEditPanel()
{
    QWidget* panel = _editPanelController->window();
    if (panel == nullptr)
        return;
    // The panel belongs to the review window it drives: the window manager
    // keeps it above that window (and a click in the window does not cover
    // it). A window learns its owner as it is shown, so a panel handed to
    // another window is shown again.
    QWidget* owner = EditPanelOwner(*_editPanelController, frontReviewWindow(nullptr));
    QWindow* ownerHandle = owner != nullptr ? owner->windowHandle() : nullptr;
    panel->winId();
    QWindow* handle = panel->windowHandle();
    const bool newOwner = handle != nullptr && ownerHandle != nullptr && handle->transientParent() != ownerHandle;
    if (newOwner)
    {
        if (panel->isVisible())
            panel->hide();
        handle->setTransientParent(ownerHandle);
        placeEditPanel();
    }
    // The review window keeps the keyboard; the panel only floats beside it.
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->show();
    panel->raise();
}

void MainWindowController::placeEditPanel()
{
    QWidget* panel = _editPanelController->window();
    QWidget* owner = EditPanelOwner(*_editPanelController, frontReviewWindow(nullptr));
    if (panel == nullptr || owner == nullptr)
        return;
    // The grid's visible part, which the panel leaves free where it can.
    QRect grid;
    if (mWindow != nullptr && mWindow->isVisible() && mThumbnailView != nullptr)
        if (const QWidget* viewport = mThumbnailView->parentWidget())
            grid = QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    const QRect frame =
        FWindowPlacement::Beside(FWindowPlacement::OuterFrame(owner), FWindowPlacement::OuterFrame(panel, owner).size(),
                                 FWindowPlacement::ScreenArea(owner), grid, kEditPanelGap);
    FWindowPlacement::MoveFrameTo(panel, frame, owner);
}

std::string MainWindowController::reviewDirPath() const
{
    std::string folder;
    if (_isTargetViewCamera)
        return folder;
    if (const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir))
        if (const auto* text = std::get_if<std::u16string>(&*value))
            FPlatformPath::EncodeName(*text, folder);
    return folder;
}

bool MainWindowController::currentGridItem(ThumbnailItemArray& items, int& index) const
{
    if (mThumbnailView == nullptr)
        return false;
    items = mThumbnailView->mViewArray();
    index = mThumbnailView->currentIndex();
    // An empty view, or a selection left over from a longer one, opens
    // nothing: a review window must never get an index outside its list.
    return items && index >= 0 && static_cast<std::size_t>(index) < items->size();
}

void MainWindowController::handReviewWindowItems(ReviewWindowController& review, const ThumbnailItemArray& items,
                                                 int index)
{
    review.setThumbnailArray(items);
    review.setCurrentIndex(index);
    review.setDirPath(reviewDirPath());
    review.initSettingComboBox();
    review.restoreLoupeState();
}

// --- Opening ---

void MainWindowController::openFile(void* sender)
{
    ThumbnailItemArray items;
    int index = 0;
    if (!currentGridItem(items, index))
        return;
    const auto reviews = getReviewWindowControllers();
    if (!reviews)
    {
        openFileInNewWindow();
        return;
    }
    // The front review window shows the item instead.
    ReviewWindowController* review = reviews->front();
    setReviewWindowControllerToEditPanelController(review);
    review->saveAdjustSettingsToDefaults();
    review->setMainWindowController(this);
    handReviewWindowItems(*review, items, index);
    review->showWindow();
}

void MainWindowController::openFileInNewWindow()
{
    ThumbnailItemArray items;
    int index = 0;
    if (!currentGridItem(items, index))
        return;

    // 1, 2. The window, with its own saving of its frame off while it is
    // placed.
    ReviewWindowController* review = makeReviewWindowController();
    review->setMainWindowController(this);
    FUserDefaults& defaults = FUserDefaults::Standard();
    const FStoredFrame stored{defaults.GetDouble(kDefault_ReviewWindowLeft), defaults.GetDouble(kDefault_ReviewWindowRight),
                              defaults.GetDouble(kDefault_ReviewWindowWidth),
                              defaults.GetDouble(kDefault_ReviewWindowHeight)};
    review->disableDafaultsSave(true);

    // 3. The stored frame, else the nib's frame made taller, fitted into
    // the screen.
    if (QWidget* window = review->window())
    {
        QRect frame = FScreenFrames::ToWindowFrame(stored);
        if (!(stored.width != 0.0 && stored.height != 0.0 && IsStoredFrameUsable(frame)))
        {
            frame = window->geometry();
            frame.setHeight(frame.height() + kReviewWindowExtraHeight);
        }
        window->setGeometry(FWindowPlacement::FittedOnScreen(window, frame));
        // Over another review window it would hide that one exactly.
        cascadeReviewWindow(window);
        // The panel, when it is to show, goes beside the picture, not over it.
        if (!defaults.GetBool(kDefault_IsClosedEditPanelKey))
            makeRoomForEditPanel(window);
    }

    // 4. Shown before the panel is placed: its becoming key must not bring
    // the panel back where it was.
    _disableRetrieveEditPanelVisibleState = true;
    review->showWindow();
    _disableRetrieveEditPanelVisibleState = false;
    review->disableDafaultsSave(false);

    // 5, 6. The panel drives the new window and takes its place.
    EditPanelController* panel = makeEditPanelController();
    panel->setCurrentReviewWindowController(review);
    panel->restoreGrayPointMode(this);
    panel->restoreWarningCheckBoxAndCounterValueState(this);
    panel->restoreBoxesCloseState(this);

    // 7. Its layout follows the item's kind.
    const std::string extension = ReviewItemExtension((*items)[static_cast<std::size_t>(index)]->mFilePath());
    setK7RModeOnEditPanel(extension == "k7r", extension == "jpg" || extension == "jpeg");

    // 8. Shown unless the user closed it.
    if (!defaults.GetBool(kDefault_IsClosedEditPanelKey))
    {
        panel->setOpenedFlag(true);
        showEditPanel();
    }
    else
    {
        panel->setOpenedFlag(false);
        panel->close();
    }

    // 9.
    handReviewWindowItems(*review, items, index);
}

void MainWindowController::openFileInNewWindow(const ThumbnailItemArray& items, int atIndex)
{
    if (!items || atIndex < 0 || static_cast<std::size_t>(atIndex) >= items->size())
        return;
    ReviewWindowController* review = makeReviewWindowController();
    review->setMainWindowController(this);
    cascadeReviewWindow(review->window());
    review->showWindow();
    if (_editPanelController)
    {
        _editPanelController->setCurrentReviewWindowController(review);
        _editPanelController->setOpenedFlag(true);
        showEditPanel();
    }
    handReviewWindowItems(*review, items, atIndex);
}

// --- The panel ---

void MainWindowController::toggleEditPanel()
{
    EditPanelController* panel = makeEditPanelController();
    FUserDefaults& defaults = FUserDefaults::Standard();
    if (!panel->openedFlag())
    {
        panel->setOpenedFlag(true);
        showEditPanel();
        defaults.SetBool(kDefault_IsClosedEditPanelKey, false);
    }
    else
    {
        panel->setOpenedFlag(false);
        panel->close();
        defaults.SetBool(kDefault_IsClosedEditPanelKey, true);
    }
    defaults.Synchronize();
}

void MainWindowController::focusEditPanel()
{
    QWidget* panel = _editPanelController ? _editPanelController->window() : nullptr;
    if (panel == nullptr || !panel->isVisible())
        return;
    panel->raise();
    panel->activateWindow();
    // Its first control that Tab reaches.
    for (QWidget* next = panel->nextInFocusChain(); next != nullptr && next != panel; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) != 0 && next->isVisible() && next->isEnabled())
        {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
}

void MainWindowController::retrieveEditPanelVisibleState()
{
    if (!_disableRetrieveEditPanelVisibleState && _editPanelController && _editPanelController->openedFlag())
        showEditPanel();
}

bool MainWindowController::isEditPanelVisible() const
{
    return _editPanelController && _editPanelController->openedFlag();
}

SettingEntryList* MainWindowController::retrieveSettingList()
{
    return makeEditPanelController()->settingList();
}

MainWindowController::ThumbnailItemArray MainWindowController::thumbnailViewArray() const
{
    return mThumbnailView != nullptr ? mThumbnailView->mViewArray() : nullptr;
}

void MainWindowController::handleCloseReviewWindow(const FNotification& notification)
{
    // The closing window still counts: the panel goes with the last one,
    // its opened flag kept for the next review window.
    const auto reviews = getReviewWindowControllers();
    if ((!reviews || reviews->size() <= 1) && _editPanelController)
        _editPanelController->close();
    else if (_editPanelController && _editPanelController->openedFlag())
        handEditPanelOn(notification.object.Sender());

    // A window made here is let go on the next turn, once it has finished
    // closing.
    const void* closing = notification.object.Sender();
    const auto owned = std::find_if(_reviewWindowControllers.begin(), _reviewWindowControllers.end(),
                                    [closing](const auto& review) { return review.get() == closing; });
    if (closing == nullptr || owned == _reviewWindowControllers.end())
        return;
    std::weak_ptr<int> alive = _aliveToken;
    FMainQueue::Post([this, alive, closing] {
        if (alive.expired())
            return;
        const auto found = std::find_if(_reviewWindowControllers.begin(), _reviewWindowControllers.end(),
                                        [closing](const auto& review) { return review.get() == closing; });
        if (found == _reviewWindowControllers.end())
            return;
        ReviewWindowController* review = found->get();
        if (_editPanelController && _editPanelController->getCurrentReviewWindowController() == review)
            _editPanelController->setCurrentReviewWindowController(nullptr);
        if (_processingReviewWinCont == review)
            _processingReviewWinCont = nullptr;
        // Moved out first: the window's teardown may reach this list again.
        std::unique_ptr<ReviewWindowController> gone = std::move(*found);
        _reviewWindowControllers.erase(found);
        gone.reset();
    });
}

void MainWindowController::handEditPanelOn(const void* closing)
{
    // Only the panel of the closing window moves on, to the review window
    // in front of the others.
    ReviewWindowController* current = _editPanelController->getCurrentReviewWindowController();
    if (current != nullptr && current != closing)
        return;
    const auto reviews = getReviewWindowControllers();
    if (!reviews)
        return;
    for (ReviewWindowController* review : *reviews)
        if (review != closing && review->isWindowLoaded() && review->window()->isVisible())
        {
            _editPanelController->setCurrentReviewWindowController(review);
            showEditPanel();
            return;
        }
}

// --- Forwarding to the panel ---

void MainWindowController::setK7RModeOnEditPanel(bool k7rMode, bool isJPEG)
{
    if (_editPanelController)
        _editPanelController->setK7RMode(k7rMode, isJPEG);
}

void MainWindowController::setK7RButtonEnabled(bool enabled)
{
    if (_editPanelController)
        _editPanelController->setK7RButtonEnabled(enabled);
}

void MainWindowController::setAdjustSettingsToEditPanel(const FIPSettings* settings, int adjustMode)
{
    if (!_editPanelController)
        return;
    if (settings != nullptr)
        _editPanelController->setAdjustSettingsToControls(settings);
    if (adjustMode >= 0)
        _editPanelController->setAdjustMode(adjustMode);
}

void MainWindowController::setNoiseSettingsToEditPanel(const FNoiseSettings* settings)
{
    if (_editPanelController && settings != nullptr)
        _editPanelController->setNoiseSettingsToControls(settings);
}

void MainWindowController::setHistogramOnEditPanel(FIHistogram* histogram)
{
    if (_editPanelController)
        _editPanelController->setHistogram(histogram);
}

void MainWindowController::setHistogramOnEditPanelRed(const int* red, const int* green, const int* blue,
                                                      const int* lumi)
{
    if (_editPanelController)
        _editPanelController->setHistogramRed(red, green, blue, lumi);
}

bool MainWindowController::getHighlightValue(int* highlightValue, int* shadowValue)
{
    return _editPanelController && _editPanelController->getHighlightValue(highlightValue, shadowValue);
}

void MainWindowController::setAdjustModeOnEditPanel(int mode)
{
    if (_editPanelController)
        _editPanelController->setAdjustMode(mode);
}

void MainWindowController::setWhiteBalanceIndex(int index, bool withCustomFlag)
{
    if (_editPanelController)
        _editPanelController->setCurrentWhiteBalance(index, withCustomFlag);
}

void MainWindowController::setColorModeIndex(int index)
{
    if (_editPanelController)
        _editPanelController->setCurrentColorMode(index);
}

SettingEntryList* MainWindowController::settingList()
{
    return _editPanelController ? _editPanelController->settingList() : nullptr;
}

void MainWindowController::selectNamedSettingsByIndex(int index)
{
    if (_editPanelController)
        _editPanelController->selectNamedSettingsByIndex(index);
}

void MainWindowController::getSettings(FIPSettings* settings, const std::string& byName)
{
    if (_editPanelController)
        _editPanelController->getSettings(settings, byName);
}

void MainWindowController::setReviewWindowControllerToEditPanelController(ReviewWindowController* controller)
{
    if (_editPanelController)
        _editPanelController->setCurrentReviewWindowController(controller);
}

ReviewWindowController* MainWindowController::getCurrentReviewWindowControllerForEditPanel() const
{
    return _editPanelController ? _editPanelController->getCurrentReviewWindowController() : nullptr;
}

void MainWindowController::updateColorAdjustOnEditPanel(const FColorFloat* gains)
{
    if (_editPanelController)
        _editPanelController->updateColorAdjust(gains);
}

void MainWindowController::saveSettingOnEditPanel(void* sender)
{
    if (_editPanelController)
        _editPanelController->saveSettings(sender);
}

void MainWindowController::toggleWarningBtOnEditPanel()
{
    if (_editPanelController)
        _editPanelController->toggleWarningBt();
}

int MainWindowController::intValueOfWarningBtOnEditPanel() const
{
    return _editPanelController ? _editPanelController->intValueOfWarningBt() : 0;
}

void MainWindowController::setDisableNoiseReductionOfEditPanel(bool disable)
{
    if (_editPanelController && _editPanelController->openedFlag())
        _editPanelController->setDisableNoiseReduction(disable);
}

int MainWindowController::grayPointModeButtonStateOfEditPanel() const
{
    return _editPanelController ? _editPanelController->grayPointModeButtonState() : 0;
}

void MainWindowController::enableButtonsOfEditPanel(bool safe)
{
    if (_editPanelController)
        _editPanelController->enableButtons_forSafeImage(safe);
}
