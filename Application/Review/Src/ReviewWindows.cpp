// Review windows as the main window opens them, and the one adjustment panel
// they share: where both are placed, when the panel shows, and the
// operations through which review windows reach the panel.
#include "ReviewWindows.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cctype>

#include "DefaultsKeys.h"
#include "EditPanelController.h"
#include "FMainQueue.h"
#include "FPlatformPath.h"
#include "FScreenFrames.h"
#include "FUserDefaults.h"
#include "FWindowList.h"
#include "FWindowPlacement.h"
#include "NSThumbnailItem.h"
#include "ReviewWindowController.h"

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

// The window of the review window the panel drives, else the front one.
QWidget* EditPanelOwner(EditPanelController& panel, QWidget* front)
{
    ReviewWindowController* review = panel.getCurrentReviewWindowController();
    QWidget* window = review != nullptr && review->isWindowLoaded() ? review->window() : nullptr;
    return window != nullptr && window->isVisible() ? window : front;
}
}

ReviewWindows::ReviewWindows(Host host) : _host(std::move(host)) {}

ReviewWindows::~ReviewWindows()
{
    // The review windows go first, while the slot they may clear is whole
    // and the panel they name is still there.
    letGoOfWindows();
    _editPanelController.reset();
}

void ReviewWindows::letGoOfWindows()
{
    _reviewWindowControllers.clear();
}

// --- Making and keeping ---

ReviewWindowController* ReviewWindows::makeReviewWindowController()
{
    _reviewWindowControllers.push_back(ReviewWindowController::Make());
    ReviewWindowController* review = _reviewWindowControllers.back().get();
    review->setReviewWindows(this);
    review->setSharedEngine(_host.engine);
    return review;
}

EditPanelController* ReviewWindows::makeEditPanelController()
{
    if (!_editPanelController)
        _editPanelController = EditPanelController::Make();
    _editPanelController->window();
    return _editPanelController.get();
}

SettingEntryList* ReviewWindows::retrieveSettingList()
{
    return makeEditPanelController()->settingList();
}

void ReviewWindows::setEditPanelControllerForTesting(std::unique_ptr<EditPanelController> panel)
{
    _editPanelController = std::move(panel);
}

std::optional<std::vector<ReviewWindowController*>> ReviewWindows::getReviewWindowControllers() const
{
    std::vector<ReviewWindowController*> found;
    for (const FWindowList::Entry& entry : FWindowList::Shared().windows())
        if (auto* review = dynamic_cast<ReviewWindowController*>(entry.controller))
            found.push_back(review);
    if (found.empty())
        return std::nullopt;
    return found;
}

QWidget* ReviewWindows::shownMainWindow() const
{
    QWidget* main = _host.mainWindow ? _host.mainWindow() : nullptr;
    return main != nullptr && main->isVisible() ? main : nullptr;
}

// --- Placing ---

QWidget* ReviewWindows::frontReviewWindow(const QWidget* except) const
{
    if (const auto reviews = getReviewWindowControllers())
        for (ReviewWindowController* review : *reviews)
            if (review->isWindowLoaded() && review->window() != except && review->window()->isVisible())
                return review->window();
    return nullptr;
}

void ReviewWindows::cascadeReviewWindow(QWidget* window) const
{
    const QWidget* front = frontReviewWindow(window);
    if (window == nullptr || front == nullptr)
        return;
    const QRect frame =
        FWindowPlacement::Cascaded(FWindowPlacement::OuterFrame(front), FWindowPlacement::OuterFrame(window, front).size(),
                                   FWindowPlacement::TitleBarHeight(front), FWindowPlacement::ScreenArea(front));
    FWindowPlacement::MoveFrameTo(window, frame, front);
}

void ReviewWindows::makeRoomForEditPanel(QWidget* window)
{
    QWidget* panel = window != nullptr ? makeEditPanelController()->window() : nullptr;
    if (panel == nullptr)
        return;
    const QWidget* like = shownMainWindow();
    const QMargins room = FWindowPlacement::Decorations(window, like);
    const QRect outer = window->geometry().marginsAdded(room);
    const QRect roomy = FWindowPlacement::MadeRoomBeside(
        outer, FWindowPlacement::OuterFrame(panel, like).width(), FWindowPlacement::ScreenArea(window), kEditPanelGap,
        FWindowPlacement::MinimumSize(window).width() + room.left() + room.right());
    if (roomy != outer)
        window->setGeometry(roomy.marginsRemoved(room));
}

void ReviewWindows::showEditPanel()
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

void ReviewWindows::placeEditPanel()
{
    QWidget* panel = _editPanelController->window();
    QWidget* owner = EditPanelOwner(*_editPanelController, frontReviewWindow(nullptr));
    if (panel == nullptr || owner == nullptr)
        return;
    // The grid's visible part, which the panel leaves free where it can.
    const QRect grid = _host.gridArea ? _host.gridArea() : QRect();
    const QRect frame =
        FWindowPlacement::Beside(FWindowPlacement::OuterFrame(owner), FWindowPlacement::OuterFrame(panel, owner).size(),
                                 FWindowPlacement::ScreenArea(owner), grid, kEditPanelGap);
    FWindowPlacement::MoveFrameTo(panel, frame, owner);
}

void ReviewWindows::handReviewWindowItems(ReviewWindowController& review, const ThumbnailItemArray& items, int index)
{
    review.setThumbnailArray(items);
    review.setCurrentIndex(index);
    review.setDirPath(_host.dirPath ? _host.dirPath() : std::string());
    review.initSettingComboBox();
    review.restoreLoupeState();
}

// --- Opening ---

bool ReviewWindows::showInFrontWindow(const ThumbnailItemArray& items, int index)
{
    const auto reviews = getReviewWindowControllers();
    if (!reviews)
        return false;
    ReviewWindowController* review = reviews->front();
    setReviewWindowControllerToEditPanelController(review);
    review->saveAdjustSettingsToDefaults();
    review->setMainWindowController(_host.services);
    review->setReviewWindows(this);
    review->setSharedEngine(_host.engine);
    handReviewWindowItems(*review, items, index);
    review->showWindow();
    return true;
}

void ReviewWindows::openNewWindow(const ThumbnailItemArray& items, int index)
{
    // 1, 2. The window, with its own saving of its frame off while it is
    // placed.
    ReviewWindowController* review = makeReviewWindowController();
    review->setMainWindowController(_host.services);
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

void ReviewWindows::openFileInNewWindow(const ThumbnailItemArray& items, int atIndex)
{
    if (!items || atIndex < 0 || static_cast<std::size_t>(atIndex) >= items->size())
        return;
    ReviewWindowController* review = makeReviewWindowController();
    review->setMainWindowController(_host.services);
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

void ReviewWindows::rotateReviewIfShowing(const std::vector<std::string>& paths, bool inClockwise, const void* sender)
{
    const auto reviews = getReviewWindowControllers();
    if (!reviews)
        return;
    for (const std::string& path : paths)
        for (ReviewWindowController* review : *reviews)
        {
            if (static_cast<const void*>(review) == sender || review->get_reviewShowingFilePath() != path)
                continue;
            if (inClockwise)
                review->rotateRightReviewOnly();
            else
                review->rotateLeftReviewOnly();
        }
}

// --- The panel ---

void ReviewWindows::toggleEditPanel()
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

void ReviewWindows::focusEditPanel()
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

void ReviewWindows::retrieveEditPanelVisibleState()
{
    if (!_disableRetrieveEditPanelVisibleState && _editPanelController && _editPanelController->openedFlag())
        showEditPanel();
}

bool ReviewWindows::isEditPanelVisible() const
{
    return _editPanelController && _editPanelController->openedFlag();
}

void ReviewWindows::hideEditPanelKeepingFlag()
{
    if (_editPanelController && _editPanelController->openedFlag())
        _editPanelController->performClose(true);
}

// --- Closing ---

void ReviewWindows::reviewWindowWillClose(const void* closing)
{
    // The closing window still counts: the panel goes with the last one,
    // its opened flag kept for the next review window.
    const auto reviews = getReviewWindowControllers();
    if ((!reviews || reviews->size() <= 1) && _editPanelController)
        _editPanelController->close();
    else if (_editPanelController && _editPanelController->openedFlag())
        handEditPanelOn(closing);

    // A window made here is let go on the next turn, once it has finished
    // closing.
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
        if (_host.willLetGo)
            _host.willLetGo(review);
        // Moved out first: the window's teardown may reach this list again.
        std::unique_ptr<ReviewWindowController> gone = std::move(*found);
        _reviewWindowControllers.erase(found);
        gone.reset();
    });
}

void ReviewWindows::handEditPanelOn(const void* closing)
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

void ReviewWindows::setK7RModeOnEditPanel(bool k7rMode, bool isJPEG)
{
    if (_editPanelController)
        _editPanelController->setK7RMode(k7rMode, isJPEG);
}

void ReviewWindows::setK7RButtonEnabled(bool enabled)
{
    if (_editPanelController)
        _editPanelController->setK7RButtonEnabled(enabled);
}

void ReviewWindows::setAdjustSettingsToEditPanel(const FIPSettings* settings, int adjustMode)
{
    if (!_editPanelController)
        return;
    if (settings != nullptr)
        _editPanelController->setAdjustSettingsToControls(settings);
    if (adjustMode >= 0)
        _editPanelController->setAdjustMode(adjustMode);
}

void ReviewWindows::setNoiseSettingsToEditPanel(const FNoiseSettings* settings)
{
    if (_editPanelController && settings != nullptr)
        _editPanelController->setNoiseSettingsToControls(settings);
}

void ReviewWindows::setHistogramOnEditPanel(FIHistogram* histogram)
{
    if (_editPanelController)
        _editPanelController->setHistogram(histogram);
}

void ReviewWindows::setHistogramOnEditPanelRed(const int* red, const int* green, const int* blue, const int* lumi)
{
    if (_editPanelController)
        _editPanelController->setHistogramRed(red, green, blue, lumi);
}

bool ReviewWindows::getHighlightValue(int* highlightValue, int* shadowValue)
{
    return _editPanelController && _editPanelController->getHighlightValue(highlightValue, shadowValue);
}

void ReviewWindows::setAdjustModeOnEditPanel(int mode)
{
    if (_editPanelController)
        _editPanelController->setAdjustMode(mode);
}

void ReviewWindows::setWhiteBalanceIndex(int index, bool withCustomFlag)
{
    if (_editPanelController)
        _editPanelController->setCurrentWhiteBalance(index, withCustomFlag);
}

void ReviewWindows::setColorModeIndex(int index)
{
    if (_editPanelController)
        _editPanelController->setCurrentColorMode(index);
}

SettingEntryList* ReviewWindows::settingList()
{
    return _editPanelController ? _editPanelController->settingList() : nullptr;
}

void ReviewWindows::selectNamedSettingsByIndex(int index)
{
    if (_editPanelController)
        _editPanelController->selectNamedSettingsByIndex(index);
}

void ReviewWindows::getSettings(FIPSettings* settings, const std::string& byName)
{
    if (_editPanelController)
        _editPanelController->getSettings(settings, byName);
}

void ReviewWindows::setReviewWindowControllerToEditPanelController(ReviewWindowController* controller)
{
    if (_editPanelController)
        _editPanelController->setCurrentReviewWindowController(controller);
}

ReviewWindowController* ReviewWindows::getCurrentReviewWindowControllerForEditPanel() const
{
    return _editPanelController ? _editPanelController->getCurrentReviewWindowController() : nullptr;
}

void ReviewWindows::updateColorAdjustOnEditPanel(const FColorFloat* gains)
{
    if (_editPanelController)
        _editPanelController->updateColorAdjust(gains);
}

void ReviewWindows::saveSettingOnEditPanel(void* sender)
{
    if (_editPanelController)
        _editPanelController->saveSettings(sender);
}

void ReviewWindows::toggleWarningBtOnEditPanel()
{
    if (_editPanelController)
        _editPanelController->toggleWarningBt();
}

int ReviewWindows::intValueOfWarningBtOnEditPanel() const
{
    return _editPanelController ? _editPanelController->intValueOfWarningBt() : 0;
}

void ReviewWindows::setDisableNoiseReductionOfEditPanel(bool disable)
{
    if (_editPanelController && _editPanelController->openedFlag())
        _editPanelController->setDisableNoiseReduction(disable);
}

int ReviewWindows::grayPointModeButtonStateOfEditPanel() const
{
    return _editPanelController ? _editPanelController->grayPointModeButtonState() : 0;
}

void ReviewWindows::enableButtonsOfEditPanel(bool safe)
{
    if (_editPanelController)
        _editPanelController->enableButtons_forSafeImage(safe);
}
