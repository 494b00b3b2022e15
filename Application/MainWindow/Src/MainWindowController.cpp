/*
 * Runs the main window of an image browser: it fills a thumbnail grid from the chosen folder or a
 * connected camera and keeps buttons, menus, texts and the information panel in step with the
 * grid. Changes travel as notifications, observed from the constructor on and, where the window's
 * widgets are needed, from awakeFromNib. loadNib must have filled the widget pointers before
 * awakeFromNib restores the stored settings; applicationDidFinishLaunching then picks the first
 * folder. _isTargetViewCamera decides which source a refresh reads. Work posted to a later turn of
 * the loop checks _aliveToken before it goes on.
 */
#include "MainWindowController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QVariant>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QUndoStack>
#include <QWidget>
#include <QScrollArea>
#include <QWindowStateChangeEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string_view>
#include <variant>

#include "AboutWindowController.h"
#include "AutoLaunchPreferences.h"
#include "CheckNewVersionURL.h"
#include "EditResponder.h"
#include "FAlert.h"
#include "FBundle.h"
#include "FDebug.h"
#include "FDevicePixels.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FWindowPlacement.h"
#include "ManagerFactory.h"
#include "RawFileWrites.h"
#include "SettingEntryList.h"
#include "UnicodeTextConversion.h"
#include "FIPMImage.h"
#include "FIPManagerRequest.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "NSThumbnailItem.h"
#include "ThumbPicture.h"
#include "ThumbnailItemTexts.h"
#include "VbnPathAddition.h"
#include "DefaultsKeys.h"
#include "DocumentOpener.h"
#include "ReviewWindowRules.h"
#include "ReviewWindows.h"
#include "FApplication.h"
#include "FICache.h"
#include "FIPManager.h"
#include "FImageFileList.h"
#include "FModalRun.h"
#include "FNotificationCenter.h"
#include "FPlatformFolderWatcher.h"
#include "FPlatformFolders.h"
#include "FPlatformPath.h"
#include "FPlatformThumbnail.h"
#include "FQtText.h"
#include "FUserDefaults.h"
#include "FWindowCloseWatcher.h"
#include "FWindowList.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemItem.h"
#include "HelperControl.h"
#include "ImageButton.h"
#include "ImageInfoPanelController.h"
#include "ImageSavingWindowController.h"
#include "ImportCameraWindowController.h"
#include "MainMenus.h"
#include "MenuItemProperties.h"
#include "MainWindow.h"
#include "MonitorVerificationPanelController.h"
#include "NotificationNames.h"
#include "OneRenamePanelController.h"
#include "PreferencesWindowController.h"
#include "RenamePanelController.h"
#include "Preferences.h"
#include "ReviewWindowController.h"
#include "SCDiskPosix.h"
#include "SetAutoLaunchSheet.h"
#include "SlideShowWindowController.h"
#include "ThumbnailView.h"
#include "ThumbnailViewOptions.h"
#include "VisibleText.h"
#include "SelectionSummary.h"
#include "CompareLikeTheFinder.h"

// Static, so it is shared by every controller. The first constructor makes the list and the
// destructor leaves it alone, so a later controller finds the same list with its entries.
FImageFileList* MainWindowController::_cameraImageList = nullptr;

namespace
{
// True for a path inside one of the desktop's trash folders.
bool IsInTrash(const std::string& path)
{
    // Both slashes belong to the test: "/media/disk/.Trashes/501/a.jpg" matches, while a name such
    // as "my.Trashes" or the path "/media/disk/.Trashes" itself does not.
    if (path.find("/.Trash/") != std::string::npos || path.find("/.Trashes/") != std::string::npos)
        return true;
    // The per-volume trash folders of the desktop: ".Trash-<uid>".
    for (const std::string& component : FPlatformPath::SplitComponents(path))
    {
        // ".Trash-1000" matches as a whole component, so the trash folder itself counts as well as
        // what lies in it. ".Trash-old" fails the digit test. The size test is needed because
        // all_of is true for an empty range, which would let a bare ".Trash-" through.
        constexpr std::string_view kPrefix = ".Trash-";
        if (component.size() > kPrefix.size() && component.compare(0, kPrefix.size(), kPrefix) == 0 &&
            std::all_of(component.begin() + kPrefix.size(), component.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    // The home trash, by its name and by where it really lies.
    const std::string data = FPlatformFolders::Data();
    // Without a data folder the home trash would read as "/Trash/", a path that has nothing to do
    // with it, so the test is left out.
    if (!data.empty())
    {
        // The closing slash makes this a test on a whole folder name: a neighbour called "Trash2"
        // does not share the prefix.
        std::vector<std::string> trashes = {data + "/Trash/"};
        // The path tested by the caller has its links resolved, so a data folder reached through a
        // link matches only in its resolved form. realpath returns null when there is no trash
        // folder yet, and then the plain name alone is compared.
        if (char* real = realpath((data + "/Trash").c_str(), nullptr))
        {
            trashes.push_back(std::string(real) + "/");
            // realpath allocated this buffer with malloc, so it goes back through free; the string
            // above holds a copy.
            std::free(real);
        }
        for (const std::string& trash : trashes)
            if (path.compare(0, trash.size(), trash) == 0)
                return true;
    }
    return false;
}

// The real path of an existing regular file, or "".
// The real path of a file or folder handed over from outside, and whether it
// is a folder; empty for anything else (missing, a device, a socket...).
std::string CanonicalFileOrFolder(const std::string& path, bool& isFolder)
{
    // Set before anything can fail, so a caller that gets an empty path also finds false here.
    isFolder = false;
    // Given a null buffer, realpath allocates one of the right length, which this function must
    // free. It returns null for a path that does not exist or cannot be reached.
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::string canonical(real);
    std::free(real);
    struct stat info{};
    // The links are already resolved, so this looks at the final target. A second failure is still
    // possible, for example when the file goes away between the two calls.
    if (stat(canonical.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
        return {};
    isFolder = S_ISDIR(info.st_mode);
    return canonical;
}
}

// The main window's close goes through the controller (which ends the
// program), and leaving the minimised state is the application's unhide.
class MainWindowController::WindowWatcher : public QObject
{
public:
    explicit WindowWatcher(MainWindowController& owner) : m_owner(owner) {}

protected:
    // Looks at the events of the main window before the window does. Apart from a refused close
    // they are passed on, so the window's own handling of resizing, activation and state changes
    // is unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_owner.mWindow)
        {
            if (event->type() == QEvent::Close)
            {
                // The window stays until the program ends; ending stores
                // the settings.
                if (!m_owner.windowShouldClose(m_owner.mWindow))
                {
                    // ignore() tells Qt that the close was refused, and returning true keeps the
                    // event from the window, whose default handler would accept it and hide the
                    // window.
                    event->ignore();
                    return true;
                }
            }
            else if (event->type() == QEvent::WindowStateChange)
            {
                const auto* change = static_cast<QWindowStateChangeEvent*>(event);
                // A state change also arrives for maximising and full screen. Leaving the
                // minimised state is recognised by both halves together: the old state had the
                // flag and the window no longer has it.
                if ((change->oldState() & Qt::WindowMinimized) && !m_owner.mWindow->isMinimized())
                    m_owner.applicationDidUnhide();
            }
            else if (event->type() == QEvent::WindowActivate)
                m_owner.windowDidBecomeKey();
            else if (event->type() == QEvent::Resize)
                m_owner.windowDidResize();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Stays valid because the controller owns this watcher and takes it off the window in its
    // destructor.
    MainWindowController& m_owner;
};

void MainWindowController::initialize()
{
    // The store has no registered values: a missing key reads as 0, false,
    // 0.0 or empty, which is what every reader here expects.
}

// Sets up what does not need the window. The engine is made current before the review windows and
// the main manager are created. Observers are registered while loadNib has not yet filled the
// widget pointers, so a handler must allow for a widget that is not there.
MainWindowController::MainWindowController() : FWindowController("MainWindow")
{
    initialize();
    _sharedEngine = std::make_unique<SharedEngine>();
    _sharedEngine->makeCurrent();
    _reviewWindows = makeReviewWindows();
    registerObservers();
    RegisterStorageClassDisk();
    FICache::Create()->SetCacheMaxSize(kCacheLimit);
    _sharedEngine->makeMainManager();
    // The camera's list lives as long as the process.
    if (_cameraImageList == nullptr)
        _cameraImageList = new FImageFileList;
    // The controller registers itself in two global places here; the destructor takes both back,
    // each only if it still points to this object.
    FApplication::Shared().setDelegate(this);
    MainWindowServices::setCurrent(this);
}

// Cuts the ways in first (observers, menu connections, the timer, the event filter) and releases
// the owned controllers afterwards, so that nothing set off by their going reaches a
// half-destroyed object.
MainWindowController::~MainWindowController()
{
    FNotificationCenter::Default().RemoveObserver(this);
    // The window goes after this object: its focus changes while it closes
    // must not validate the menus of a controller that is gone.
    if (_mainMenuBar != nullptr)
    {
        // A null signal and a null slot mean any, so this drops all connections from the
        // application object to the menu bar. It is the counterpart of observeEditTargets, whose
        // lambdas capture this controller; a new sender added there needs its own line here.
        QObject::disconnect(qApp, nullptr, _mainMenuBar, nullptr);
        QObject::disconnect(QApplication::clipboard(), nullptr, _mainMenuBar, nullptr);
        if (mFilesystemBrowserOutlineView != nullptr && mFilesystemBrowserOutlineView->undoStack() != nullptr)
            QObject::disconnect(mFilesystemBrowserOutlineView->undoStack(), nullptr, _mainMenuBar, nullptr);
    }
    // The review windows go first, while the slot they may clear is whole.
    _reviewWindows->letGoOfWindows();
    // An open automatic-launch sheet goes without calling back.
    if (_setAutoLaunchSheet != nullptr)
    {
        // Drops the connections made on the sheet's signals before it is deleted, among them the
        // button handler that would call endAutoLaunch.
        _setAutoLaunchSheet->disconnect();
        delete _setAutoLaunchSheet;
    }
    // The timer's callback captures this controller. Zero means that awakeFromNib never started
    // one.
    if (_cameraCheckTimer != 0)
        FMainQueue::Cancel(_cameraCheckTimer);
    // The window outlives this object, and the filter holds a reference to the controller, so it
    // must not stay installed.
    if (mWindow != nullptr && _windowWatcher)
        mWindow->removeEventFilter(_windowWatcher.get());
    // Reset by hand instead of leaving it to the order of the members: the shared engine goes
    // after the panels and the review windows that were made while it was current.
    mRenamePanelController.reset();
    mOneRenamePanelController.reset();
    _imageInfoPanelController.reset();
    _importCameraWinController.reset();
    _reviewWindows.reset();
    _imageSavingWinController.reset();
    mCheckNewVersionURLCont.reset();
    _sharedEngine.reset();
    // Tested first because another controller may have registered itself since; its registration
    // must not be wiped.
    if (FApplication::Shared().delegate() == this)
        FApplication::Shared().setDelegate(nullptr);
    if (MainWindowServices::current() == this)
        MainWindowServices::setCurrent(nullptr);
}

// Ties notification names to member functions. Each name in the table gets one handler, and five
// names get a further observer that validates the menus, so a selection change, for instance, runs
// two callbacks. The destructor removes them all with one call, since they share this object as
// their observer.
void MainWindowController::registerObservers()
{
    FNotificationCenter& center = FNotificationCenter::Default();
    using Handler = void (MainWindowController::*)(const FNotification&);
    // The three workspace names share one handler, which tells them apart by the name the
    // notification carries.
    const std::pair<const char*, Handler> observed[] = {
        {kNote_SelectThumbnail, &MainWindowController::handleSelectThumbnail},
        {kNote_ThumbnailViewArrayUpdated, &MainWindowController::handleUpdateThumbnailView},
        {kNote_ImageButtonDown, &MainWindowController::handleImageButtonDown},
        {kNote_FileRenameNc, &MainWindowController::handleFileRename},
        {kNote_FolderDeleteNc, &MainWindowController::handleFolderDelete},
        {kNote_VBN_SET_MARK_FROM_SLIDESHOW, &MainWindowController::setMark_fromSlideShow},
        {kNote_CameraListIsUpdated, &MainWindowController::handleCameraListUpdated},
        {kNote_SavingWillStart, &MainWindowController::handleImageSavingWillStart},
        {kNote_ImageSaveingCompleteNotification, &MainWindowController::imageSaveingComplete},
        {kNote_FileCopiedFromDriveNotification, &MainWindowController::handleFileCopiedFromDrive},
        {kNote_HandleDeleteInReviewSyncSameDir, &MainWindowController::handleDeleteInReviewSyncSameDir},
        {kNote_AReviewWindowWillClose, &MainWindowController::handleCloseReviewWindow},
        // The workspace's notifications.
        {kNote_NSWorkspaceDidMountNotification, &MainWindowController::handleWorkspaceNotification},
        {kNote_NSWorkspaceDidUnmountNotification, &MainWindowController::handleWorkspaceNotification},
        {kNote_NSWorkspaceDidPerformFileOperationNotification, &MainWindowController::handleWorkspaceNotification},
    };
    // The handler is copied into the lambda by an init-capture because a structured binding cannot
    // be captured directly before C++20. The copy is also needed because the table is a local that
    // is gone when the notification arrives.
    for (const auto& [name, handler] : observed)
        center.AddObserver(this, name, [this, handler = handler](const FNotification& n) { (this->*handler)(n); });
    // The menu items (and their shortcuts) follow the selection, the view
    // list, the marks and locks and the batch save; these run after the
    // handlers above have taken the change in.
    for (const char* name : {kNote_SelectThumbnail, kNote_ThumbnailViewArrayUpdated, kNote_ImageStatusIsUpdated,
                             kNote_SavingWillStart, kNote_ImageSaveingCompleteNotification})
        center.AddObserver(this, name, [this](const FNotification&) { validateAllMenuItems(); });
}

// MainWindow() builds the widgets and stores them in this controller's own members as it goes, so
// after this call the pointers used below are set.
QWidget* MainWindowController::loadNib()
{
    return MainWindow(*this);
}

// Brings the freshly built window to its stored state before it is shown. The steps depend on each
// other: the menus are validated from state set just before, the tree's width is restored once a
// layout exists, and the window is shown near the end so that the user does not see the
// intermediate states.
void MainWindowController::awakeFromNib()
{
    FUserDefaults& defaults = FUserDefaults::Standard();

    // 1. The frame: the stored one, else the default size with the top-left
    // corner kept.
    const bool hasFrame = defaults.Has(kDefault_NSWindowFrameMainWindow);
    // hasFrame was read first so that it tells what an earlier run stored, whatever naming the
    // window does to the defaults.
    setWindowFrameAutosaveName("MainWindow");
    if (!hasFrame)
    {
        // Only the size is replaced: a window built at (80, 60) with 720 by 540 stays at (80, 60)
        // and takes the default width and height.
        const QRect nib = mWindow->geometry();
        mWindow->setGeometry(QRect(nib.topLeft(), QSize(kDefaultWindowWidth, kDefaultWindowHeight)));
        mWindow->update();
    }
    _windowWatcher = std::make_unique<WindowWatcher>(*this);
    mWindow->installEventFilter(_windowWatcher.get());

    // 2. Buttons and texts.
    for (QPushButton* button : {mInfoButton, mRotaLeftButton, mRotaRightButton, mMarkButton, mLockButton, mTrashButton})
    {
        button->setDown(false);
        // With nothing selected the information button alone makes sense. handleSelectThumbnail
        // enables the other five; the slide show and save buttons are not in this list because
        // they follow what the grid shows, not what is selected.
        button->setEnabled(button == mInfoButton);
    }
    mSmallTnButton->setToggle(false);
    mSmallTnButton->setTimer(true);
    mLargeTnButton->setToggle(false);
    mLargeTnButton->setTimer(true);
    mDetailedTnButton->setToggle(true);
    mDetailedTnButton->setButtonType(ImageButton::kPushOnPushOffButton);
    mSmallTnButton->setState(1);
    _importButton->setEnabled(false);
    mDisplayText->setText(FQtText::Localized("DisplayAll"));
    mFolderText->clear();
    mSelectedThumbInfo->clear();

    // 3. Sort and panel state.
    mIsAscending = true;
    // Provisional values: removeReviewMenus below already validates the menus, and menuState reads
    // the sort key and direction. Step 9 replaces both with the stored ones.
    _sortedBy = 0;
    _isTargetViewCamera = false;
    mIsOpenImageInfoPanel = false;

    // 4, 5. Menus and the image information panel.
    removeReviewMenus();
    // Built now and kept hidden; applicationDidFinishLaunching shows it if it was open at the end
    // of the last run.
    loadImageInfoPanel();
    FNotificationCenter& center = FNotificationCenter::Default();
    center.AddObserver(this, kNote_UpdatingControlsAfterMakingThumbnail,
                       [this](const FNotification& n) { handleUpdatingControlsAfterMakingThumbnail(n); });
    // Only clicks of this window's camera table count: without the table
    // there is nothing to observe (a null sender would mean any sender).
    if (_cameraView != nullptr)
        center.AddObserver(this, kNote_kCameraViewClickedNotification,
                           [this](const FNotification& n) { clickActionForCameraView(n); }, _cameraView);
    observeEditTargets();

    // 6 - 8. Camera status and its check.
    _isCameraConnected = false;
    _cfCapacityMB = 0;
    registerCameraStorageClass();
    setUpCameraView();
    // A camera that comes or goes changes what the menus offer.
    _cameraCheckTimer = FMainQueue::StartTimer(kCameraCheckInterval, true, [this] {
        // The state before the check is kept for comparison, so the menus are validated when the
        // connection changes and not at every tick.
        const bool connected = _isCameraConnected;
        checkCamera();
        if (connected != _isCameraConnected)
            validateAllMenuItems();
    });

    // 9. The grid's state; its kind and mode are set before the window shows,
    // so nothing is drawn for them yet.
    if (mThumbnailView != nullptr)
    {
        // A missing key reads as 0, so a first run starts with kind 0 and mode 0.
        mThumbnailView->SetViewKind(static_cast<int>(defaults.GetInteger(kDefault_ThumbnailViewKind)));
        mThumbnailView->SetViewMode_withoutSuperViewDisplay(
            static_cast<int>(defaults.GetInteger(kDefault_ThumbnailViewMode)));
    }
    // The stored flag means descending, the member means ascending, hence the negation. A missing
    // flag reads as false and gives ascending order, and a missing key gives 0, the sort by name.
    mIsAscending = !defaults.GetBool(kDefault_ThumbnailSortDescent);
    _sortedBy = static_cast<int>(defaults.GetInteger(kDefault_ThumbnailSortBy));
    sortUsingDescriptorsThumbnailArray();

    // 10. The preferences folder shared with the helper program; a failure
    // is not reported (the helper's state then reads as enabled).
    const std::string config = FPlatformFolders::Config();
    // The result is ignored: on later runs the folder exists already and mkdir fails with EEXIST.
    if (!config.empty())
        mkdir((config + "/TORVA").c_str(), 0777);

    // 11. Automatic launch of the helper program.
    applyAutomaticLaunchPreference();

    // 12. Thumbnail size.
    const double size = defaults.GetDouble(kDefault_ThumbnailSize);
    // The clamp keeps the rounding inside the range of int even for an absurd stored number, and
    // the slider then applies its own limits of 100 to 384. A missing size reads as 0.0 and
    // becomes 100; 5000 becomes 384. setValue does not emit actionTriggered, so the grid hears of
    // the size later, from applicationDidFinishLaunching.
    mThumbnailSizeSlider->setValue(static_cast<int>(std::lround(std::clamp(size, double(INT_MIN), double(INT_MAX)))));
    _thumbnailReadSize = kFirstThumbnailReadSize;

    // 13. The split between tree and grid.
    restoreSplitView();

    // 14. The new-version check and the camera bar.
    makeNewVersionCheck();
    setEnabledColorOfCameraInfoBar(false);

    // 15. Show the window and its filter text.
    showWindow();
    setModeKindText();

    if (QGuiApplication* gui = qobject_cast<QGuiApplication*>(QGuiApplication::instance()))
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, mWindow, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
}

// Works out the two pane widths for a stored tree width, without touching a widget. Returns
// nothing when the stored number cannot be used: not finite, 1e9 or more in size, or 0 after
// truncation. So 0.7 counts as nothing stored, just like a missing key, while -50 is accepted and
// raised to the tree's least width.
std::optional<std::pair<int, int>> MainWindowController::SplitWidths(int width, int handle, double stored)
{
    if (!std::isfinite(stored) || std::fabs(stored) >= 1e9 || std::trunc(stored) == 0.0)
        return std::nullopt;
    double left = std::max(double(_mainWinLeftFrameMin), stored);
    double right = width - handle - left;
    // Here the tree may fall below its own least width, because the grid's minimum wins. In a
    // window narrower than the grid's minimum the tree gets 0 and the two widths add up to more
    // than there is room for.
    if (right < _mainWinRightFrameMin)
    {
        // The grid keeps its least width; the tree gets the rest, never
        // less than nothing.
        left = std::max(0.0, double(width - handle) - _mainWinRightFrameMin);
        right = _mainWinRightFrameMin;
    }
    // The casts cut off fractions; the range test at the top keeps both values within int.
    return std::make_pair(static_cast<int>(left), static_cast<int>(right));
}

// Applies the stored split before the first show. When nothing usable is stored,
// _preferredTreeWidth stays unset, and that is the sign for fitTreePaneToNames to choose a width
// later.
void MainWindowController::restoreSplitView()
{
    // The split view's width before the window is first shown.
    if (QLayout* layout = mWindow->layout())
        layout->activate();
    const double stored = FUserDefaults::Standard().GetDouble(kDefault_splitLeftWidthInMainWindow);
    const auto widths = SplitWidths(_mainWinSplitView->width(), _mainWinSplitView->handleWidth(), stored);
    if (!widths)
        return;
    // Programmed sizes do not emit splitterMoved, so this does not write the squeezed width back
    // to the defaults.
    _mainWinSplitView->setSizes({widths->first, widths->second});
    // The stored width is the one wanted, though a narrow window squeezes it.
    _preferredTreeWidth = static_cast<int>(std::max(double(_mainWinLeftFrameMin), std::min(stored, 1e6)));
}

// Chooses a tree width from the room its names need. It takes at most half the window and leaves
// the grid its least width, but never goes below nib, which wins even when the upper limit is
// smaller. In a window 720 wide, names needing 500 get no more than 360; names needing 100 leave a
// pane of 210 as it is.
int MainWindowController::FittedTreeWidth(int width, int handle, int nib, int needed)
{
    const int most = std::min(width / 2, width - handle - static_cast<int>(_mainWinRightFrameMin));
    return std::max(nib, std::min(needed, most));
}

// Widens the tree pane to its names, once, for a user who has no width of his own yet. A positive
// _preferredTreeWidth means that a width was stored, dragged or fitted before, and then nothing
// happens.
void MainWindowController::fitTreePaneToNames()
{
    if (_preferredTreeWidth > 0 || _mainWinSplitView == nullptr || mFilesystemBrowserOutlineView == nullptr ||
        _mainWinSplitView->count() != 2)
        return;
    FileSystemBrowserOutlineView& tree = *mFilesystemBrowserOutlineView;
    // The pane's own room beside the tree's names: margins, frame, scroll bar.
    const int beside = splitLeftWidth() - tree.viewport()->width();
    // The names' width is measured inside the viewport, so what surrounds the viewport is added to
    // get the width the whole pane needs.
    const int needed = tree.shownNamesWidth() + beside;
    const int width = _mainWinSplitView->width();
    const int handle = _mainWinSplitView->handleWidth();
    // The current width is passed as the lower limit, so fitting can widen the pane but not shrink
    // it.
    const int fitted = FittedTreeWidth(width, handle, splitLeftWidth(), needed);
    // Remembered as the wanted width: later window resizes aim for it, and a second call returns
    // at once.
    _preferredTreeWidth = fitted;
    _mainWinSplitView->setSizes({fitted, std::max(0, width - handle - fitted)});
}

// Runs when the user drags the divider. QSplitter does not emit splitterMoved for setSizes, so
// widths set by this controller are not mistaken for the user's choice.
void MainWindowController::splitViewDividerMoved()
{
    _preferredTreeWidth = splitLeftWidth();
    FUserDefaults::Standard().SetDouble(kDefault_splitLeftWidthInMainWindow, _preferredTreeWidth);
}

// sizes() may hold fewer entries than asked for; value() then gives 0 instead of reading past the
// end.
int MainWindowController::splitLeftWidth() const
{
    return _mainWinSplitView != nullptr ? _mainWinSplitView->sizes().value(0) : 0;
}

int MainWindowController::splitRightWidth() const
{
    return _mainWinSplitView != nullptr ? _mainWinSplitView->sizes().value(1) : 0;
}

// Finishes the start once the application runs. The grid gets its size before a folder is chosen,
// and fitTreePaneToNames comes last because it measures the names the tree shows after initSelect.
void MainWindowController::applicationDidFinishLaunching()
{
    FNotificationCenter::Default().Post(kNote_VBN_SPLASH_OFF, this);
    showWindow();

    FUserDefaults& defaults = FUserDefaults::Standard();
    if (defaults.GetInteger(kDefault_ThumbnailViewDetailedButtonState) == 1)
    {
        // The state is set before the call because ChangeThumbnailSize reads it: with 1 it
        // switches the grid to the layout with information, with 0 it would go back to the
        // slider's size.
        mDetailedTnButton->setState(1);
        ChangeThumbnailSize(mDetailedTnButton);
    }
    else
    {
        ChangeThumbnailSize(mThumbnailSizeSlider);
    }

    // Any other text, and a missing key, leaves the panel closed.
    if (defaults.GetText(kDefault_IsOpenImageInfoPanel) == u"open")
    {
        showImageInfoPanel();
        mIsOpenImageInfoPanel = true;
    }

    checkNewVersion();

    // A list that is returned at all is taken to hold at least one controller, since front() needs
    // one.
    if (const auto reviews = _reviewWindows->getReviewWindowControllers())
        reviews->front()->showWindow();

    chooseFirstFolder();
    initSelect();
    fitTreePaneToNames();
}

// Gives a first run a folder to show: the pictures folder, else the home folder. If neither is
// known, no folder becomes current.
void MainWindowController::chooseFirstFolder()
{
    // A folder chosen before, or a file handed over at launch, decides.
    if (Preferences::getPreferenceByKey(kPref_CurrentDir).has_value())
        return;
    std::string folder = FPlatformFolders::Pictures();
    if (folder.empty())
        folder = FPlatformFolders::Home();
    // The preference holds UTF-16 text, not the bytes of the path, so the name is decoded here;
    // readers encode it again before they use it as a path.
    if (!folder.empty())
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));
}

// Collects the saves that are running now, the main window's own and those of the review windows.
// The pointers are borrowed from their controllers, so the list is for use at once and must be
// gathered again after anything that runs the event loop.
std::vector<ImageSavingRoad*> MainWindowController::runningSaves() const
{
    std::vector<ImageSavingRoad*> saves;
    if (_imageSavingWinController && _imageSavingWinController->isRunning())
        saves.push_back(_imageSavingWinController.get());
    if (const auto reviews = _reviewWindows->getReviewWindowControllers())
        for (ReviewWindowController* review : *reviews)
            if (ImageSavingWindowController* saving = review->imageSavingWinController(); saving && saving->isRunning())
                saves.push_back(saving);
    return saves;
}

// Returns true when the program may end. It asks only while files are being written, and stops the
// writing only after the user has agreed.
bool MainWindowController::applicationShouldTerminate()
{
    // A lambda because the answer is needed twice: the import may finish while the question is
    // open.
    const auto importing = [this] { return _importCameraWinController && _importCameraWinController->isImporting(); };
    const bool saving = !runningSaves().empty();
    if (!saving && !importing())
        return true;
    FAlert::Request question;
    question.style = FAlert::kWarningStyle;
    // When a save and an import run together, the question speaks of the save; both are stopped
    // all the same.
    question.message = FLocalizedString::Get(saving ? "QuitWhileSaving" : "QuitWhileImporting");
    question.informative = FLocalizedString::Get("QuitWhileWritingInfo");
    question.buttons = {FLocalizedString::Get("QuitStopAndQuit"), FLocalizedString::Get("QuitContinue")};
    // Only the first button quits. The second one, or any other way out of the alert, keeps the
    // program and its runs going.
    if (FAlert::Run(question) != FAlert::kFirstButton)
        return false;
    // The runs go on while the question is open: what still runs now stops,
    // and no file is left half written.
    for (ImageSavingRoad* save : runningSaves())
        save->stopRun();
    // The import ends after the picture it is copying, so that one still arrives whole.
    if (importing())
        _importCameraWinController->stopAfterPicture();
    return true;
}

// Stores only whether the information panel is open; windowWillClose stores the grid, sort and
// split settings.
void MainWindowController::applicationWillTerminate()
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetText(kDefault_IsOpenImageInfoPanel, mIsOpenImageInfoPanel ? u"open" : u"close");
    defaults.Synchronize();
}

void MainWindowController::applicationDidBecomeActive()
{
    adjustWindowLevel();
}

// Reached from the window watcher when the window leaves the minimised state. The shown source is
// read again, as it may have changed in the meantime.
void MainWindowController::applicationDidUnhide()
{
    refreshThumbnailView(this);
}

// Takes what was handed over from outside, at launch or by a second launch. A folder becomes the
// grid's folder; for a file its parent folder is shown, the file is selected and then opened in a
// new window.
void MainWindowController::application(void*, const std::vector<std::string>& openFiles)
{
    if (openFiles.empty())
        return;
    // Only the first file counts; it must be a file or a folder that exists
    // outside the trash.
    bool isFolder = false;
    // Links are resolved before the trash test, so a link that leads into the trash is refused
    // too. The message below names the path as it was handed over.
    const std::string path = CanonicalFileOrFolder(openFiles.front(), isFolder);
    if (path.empty() || IsInTrash(path))
    {
        reportUnopenedFile(openFiles.front());
        return;
    }

    // A folder (LumiVane ~/Pictures/trip) is shown in the grid, as a click on
    // it in the tree would show it; no picture of it opens.
    if (isFolder)
    {
        showHandedOverFolder(path);
        return;
    }
    showHandedOverFolder(FPlatformPath::ParentFolder(path));

    // Once the folder is read: a file the grid leaves out (one it cannot
    // read) selects nothing; the window must then open no other picture of
    // the folder.
    const std::weak_ptr<int> alive = _aliveToken;
    // Opening has to wait because the selection is made by path among the items the grid holds,
    // and there are none of this folder until it has been read. The token is tested before this is
    // used, since the controller may be gone by then.
    whenFolderRead([this, alive, path] {
        if (!alive.lock())
            return;
        // Besides selecting the file this reports whether the grid has it at all. Without the test
        // openFileInNewWindow would go on without the requested file being selected.
        if (!rebuildSelIndexesFromPaths({path}))
        {
            reportUnopenedFile(path);
            return;
        }
        openFileInNewWindow();
    });
}

// Makes a folder current in the preference, the tree and the grid. The preference is set first; at
// launch chooseFirstFolder then finds it and does not replace it with the pictures folder.
void MainWindowController::showHandedOverFolder(const std::string& folder)
{
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));
    // The tree shows the folder too, without asking for the pictures itself.
    if (mFilesystemBrowserOutlineView != nullptr)
    {
        // The flag is up only for the length of this call. Left up, it would also hold back the
        // update for a folder the user clicks later.
        mFilesystemBrowserOutlineView->mCancelFolderUpdate = true;
        mFilesystemBrowserOutlineView->selectFolder(folder);
        mFilesystemBrowserOutlineView->mCancelFolderUpdate = false;
    }
    initSelect();
    // Also switches the grid from the camera to the folder, should the camera be the source shown.
    UpdateFolderContents();
}

void MainWindowController::reportUnopenedFile(const std::string& path)
{
    FAlert::Request alert;
    alert.style = FAlert::kWarningStyle;
    alert.message =
        FQtText::Localized("OpenFileUnreadable").arg(QString::fromStdU16String(VisibleText::FileName(path))).toStdU16String();
    alert.buttons = {FLocalizedString::Get("OK")};
    // The alert comes at the next turn of the loop: the hand-over is answered
    // first (a second launch waits for that), and at launch the main window
    // is shown by then.
    const std::weak_ptr<int> alive = _aliveToken;
    // The alert is moved into the lambda and this is not captured: the token is all that is needed
    // to drop the message when the controller has gone.
    FMainQueue::Post([alive, alert = std::move(alert)] {
        if (alive.lock())
            FAlert::Run(alert);
    });
}

// Turns the wish to close into a wish to quit. It returns false whatever comes of it, so the
// window watcher refuses the close event and the window is still there if the user decides to go
// on.
bool MainWindowController::windowShouldClose(QWidget*)
{
    FApplication::Shared().terminate();
    return false;
}

// Counterpart of the reading in awakeFromNib: it writes the same keys, with the sort direction
// again turned into a descending flag. The thumbnail threads are stopped first, before the grid's
// state is read.
void MainWindowController::windowWillClose()
{
    stopThumbnailThreads();
    FUserDefaults& defaults = FUserDefaults::Standard();
    if (mThumbnailView != nullptr)
    {
        defaults.SetInteger(kDefault_ThumbnailViewKind, mThumbnailView->mViewKind());
        defaults.SetInteger(kDefault_ThumbnailViewMode, mThumbnailView->mViewMode());
    }
    defaults.SetDouble(kDefault_ThumbnailSize, mThumbnailSizeSlider->value());
    defaults.SetBool(kDefault_ThumbnailSortDescent, !mIsAscending);
    defaults.SetInteger(kDefault_ThumbnailSortBy, _sortedBy);
    // The width wanted, not the one a narrow window squeezed it to.
    defaults.SetDouble(kDefault_splitLeftWidthInMainWindow,
                       _preferredTreeWidth > 0 ? _preferredTreeWidth : splitLeftWidth());
    defaults.SetInteger(kDefault_ThumbnailViewDetailedButtonState, mDetailedTnButton->state());
    defaults.Synchronize();
}

// Sets the window levels anew from the save state. A window with a modal save goes one level below
// the modal panels, so it cannot cover them; the others are at the normal level. Review windows
// that are not loaded yet are skipped.
void MainWindowController::adjustWindowLevel()
{
    constexpr int kBelowModal = FWindowList::kModalPanelWindowLevel - 1;
    FWindowList& list = FWindowList::Shared();
    if (mWindow != nullptr)
        list.setLevel(mWindow, _isModalSaveingMain ? kBelowModal : FWindowList::kNormalWindowLevel);
    if (const auto reviews = _reviewWindows->getReviewWindowControllers())
        for (ReviewWindowController* review : *reviews)
            if (review->isWindowLoaded())
                list.setLevel(review->window(),
                              review->isModalSaveing() ? kBelowModal : FWindowList::kNormalWindowLevel);
}

std::vector<std::string> MainWindowController::selectedFiles()
{
    return mThumbnailView != nullptr ? mThumbnailView->selectedFiles() : std::vector<std::string>{};
}

// Selects the items with these paths and returns whether the grid found any. The selection is
// announced either way, because the old one has been replaced even when nothing matched.
bool MainWindowController::rebuildSelIndexesFromPaths(const std::vector<std::string>& paths)
{
    if (mThumbnailView == nullptr)
        return false;
    const bool found = mThumbnailView->rebuildSelIndexesFromPaths(paths);
    announceSelection();
    return found;
}

void MainWindowController::announceSelection()
{
    // As after a click: the items' flags and the current item follow the
    // selection, then the summary, the information panel, the buttons and
    // the menus ("SelectThumbnail").
    if (mThumbnailView != nullptr)
        mThumbnailView->SetSelectState();
    FNotificationCenter::Default().Post(kNote_SelectThumbnail, this);
}

void MainWindowController::initSelect()
{
    if (mFilesystemBrowserOutlineView != nullptr)
        mFilesystemBrowserOutlineView->initSelect();
}

void MainWindowController::stopThumbnailThreads()
{
    if (mThumbnailView != nullptr)
        mThumbnailView->stopThumbnailThreads();
}

void MainWindowController::handleWorkspaceNotification(const FNotification& notification)
{
    // A volume came or went: the tree's roots are read again.
    const std::string& name = notification.name;
    // The handler is also registered for file operations, which do not change the set of volumes
    // and end here.
    if (name != kNote_NSWorkspaceDidMountNotification && name != kNote_NSWorkspaceDidUnmountNotification)
        return;
    // The cached roots are released before the tree is updated; otherwise the tree would be built
    // from the old list of volumes.
    FileSystemItem::releaseRootItems();
    if (mFilesystemBrowserOutlineView != nullptr)
        mFilesystemBrowserOutlineView->updateTree();
    if (name != kNote_NSWorkspaceDidUnmountNotification)
        return;
    // The current folder went with its volume: none is current, and the
    // source shown is read again (the camera stays when it is shown).
    std::string folder;
    // A missing preference or one that is not text leaves the folder empty, and then there is
    // nothing to give up.
    if (const auto value = Preferences::getPreferenceByKey(kPref_CurrentDir))
        if (const auto* text = std::get_if<std::u16string>(&*value))
            FPlatformPath::EncodeName(*text, folder);
    struct stat info{};
    // When the current folder still exists, another volume was removed, and the grid stays as it
    // is.
    if (folder.empty() || (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        return;
    Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(std::u16string()));
    refreshThumbnailView(this);
}

void MainWindowController::applyAutomaticLaunchPreference()
{
    HelperControl::ApplyAutoLaunchState(GetEnableStatePref());
}

bool MainWindowController::isExistsHelperProcess()
{
    return HelperControl::isExistsHelperProcess();
}

void MainWindowController::killAllHelper()
{
    HelperControl::killAllHelper();
}

void MainWindowController::launchHelper()
{
    HelperControl::launchHelper();
}

// Opens the sheet for starting the helper automatically, one at a time. SetAutoLaunchSheet also
// hands back the button and the check box; both belong to the sheet and are usable until
// didEndSetAutoLaunch clears them.
void MainWindowController::setAutoLaunch(void*)
{
    if (_setAutoLaunchSheet != nullptr || mWindow == nullptr)
        return;
    QDialog* sheet = SetAutoLaunchSheet(mWindow, _activeAutoLaunchBt, _activeAutoLaunchCheckBox);
    _setAutoLaunchSheet = sheet;
    // The sheet is the connection's context, so the connection ends with the sheet.
    QObject::connect(_activeAutoLaunchBt, &QPushButton::clicked, sheet, [this] { endAutoLaunch(_activeAutoLaunchBt); });
    _activeAutoLaunchCheckBox->setChecked(GetEnableStatePref());
    FModalRun::RunSheet(sheet, [this](int returnCode) { didEndSetAutoLaunch(returnCode, nullptr); });
}

// Runs for the sheet's button. The choice is applied before done(), because ending the sheet leads
// to didEndSetAutoLaunch, which clears the check box pointer. A sheet ended in another way changes
// nothing.
void MainWindowController::endAutoLaunch(void*)
{
    auto* sheet = qobject_cast<QDialog*>(_setAutoLaunchSheet);
    if (sheet == nullptr || _activeAutoLaunchCheckBox == nullptr)
        return;
    HelperControl::ApplyAutoLaunchChoice(_activeAutoLaunchCheckBox->isChecked());
    sheet->done(QDialog::Accepted);
}

// Clearing the sheet's pointer allows setAutoLaunch to open a new one; the two controls are
// cleared with it since they are deleted together with the sheet.
void MainWindowController::didEndSetAutoLaunch(int, void*)
{
    // The modal run deletes the sheet once this returns.
    if (_setAutoLaunchSheet != nullptr)
        _setAutoLaunchSheet->hide();
    _setAutoLaunchSheet = nullptr;
    _activeAutoLaunchBt = nullptr;
    _activeAutoLaunchCheckBox = nullptr;
}

void MainWindowController::makeNewVersionCheck()
{
    mCheckNewVersionURLCont = std::make_shared<CheckNewVersionURL>();
}

void MainWindowController::checkNewVersion()
{
    if (mCheckNewVersionURLCont)
        mCheckNewVersionURLCont->checkNewVersion();
}

void MainWindowController::loadImageInfoPanel()
{
    _imageInfoPanelController = std::make_shared<ImageInfoPanelController>();
    // The panel serves the main window and stays above it.
    _imageInfoPanelController->setOwnerWindow(mWindow);
    // The panel's window closing (close box or its cancel button) is told
    // to imageInfoPanelWillClose.
    if (QWidget* panel = _imageInfoPanelController->window())
        new FWindowCloseWatcher(panel, [this](QWidget*) { imageInfoPanelWillClose(FNotification{"NSWindowWillCloseNotification", {}, {}}); });
}

// Shows the panel with the grid's selection. It does not set mIsOpenImageInfoPanel; the caller
// does that, and without the flag later refreshes would pass the panel by.
void MainWindowController::showImageInfoPanel()
{
    if (!_imageInfoPanelController)
        return;
    _imageInfoPanelController->showWindow();
    _imageInfoPanelController->setSelectedFilePath(selectedFiles());
}

// Keeps the flag true to the screen when the user closes the panel himself. Otherwise the next
// command would try to close a panel that is already gone instead of opening it.
void MainWindowController::imageInfoPanelWillClose(const FNotification&)
{
    mIsOpenImageInfoPanel = false;
}

// --- Folder and camera contents of the grid ---

std::shared_ptr<NSThumbnailItem> MainWindowController::makeThumbnailItem()
{
    return std::make_shared<NSThumbnailItem>();
}

void MainWindowController::showMemoryAlert()
{
    FAlert::Run(FAlert::kWarningStyle, FLocalizedString::Get("kMemoryAlert_Message"),
                FLocalizedString::Get("kMemoryAlert_SubMessage"), {FLocalizedString::Get("kImageAlertOK")});
}

// Makes an item, or tells the user that memory has run out and returns null. Only bad_alloc is
// caught; other exceptions go on to the caller.
std::shared_ptr<NSThumbnailItem> MainWindowController::makeThumbnailItemOrAlert()
{
    std::shared_ptr<NSThumbnailItem> item;
    try
    {
        item = makeThumbnailItem();
    }
    catch (const std::bad_alloc&)
    {
    }
    if (!item)
        showMemoryAlert();
    return item;
}

// Sets the three camera fields directly. Neither the grid nor the menus are refreshed, so a caller
// that wants to see the effect must do that itself.
void MainWindowController::setCameraForTesting(bool connected, const std::u16string& cameraURL,
                                               bool targetViewCamera)
{
    _isCameraConnected = connected;
    _sCameraURL = cameraURL;
    _isTargetViewCamera = targetViewCamera;
}

void MainWindowController::MakeSelectFolderImageArrayDelayed()
{
    MakeSelectFolderImageArray();
}

// Makes the folder the grid's source and reads it. The colours of the two info bars and
// _isTargetViewCamera are changed together, so the bars show which source is in use.
void MainWindowController::UpdateFolderContents()
{
    // A folder chosen: the word on a folder that went away is old news.
    if (!m_folderNotice.empty() && mSelectedThumbInfo != nullptr &&
        mSelectedThumbInfo->text() == QString::fromStdU16String(m_folderNotice))
        mSelectedThumbInfo->clear();
    // Cleared even when the line showed something else, or handleSelectThumbnail would bring the
    // old notice back at the next empty selection.
    m_folderNotice.clear();
    // Must come before the folder is read: it copies the grid's filter, order and selection into
    // the camera's list, and the selection is lost once the grid takes new items.
    if (_isCameraConnected)
        applyThumbnailViewStateToCameraImageList();
    _isTargetViewCamera = false;
    setEnabledColor(_topInfoView_forCamera, false);
    setEnabledColor(_topInfoView_forFolder, true);
    MakeSelectFolderImageArray();
}

// Reads the current source again, whichever it is. When the camera is the source but is not
// connected, getCameraImageList returns at once and the grid keeps what it shows.
void MainWindowController::refreshThumbnailView(void*)
{
    if (_isTargetViewCamera)
        getCameraImageList();
    else
        MakeSelectFolderImageArray();
}

// Sorts what is shown and then redraws the grid. An empty grid is not sorted but still updated, so
// that pictures from before disappear.
void MainWindowController::DoSort(bool scrollToTop, bool IsNeedThumbnailMake, bool IsNeedThumbnailDraw)
{
    if (mThumbnailView == nullptr)
        return;
    if (const auto shown = mThumbnailView->mViewArray(); shown && !shown->empty())
        sortUsingDescriptorsThumbnailArray();
    mThumbnailView->UpdateThumbnailView(scrollToTop, IsNeedThumbnailMake, IsNeedThumbnailDraw);
}

namespace
{
// The folder of the pictures on a camera's card, below the camera's URL.
constexpr char16_t kCameraPicturesFolder[] = u"/cf/images";
}

std::string MainWindowController::gridFolderPath() const
{
    // For a folder this is the path kept when it was read. For the camera it is built from the URL
    // each time, so it follows a change of camera.
    if (!_isTargetViewCamera)
        return mThumbnailParentPath;
    std::string path;
    FPlatformPath::EncodeName(_sCameraURL + kCameraPicturesFolder, path);
    return path;
}

// Reads the camera's pictures into the grid, all in one go on the calling thread: find the files,
// read each one's properties and thumbnail, make the items, then publish, sort and summarise them.
// Without a connected camera it leaves the grid untouched.
void MainWindowController::getCameraImageList()
{
    if (!_isCameraConnected)
        return;
    const FUnicodeStr url = ToFUnicode(_sCameraURL + kCameraPicturesFolder);
    // Earlier requests on the main manager are worked off first, since the file search and the
    // thumbnail reads below go through the same manager.
    while (mainManager()->IsBusy())
        mainManager()->Idle();
    if (mThumbnailView != nullptr)
    {
        // The grid is emptied before the list is filled again, so nothing of the former contents
        // stays on show during the reading.
        mThumbnailView->SetThumbnailArray(nullptr);
        mThumbnailView->UpdateThumbnailView(false, true, false);
    }

    _cameraImageList->FindFiles(mainManager(), url);
    // The thumbnails in the grid's screen pixels: the grid and the import
    // window show them.
    const int side = FDevicePixels::Length(kCameraThumbnailSide, FDevicePixels::Ratio(mThumbnailView));
    auto items = std::make_shared<ThumbnailView::ItemArray>();
    std::uint64_t total = 0;
    for (FImageFileListEntry* entry = _cameraImageList->m_pFirst; entry != nullptr; entry = entry->m_pNext)
    {
        bool read = false;
        // A read gets up to four tries. An entry that fails them all is left out of the grid, and
        // so out of the count and the total size.
        for (int attempt = 0; attempt < 4 && !read; ++attempt)
            read = entry->GetPropsAndThumbnail(mainManager(), side, side);
        if (!read)
            continue;
        ThumbnailView::Item item = makeThumbnailItemOrAlert();
        // Out of memory: the user has been told, and the items made so far are still shown.
        if (!item)
            break;
        item->setIPManager(mainManager());
        // An entry may have no thumbnail. The item is then added without a picture instead of
        // being dropped.
        if (entry->m_pThumbnail != nullptr)
            if (const FPixmap* pixmap = entry->m_pThumbnail->GetPixmapPtr(); pixmap != nullptr && pixmap->GetBuffer())
                item->SetThumbImageRep(ThumbPicture::FromARGBBytes(
                                           static_cast<std::uint32_t>(std::max(0, pixmap->GetCols())),
                                           static_cast<std::uint32_t>(std::max(0, pixmap->GetRows())),
                                           static_cast<std::size_t>(std::max(0, pixmap->GetRowBytes())),
                                           pixmap->GetBuffer()),
                                       nullptr);
        const std::u16string entryURL = ToU16(entry->m_usURL);
        std::string urlPath;
        FPlatformPath::EncodeName(entryURL, urlPath);
        item->SetPath(urlPath);
        item->setFileURl(entryURL);
        item->setFileName(ToU16(entry->m_usFilename));
        ThumbnailItemTexts::FromEntry(*entry).ApplyTo(*item);
        // An unknown or negative size is neither written to the item nor added to the total; a
        // negative one would turn into a huge number in the unsigned sum.
        if (entry->m_llFileSize > 0)
        {
            const auto size = static_cast<std::uint64_t>(entry->m_llFileSize);
            item->SetFileSizeStr(ThumbnailSizeText(size));
            item->SetFileSize(size);
            total += size;
        }
        // Has to follow SetPath, because it decides from the item's path whether the picture lies
        // on a camera.
        getFileMarkAndLock(entry->m_usURL, *item);
        items->push_back(std::move(item));
    }

    // Taken before the move below, after which items no longer holds the array.
    const std::uint64_t count = items->size();
    if (mThumbnailView != nullptr)
        mThumbnailView->SetThumbnailArray(std::move(items));
    DoSort(true, true, true);
    // The header over the grid names what the grid shows; the camera tab
    // names all the camera holds.
    writeGridSummary();
    if (_cameraText != nullptr)
        _cameraText->setText(QString::fromStdU16String(CameraSummaryText(count, total)));
    refreshImageInfoPanel();
    FNotificationCenter::Default().Post(kNote_ImageStatusIsUpdated, this);
    // Last, because it looks at both the full and the shown array, and the filter may have left
    // the second one empty.
    setButtonDisableWhenNoneThumb();
}

// Fills in an item's mark, lock and transferred state. The mark comes from the picture's
// properties, the other two from the file's attributes.
void MainWindowController::getFileMarkAndLock(const FUnicodeStr& url, NSThumbnailItem& ThumbItem)
{
    const bool onCamera = ReviewWindowRules::IsCameraPath(ThumbItem.mFilePath());
    FIPManagerRequest request;
    request.m_usURL = url;
    request.m_eType = FIPManagerRequest::kRequestProperties;
    RawFileWrites::RunRequest(*mainManager(), request, false);
    // A failed read leaves all three states of the item as they were; nothing is guessed.
    if (request.m_Async.m_eState.load() != FAsync::kStateDone)
    {
        FDebugPrintf("[MainWindowController getFileMArkAndLock] - 1: IPManager returned %d (%s)\n",
                     int(request.m_Async.m_eError.load()), request.m_Async.m_sErrorStr.GetASCIIString());
        return;
    }
    ThumbItem.SetMark(request.m_pImageProps != nullptr &&
                      request.m_pImageProps->GetBoolPropValue(FUnicodeStr("MARKBITS"), false));
    FIFile::FileAttribs attribs{};
    try
    {
        // A failure here is not passed on. The attributes then count as zero: the item shows as
        // unlocked, and a picture on the camera as not transferred.
        FFileSpace::GetFileAttribs(url.GetUnicodeString(), &attribs);
    }
    catch (const FException&)
    {
        attribs = {};
    }
    ThumbItem.SetLock((attribs.m_uiFlags & FIFile::kAttribReadOnly) != 0);
    // A picture that is not on a camera counts as transferred whatever its attributes say; the
    // flag matters only for one on the card.
    ThumbItem.SetTransfered(!onCamera || (attribs.m_uiFlags & FIFile::kAttribTransferred) != 0);
}


// --- Selection summary, grid bitmaps, thumbnail size, sort order and filters ---

namespace
{
// Whether a sorts before b by the numeric sort key `sortedBy` (2 file size,
// 3 capture date).
bool ItemLess(int sortedBy, const NSThumbnailItem& a, const NSThumbnailItem& b)
{
    // Any key other than 2 compares the capture dates, so the caller must let only 2 and 3
    // through.
    return sortedBy == 2 ? a.mFileSize() < b.mFileSize() : a.mCaptureDateInt() < b.mCaptureDateInt();
}

// Compares the last four characters without regard to ASCII case: "IMG_1.k7r" matches,
// "IMG_1.K7R.jpg" does not. The length test keeps the index below from wrapping for shorter names.
bool IsK7RFileName(const std::u16string& name)
{
    constexpr std::u16string_view kSuffix = u".K7R";
    if (name.size() < kSuffix.size())
        return false;
    for (std::size_t i = 0; i < kSuffix.size(); ++i)
    {
        char16_t c = name[name.size() - kSuffix.size() + i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != kSuffix[i])
            return false;
    }
    return true;
}
}

// Brings everything that depends on the selection up to date: the two summary texts, the
// information panel and the command buttons. The menus are not handled here but by the second
// observer of the same notification.
void MainWindowController::handleSelectThumbnail(const FNotification&)
{
    const ThumbnailView::ItemArray selected =
        mThumbnailView != nullptr ? mThumbnailView->selectedThumbnail() : ThumbnailView::ItemArray{};

    // 1. The summary: count and size, and the facts of the first item.
    if (selected.empty())
    {
        if (mSelectedThumbCount != nullptr)
            mSelectedThumbCount->clear();
        // Without a selection the line says why the grid left a folder.
        if (mSelectedThumbInfo != nullptr)
            mSelectedThumbInfo->setText(QString::fromStdU16String(m_folderNotice));
    }
    else
    {
        // A selection ends the notice for good, so it does not return when the selection is
        // cleared again.
        m_folderNotice.clear();
        std::uint64_t total = 0;
        for (const ThumbnailView::Item& item : selected)
            total += item->mFileSize();
        if (mSelectedThumbCount != nullptr)
            mSelectedThumbCount->setText(QString::fromStdU16String(SelectionSummary::CountText(selected.size(), total)));
        if (mSelectedThumbInfo != nullptr)
            mSelectedThumbInfo->setText(QString::fromStdU16String(SelectionSummary::InfoText(*selected.front())));
    }

    // 2. The information panel follows.
    refreshImageInfoPanel();

    // 3, 4. The command buttons.
    const auto shown = mThumbnailView != nullptr ? mThumbnailView->mViewArray() : nullptr;
    // One selected picture that is large enough allows the rotation. The loop stops there, which
    // spares reading the sizes of the remaining items.
    bool canRotate = false;
    if (shown && !shown->empty() && enableRotate())
        for (const ThumbnailView::Item& item : selected)
        {
            // The size may be missing when no thumbnail has been made yet, and an unknown size
            // would fail the test that follows.
            readImageSizeIfUnknown(*item);
            if (isSafeSizeForAuto(*item))
            {
                canRotate = true;
                break;
            }
        }
    const bool any = !selected.empty();
    auto enable = [](QPushButton* button, bool enabled) {
        if (button != nullptr)
            button->setEnabled(enabled);
    };
    enable(mRotaLeftButton, any && canRotate);
    enable(mRotaRightButton, any && canRotate);
    enable(mMarkButton, any && isExistsBrenikFileInSelectedThumb());
    enable(mLockButton, any);
    // Locked pictures block the command only when all are locked: with two of three locked the
    // button stays enabled.
    enable(mTrashButton, any && !isAllThumbLocked());

    // 5. The facts are for a single selection only.
    if (selected.size() >= 2 && mSelectedThumbInfo != nullptr)
        mSelectedThumbInfo->clear();
}

// Both comparisons mean at least 100 pixels: 100 by 100 passes, 99 by 400 does not. A size that
// could not be read is 0 and fails as well.
bool MainWindowController::isSafeSizeForAuto(const NSThumbnailItem& item) const
{
    return item.getOrgImgWidth() > 99 && item.getOrgImgHeight() >= 100;
}

// Rotation is held back while thumbnails are being made.
// handleUpdatingControlsAfterMakingThumbnail sets the buttons again once that has ended.
bool MainWindowController::enableRotate()
{
    return mThumbnailView == nullptr || !mThumbnailView->isMakingThumbnail();
}

bool MainWindowController::isExistsBrenikFileInSelectedThumb()
{
    if (mThumbnailView == nullptr)
        return false;
    for (const ThumbnailView::Item& item : mThumbnailView->selectedThumbnail())
        if (IsK7RFileName(item->mFilename()))
            return true;
    return false;
}

bool MainWindowController::isAllThumbLocked()
{
    if (mThumbnailView == nullptr)
        return false;
    const ThumbnailView::ItemArray selected = mThumbnailView->selectedThumbnail();
    // Without this test an empty selection would count as all locked, since the loop below would
    // find no unlocked item.
    if (selected.empty())
        return false;
    for (const ThumbnailView::Item& item : selected)
        if (!item->mIsLock())
            return false;
    return true;
}

// Gives one item its picture and its original size. Raw files go through the image manager, other
// files through the platform's thumbnails. If a request fails the method returns early and the
// item stays without a picture.
void MainWindowController::MakeThumbnailImageRep(NSThumbnailItem& item)
{
    // A picture already there is kept, even one read at a smaller size. That is why
    // setThumbnailReadSize clears the pictures when it raises the size.
    if (item.mThumbnailImageRep() || mainManager() == nullptr)
        return;
    // The item's own record: only the main thread uses it (the workers read
    // pictures through records of their own).
    FIPManagerRequest& request = *item.IPReq();
    request.m_usURL = ToFUnicode(item.mFileUrlStr());
    const int r = thumbnailReadPixels();
    const bool raw = isBrenikFile(std::string_view(item.mFilePath()));

    // Runs one request on the item's record and tells whether it ended as done. Any other end is
    // logged, and the caller gives up on the item.
    auto run = [&](FIPManagerRequest::RequestType type) {
        request.m_eType = type;
        RawFileWrites::RunRequest(*mainManager(), request, false);
        if (request.m_Async.m_eState.load() == FAsync::kStateDone)
            return true;
        FDebugPrintf("[MainWindowController MakeThumbnailImageRep2]: IPManager returned %d (%s)\n",
                     int(request.m_Async.m_eError.load()), request.m_Async.m_sErrorStr.GetASCIIString());
        return false;
    };

    if (raw)
    {
        // The proportions of the properties a former call read; a square
        // while the record holds none.
        std::uint32_t columns = 1024;
        std::uint32_t rows = 1024;
        if (request.m_pImageProps != nullptr)
        {
            columns = request.m_pImageProps->GetIntPropValue(FUnicodeStr("COLS"), 1024);
            rows = request.m_pImageProps->GetIntPropValue(FUnicodeStr("ROWS"), 1024);
        }
        // The width is fixed at r and the height follows the proportions: r = 160 with 3000
        // columns and 2000 rows gives 106.67, cut to 106. With the default of 1024 by 1024 the
        // result is r by r. Zero columns would divide by zero, so they give 0.
        const float wanted =
            columns != 0 ? static_cast<float>(r) * static_cast<float>(rows) / static_cast<float>(columns) : 0.0f;
        // The upper bound keeps the cast within int when damaged properties give an absurd
        // proportion; the height is then 0.
        const int height = wanted > 0.0f && wanted < 1e6f ? static_cast<int>(wanted) : 0;
        request.m_eOutputFormat = FIPManagerRequest::kDisplay;
        request.m_OutputSize = FSize{r, height};
        request.m_CropRect = FRect{0, 0, r, height};
        if (!run(FIPManagerRequest::kRequestPreview))
            return;
    }
    if (!run(FIPManagerRequest::kRequestProperties))
        return;

    if (request.m_pImageProps != nullptr)
    {
        // These are the sizes isSafeSizeForAuto tests. A missing property gives 0, which keeps
        // rotation off for the item.
        item.setOrgImgWidth(request.m_pImageProps->GetIntPropValue(FUnicodeStr("COLS"), 0));
        item.setOrgImgHeight(request.m_pImageProps->GetIntPropValue(FUnicodeStr("ROWS"), 0));
    }
    else
    {
        item.setOrgImgWidth(0);
        item.setOrgImgHeight(0);
    }

    if (NSThumbnailItem::Picture picture = raw ? resultPicture(request) : uprightFilePicture(item, r))
        item.SetThumbImageRep(std::move(picture), nullptr);
}

NSThumbnailItem::Picture MainWindowController::resultPicture(const FIPManagerRequest& request)
{
    // The pixels are copied: the record's next request or Clear releases
    // its result image.
    if (request.m_pResultImage == nullptr)
        return nullptr;
    const FPixmap* pixmap = request.m_pResultImage->GetPixmapPtr();
    if (pixmap == nullptr || pixmap->GetBuffer() == nullptr)
        return nullptr;
    return ThumbPicture::FromARGBBytes(static_cast<std::uint32_t>(std::max(0, pixmap->GetCols())),
                                       static_cast<std::uint32_t>(std::max(0, pixmap->GetRows())),
                                       static_cast<std::size_t>(std::max(0, pixmap->GetRowBytes())),
                                       pixmap->GetBuffer());
}

// The picture of a file that is not raw, no larger than asked for by size. A negative size is
// raised to 0 before it becomes unsigned. Null when the platform returns no picture.
NSThumbnailItem::Picture MainWindowController::uprightFilePicture(const NSThumbnailItem& item, int size)
{
    FPlatformThumbnail::Picture picture = FPlatformThumbnail::Create(
        item.mFileUrlStr(), static_cast<std::uint32_t>(std::max(size, 0)), FPlatformThumbnail::Source::AlwaysImage);
    if (picture.empty())
        return nullptr;
    return ThumbPicture::FromWords(picture.columns, picture.rows, std::move(picture.pixels));
}

// The read size is kept in logical pixels and turned into screen pixels here, so pictures are read
// with enough detail for the screen the grid is on.
int MainWindowController::thumbnailReadPixels() const
{
    return FDevicePixels::Length(_thumbnailReadSize, FDevicePixels::Ratio(mThumbnailView));
}

// Moves to another read size if the slider's value calls for one. True means that the size has
// changed and the pictures were cleared, so they have to be made again; false means that the
// present ones will do.
bool MainWindowController::setThumbnailReadSize()
{
    if (mThumbnailSizeSlider == nullptr)
        return false;
    const auto next = ThumbnailViewOptions::NextThumbnailReadSize(mThumbnailSizeSlider->value(), _thumbnailReadSize);
    if (!next)
        return false;
    _thumbnailReadSize = *next;
    if (mThumbnailView != nullptr)
        mThumbnailView->clearThumbnailImageReps();
    return true;
}

void MainWindowController::clearThumbnailReadSize()
{
    _thumbnailReadSize = kFirstThumbnailReadSize;
}

// Brings the grid to the size or layout the sender stands for, recognised by its address. A sender
// that is none of the slider, the detailed button and the small button is treated as the large
// button, null included.
void MainWindowController::ChangeThumbnailSize(void* sender)
{
    if (mThumbnailView == nullptr || mThumbnailSizeSlider == nullptr)
        return;
    // The slider itself: its own value goes to the grid.
    if (sender == static_cast<void*>(mThumbnailSizeSlider))
    {
        mThumbnailView->ChangeThumbnailSize(mThumbnailSizeSlider->value());
        return;
    }
    if (sender == static_cast<void*>(mDetailedTnButton))
    {
        mSmallTnButton->setState(0);
        mLargeTnButton->setState(0);
        // The button has already taken its new state when this runs. Released, it brings the grid
        // back to the size the slider has kept in the meantime.
        if (mDetailedTnButton->state() == 1)
            mThumbnailView->ThumbanilViewWithInfo();
        else
            mThumbnailView->ChangeThumbnailSize(mThumbnailSizeSlider->value());
        return;
    }
    if (sender == static_cast<void*>(mSmallTnButton))
    {
        mLargeTnButton->setState(0);
        mDetailedTnButton->setState(0);
        // A click steps by one; the slider's range stops it at 100 and the other button's step at
        // 384. setValue does not emit actionTriggered, so the grid is told by the call at the end.
        mThumbnailSizeSlider->setValue(mThumbnailSizeSlider->value() - 1);
    }
    else
    {
        mSmallTnButton->setState(0);
        mDetailedTnButton->setState(0);
        mThumbnailSizeSlider->setValue(mThumbnailSizeSlider->value() + 1);
    }
    mThumbnailView->ChangeThumbnailSize(mThumbnailSizeSlider->value());
}

namespace
{
void AllSizeButtonsOff(ImageButton* small, ImageButton* large, ImageButton* detailed)
{
    for (ImageButton* button : {small, large, detailed})
        if (button != nullptr)
            button->setState(0);
}
}

// Passes the slider as the sender, which hands its value to the grid without a further step. The
// other two fixed sizes work the same way.
void MainWindowController::setThumbnailSizeMin(void*)
{
    AllSizeButtonsOff(mSmallTnButton, mLargeTnButton, mDetailedTnButton);
    mThumbnailSizeSlider->setValue(mThumbnailSizeSlider->minimum());
    ChangeThumbnailSize(mThumbnailSizeSlider);
}

void MainWindowController::setThumbnailSizeMid(void*)
{
    AllSizeButtonsOff(mSmallTnButton, mLargeTnButton, mDetailedTnButton);
    const double minimum = mThumbnailSizeSlider->minimum();
    const double maximum = mThumbnailSizeSlider->maximum();
    // With the slider's range of 100 to 384 this is 100 + 284 * 0.5 = 242.
    mThumbnailSizeSlider->setValue(static_cast<int>(minimum + (maximum - minimum) * 0.5));
    ChangeThumbnailSize(mThumbnailSizeSlider);
}

void MainWindowController::setThumbnailSizeMax(void*)
{
    AllSizeButtonsOff(mSmallTnButton, mLargeTnButton, mDetailedTnButton);
    mThumbnailSizeSlider->setValue(mThumbnailSizeSlider->maximum());
    ChangeThumbnailSize(mThumbnailSizeSlider);
}

// Sets the button states by hand, as the command does not come from the button. The slider keeps
// its value, so leaving this layout returns to the former size.
void MainWindowController::setThumbnailWithInfo(void*)
{
    mSmallTnButton->setState(0);
    mLargeTnButton->setState(0);
    mDetailedTnButton->setState(1);
    if (mThumbnailView != nullptr)
        mThumbnailView->ThumbanilViewWithInfo();
}

void MainWindowController::setModeKindText()
{
    if (mThumbnailView != nullptr)
        writeDisplayText(mThumbnailView->mViewKind(), mThumbnailView->mViewMode());
}

// Writes the text for a filter that may not be set in the grid yet, which is why kind and mode are
// parameters. A combination without a text key clears the label.
void MainWindowController::writeDisplayText(int kind, int mode)
{
    if (mDisplayText == nullptr)
        return;
    const std::string key = ThumbnailViewOptions::ModeKindTextKey(kind, mode);
    mDisplayText->setText(key.empty() ? QString() : FQtText::Localized(key.c_str()));
}

void MainWindowController::setButtonDisableWhenNoneThumb()
{
    if (mSlideShowButton == nullptr)
        return;
    const auto all = mThumbnailView != nullptr ? mThumbnailView->mThumbnailArray() : nullptr;
    const auto shown = mThumbnailView != nullptr ? mThumbnailView->mViewArray() : nullptr;
    // Both arrays count: a folder with pictures which the filter hides entirely also disables the
    // slide show.
    mSlideShowButton->setEnabled(all && !all->empty() && shown && !shown->empty());
}

// Puts the shown items in the order of _sortedBy: 0 name, 1 file type, 2 size, 3 capture date. The
// selection is kept across the change, and a notification tells the save button and the menus. An
// empty grid returns early and sends none.
void MainWindowController::sortUsingDescriptorsThumbnailArray()
{
    if (mThumbnailView == nullptr)
        return;
    const auto shown = mThumbnailView->mViewArray();
    if (!shown || shown->empty())
        return;
    const bool hadSelection = !mThumbnailView->mSelIndexes().empty();
    // The selection is held as indexes, which the new order makes wrong. It is written into the
    // items' own flags first, and the indexes are rebuilt from the flags after the sort.
    if (hadSelection)
        mThumbnailView->SetSelectState();

    // A sorted copy is published: the workers may be reading the array.
    // Any other key leaves the order.
    const int sortedBy = _sortedBy;
    if (sortedBy == 0 || sortedBy == 1)
    {
        // Names and file types are compared by the collator many times each:
        // they are taken out of the items once, next to their items.
        std::vector<std::pair<std::u16string, ThumbnailView::Item>> keyed;
        keyed.reserve(shown->size());
        for (const ThumbnailView::Item& item : *shown)
            keyed.emplace_back(sortedBy == 0 ? item->mFilename() : item->mFileType(), item);
        const bool ascending = mIsAscending;
        // Descending order swaps the two arguments instead of reversing the result, so items that
        // compare equal keep their present order in both directions.
        std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
            return ascending ? compareLikeTheFinder(a.first, b.first) < 0 : compareLikeTheFinder(b.first, a.first) < 0;
        });
        auto sorted = std::make_shared<ThumbnailView::ItemArray>();
        sorted->reserve(keyed.size());
        for (auto& [key, item] : keyed)
            sorted->push_back(std::move(item));
        mThumbnailView->setViewArray(std::move(sorted));
    }
    else if (sortedBy == 2 || sortedBy == 3)
    {
        // Sizes and dates are cheap to compare, so the items are copied and sorted directly,
        // without a list of keys.
        auto sorted = std::make_shared<ThumbnailView::ItemArray>(*shown);
        if (mIsAscending)
            std::stable_sort(sorted->begin(), sorted->end(), [sortedBy](const ThumbnailView::Item& a, const ThumbnailView::Item& b) {
                return ItemLess(sortedBy, *a, *b);
            });
        else
            std::stable_sort(sorted->begin(), sorted->end(), [sortedBy](const ThumbnailView::Item& a, const ThumbnailView::Item& b) {
                return ItemLess(sortedBy, *b, *a);
            });
        mThumbnailView->setViewArray(std::move(sorted));
    }

    if (hadSelection)
        mThumbnailView->rebuildSelIndexes();
    // Sent for an unknown sort key too, although the order has not changed.
    FNotificationCenter::Default().Post(kNote_ThumbnailViewArrayUpdated);
}

// Carries the grid's filter, order and selection over to the camera's list. The properties are
// read first because the filter and the order are applied to entries that must know their marks,
// locks and dates.
void MainWindowController::applyThumbnailViewStateToCameraImageList()
{
    FImageFileList* list = _cameraImageList;
    if (list == nullptr)
        return;
    // 1. Every entry's properties, read on the main manager.
    if (mainManager() != nullptr)
        list->GetAllProps(mainManager());
    const int kind = mThumbnailView != nullptr ? mThumbnailView->mViewKind() : 0;
    const int mode = mThumbnailView != nullptr ? mThumbnailView->mViewMode() : 0;
    // 2, 3. The raw-only filter (the JPEG and TIFF kinds have no counterpart
    // there) and the mode's filter.
    list->SetShowOnlyBzkFiles(kind == ThumbnailView::kKindK7R);
    // A sort key without a counterpart in the list leaves the list's sort method as it was, while
    // the direction is set in any case.
    list->SetFilterMethod(ThumbnailViewOptions::CameraFilterForMode(mode));
    // 4. The order.
    if (const auto method = ThumbnailViewOptions::CameraSortMethodForKey(_sortedBy))
        list->SetSortMethod(*method);
    list->SetSortReverseState(!mIsAscending);
    list->Sort();
    // 5. The selection: the grid's selected items are the list's only
    // selected entries (hidden ones included, so that none stays selected
    // from before).
    for (FImageFileListEntry* entry = list->m_pFirst; entry != nullptr; entry = entry->m_pNext)
        entry->m_bSelected = false;
    if (mThumbnailView != nullptr)
        for (const ThumbnailView::Item& item : mThumbnailView->selectedThumbnail())
            list->SetSelect(ToFUnicode(item->mFileUrlStr()), true);
    // Comes last so that the list's figures take in the filter and the selection set above.
    list->UpdateStats();
}

// --- View kinds and modes ---

void MainWindowController::showK7ROnly(void*)
{
    toggleViewKind(ThumbnailView::kKindK7R);
}

void MainWindowController::showJPEGOnly(void*)
{
    toggleViewKind(ThumbnailView::kKindJPEG);
}

void MainWindowController::showTIFFOnly(void*)
{
    toggleViewKind(ThumbnailView::kKindTIFF);
}

// Choosing the kind already shown switches back to all kinds: JPEG while only JPEG is shown gives
// kKindAll. The selected paths are taken before the filter changes, since the indexes refer to the
// array that is replaced.
void MainWindowController::toggleViewKind(int kind)
{
    if (mThumbnailView == nullptr)
        return;
    const std::vector<std::string> paths = selectedFiles();
    const int newKind = mThumbnailView->mViewKind() == kind ? ThumbnailView::kKindAll : kind;
    mThumbnailView->SetViewKind(newKind);
    int mode = mThumbnailView->mViewMode();
    // This correction is for the label only; the grid keeps its mode.
    if (mode < 0 || mode > 4)
        mode = 0;
    writeDisplayText(newKind, mode);
    afterViewFilterChange(true, paths);
}

// Sets a mode filter and leaves the kind filter in force, so marked images while only JPEG is
// shown means marked JPEG files. An unknown kind is read as 0 for the label alone.
void MainWindowController::setViewModeOfGrid(int mode)
{
    if (mThumbnailView == nullptr)
        return;
    const std::vector<std::string> paths = selectedFiles();
    int kind = mThumbnailView->mViewKind();
    if (kind != ThumbnailView::kKindK7R && kind != ThumbnailView::kKindJPEG && kind != ThumbnailView::kKindTIFF)
        kind = 0;
    writeDisplayText(kind, mode);
    mThumbnailView->SetViewMode(mode);
    afterViewFilterChange(false, paths);
}

// Common end of the filter commands; the caller has made sure there is a grid. The old indexes are
// dropped first because they point into the replaced array, and with no selection the sort does
// not try to save one. Selected paths the new filter hides are not selected again.
void MainWindowController::afterViewFilterChange(bool scrollToTop, const std::vector<std::string>& paths)
{
    // The filtered items keep the sort order (the new shown array is made in
    // the order the folder was read); the selection comes back by path.
    mThumbnailView->setSelIndexArrayPtr({});
    sortUsingDescriptorsThumbnailArray();
    mThumbnailView->UpdateThumbnailView(scrollToTop, true, true);
    rebuildSelIndexesFromPaths(paths);
    writeGridSummary();
    setButtonDisableWhenNoneThumb();
}

// Lifts the mode filter only. The kind filter stays, and the label is written from the grid after
// the change.
void MainWindowController::showAll(void*)
{
    if (mThumbnailView == nullptr)
        return;
    const std::vector<std::string> paths = selectedFiles();
    mThumbnailView->SetViewMode(ThumbnailView::kModeAll);
    setModeKindText();
    afterViewFilterChange(false, paths);
}

void MainWindowController::showMarkedImages(void*)
{
    setViewModeOfGrid(ThumbnailView::kModeMarked);
}

void MainWindowController::showUnmarkedImages(void*)
{
    setViewModeOfGrid(ThumbnailView::kModeNotMarked);
}

void MainWindowController::showLockedImages(void*)
{
    setViewModeOfGrid(ThumbnailView::kModeLocked);
}

void MainWindowController::showUnlockedImages(void*)
{
    setViewModeOfGrid(ThumbnailView::kModeNotLocked);
}

// --- Sort order ---

void MainWindowController::sortThumbnail(QObject* sender)
{
    if (sender != nullptr)
    {
        bool ok = false;
        // The tags of the four sort items follow each other, so kSortMenuTagByName + 2 gives key
        // 2, file size. Another tag, or no sender at all, sorts again by the key in force.
        const int tag = sender->property("tag").toInt(&ok);
        if (ok && tag >= kSortMenuTagByName && tag <= kSortMenuTagByName + 3)
            _sortedBy = tag - kSortMenuTagByName;
    }
    const std::vector<std::string> paths = selectedFiles();
    sortUsingDescriptorsThumbnailArray();
    if (mThumbnailView != nullptr)
        mThumbnailView->UpdateThumbnailView(true, true, false);
    rebuildSelIndexesFromPaths(paths);
}

// Turns the direction and sorts anew. As the sort is stable, items with equal keys do not change
// places among themselves.
void MainWindowController::reverseOrder(void*)
{
    const std::vector<std::string> paths = selectedFiles();
    mIsAscending = !mIsAscending;
    sortUsingDescriptorsThumbnailArray();
    if (mThumbnailView != nullptr)
        mThumbnailView->UpdateThumbnailView(true, true, false);
    rebuildSelIndexesFromPaths(paths);
}

// --- Selection commands ---

void MainWindowController::selectionCommandDone()
{
    refreshImageInfoPanel();
    announceSelection();
}

void MainWindowController::selectAll(void*)
{
    if (mThumbnailView != nullptr)
        mThumbnailView->selectAll();
    selectionCommandDone();
}

void MainWindowController::selectMarkedImages(void*)
{
    if (mThumbnailView != nullptr)
        mThumbnailView->selectMarked();
    selectionCommandDone();
}

void MainWindowController::selectLockedImages(void*)
{
    if (mThumbnailView != nullptr)
        mThumbnailView->selectLocked();
    selectionCommandDone();
}

void MainWindowController::reverseSelection(void*)
{
    if (mThumbnailView != nullptr)
        mThumbnailView->selectReverse();
    selectionCommandDone();
}

void MainWindowController::clearSelection(void*)
{
    if (mThumbnailView != nullptr)
    {
        mThumbnailView->setSelIndexArrayPtr({});
        mThumbnailView->update();
    }
    selectionCommandDone();
}

// --- Menus ---

void MainWindowController::removeReviewMenus()
{
    // Review windows carry bars of their own: the main window's menus are
    // the active set from the start, their shortcuts ruled from the start.
    _reviewMenuSetActive = false;
    validateAllMenuItems();
}

namespace
{
// The menu of `bar` whose title is the text of `key`, or null.
QMenu* FindMenu(QMenuBar* bar, const char* key)
{
    if (bar == nullptr)
        return nullptr;
    // Menus are found by their visible title, so the bar must have been built from the same text
    // key; a title changed later is no longer found.
    const QString title = FQtText::Localized(key);
    for (QAction* action : bar->actions())
        if (action->menu() != nullptr && action->text() == title)
            return action->menu();
    return nullptr;
}
}

// Marks the review window's menus as the active set and remembers the main window's five menus.
// windowDidBecomeKey undoes this. A second call while the flag is up does nothing.
void MainWindowController::changeMenuForReviewWindow()
{
    // Only while the main set is active (its Camera menu shows).
    if (_reviewMenuSetActive || FindMenu(_mainMenuBar, "MainMenu_Camera") == nullptr)
        return;
    _mainFileMenu = FindMenu(_mainMenuBar, "MainMenu_File");
    _mainEditMenu = FindMenu(_mainMenuBar, "MainMenu_Edit");
    _mainCameraMenu = FindMenu(_mainMenuBar, "MainMenu_Camera");
    _mainViewMenu = FindMenu(_mainMenuBar, "MainMenu_View");
    _mainToolMenu = FindMenu(_mainMenuBar, "MainMenu_Tool");
    _reviewMenuSetActive = true;
}

void MainWindowController::windowDidBecomeKey()
{
    // 1. The main window's menus are the active set again.
    if (_reviewMenuSetActive)
    {
        _reviewMenuSetActive = false;
        _mainFileMenu = _mainEditMenu = _mainCameraMenu = _mainViewMenu = _mainToolMenu = nullptr;
    }
    // 2. The information panel shows the grid's selection.
    refreshImageInfoPanel();
    // 3. An adjustment panel left open goes until the next review window,
    // keeping its opened flag.
    _reviewWindows->hideEditPanelKeepingFlag();
    validateAllMenuItems();
}

// Takes a snapshot of what decides the menu items: the save and camera state, the sort order, the
// edit commands possible now and the grid's selection. Without a grid the fields about the
// selection and the view keep their initial values.
MainMenuRules::State MainWindowController::menuState()
{
    MainMenuRules::State state;
    state.imageSaving = _isImageSaving;
    state.cameraConnected = _isCameraConnected;
    state.sortedBy = _sortedBy;
    state.ascending = mIsAscending;
    const EditResponder::Abilities edit = EditResponder(mWindow, mFilesystemBrowserOutlineView).Read();
    state.canUndo = edit.undo;
    state.canRedo = edit.redo;
    state.canCut = edit.cut;
    state.canCopy = edit.copy;
    state.canPaste = edit.paste;
    if (mThumbnailView == nullptr)
        return state;
    const ThumbnailView::ItemArrayPtr view = mThumbnailView->mViewArray();
    MainMenuRules::ReadSelection(state, mThumbnailView->selectedThumbnail(), view && !view->empty(),
                                 [this](const NSThumbnailItem& item) { return isSafeSizeForAuto(item); });
    state.rawOnView = mThumbnailView->doesK7RExistOnView();
    state.viewKind = mThumbnailView->mViewKind();
    state.viewMode = mThumbnailView->mViewMode();
    return state;
}

namespace
{
// Applies the rules to one menu item and returns whether it is enabled. Separators and items that
// open a submenu are left alone and report the state they have.
bool Apply(QAction* item, const MainMenuRules::State& state)
{
    if (item == nullptr || item->isSeparator() || item->menu() != nullptr)
        return item != nullptr && item->isEnabled();
    const MainMenuRules::Verdict verdict = MainMenuRules::Validate(MenuItemTag(*item), MenuItemAction(*item), state);
    item->setEnabled(verdict.enabled);
    // Only items whose wording depends on the state have a title key; the others keep the title
    // they were built with.
    if (verdict.titleKey != nullptr)
        item->setText(FQtText::Localized(verdict.titleKey));
    // The verdict holds a value only for items that carry a check mark. The item must be checkable
    // first, since setChecked has no effect on one that is not.
    if (verdict.checked)
    {
        item->setCheckable(true);
        item->setChecked(*verdict.checked);
    }
    if (verdict.keys != nullptr)
        SetMenuItemShortcuts(*item, verdict.keys);
    return verdict.enabled;
}
}

bool MainWindowController::validateMenuItem(QAction* item)
{
    return Apply(item, menuState());
}

// The state is read once for the whole list, because gathering it goes through the selection and
// the focused widget.
void MainWindowController::validateMenuItems(const QList<QAction*>& items)
{
    const MainMenuRules::State state = menuState();
    for (QAction* item : items)
        Apply(item, state);
}

// The menu bar is the context of these connections, not the controller, which the lambda captures.
// For that reason the destructor disconnects the same three senders from the menu bar.
void MainWindowController::observeEditTargets()
{
    // Undo, Redo, Cut, Copy and Paste (and their shortcuts) follow the focus,
    // the tree's undo stack and the clipboard.
    if (_mainMenuBar == nullptr)
        return;
    const auto revalidate = [this] { validateAllMenuItems(); };
    QObject::connect(qApp, &QApplication::focusChanged, _mainMenuBar, revalidate);
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, _mainMenuBar, revalidate);
    if (mFilesystemBrowserOutlineView != nullptr && mFilesystemBrowserOutlineView->undoStack() != nullptr)
    {
        QUndoStack* stack = mFilesystemBrowserOutlineView->undoStack();
        QObject::connect(stack, &QUndoStack::canUndoChanged, _mainMenuBar, revalidate);
        QObject::connect(stack, &QUndoStack::canRedoChanged, _mainMenuBar, revalidate);
    }
}

// Validates afterwards because the action may have changed what can be undone or pasted.
void MainWindowController::performEditAction(std::string_view action)
{
    EditResponder(mWindow, mFilesystemBrowserOutlineView).Perform(action);
    validateAllMenuItems();
}

// Goes over the items directly in the bar's menus, with one state for all. It runs on changes and
// not only when a menu opens, because a disabled action also switches off its shortcut.
void MainWindowController::validateAllMenuItems()
{
    if (_mainMenuBar == nullptr)
        return;
    const MainMenuRules::State state = menuState();
    for (QAction* top : _mainMenuBar->actions())
        if (QMenu* menu = top->menu())
            for (QAction* item : menu->actions())
                Apply(item, state);
}

bool MainWindowController::isAllK7RThumbMarked()
{
    return mThumbnailView != nullptr && MainMenuRules::isAllK7RThumbMarked(mThumbnailView->selectedThumbnail());
}

bool MainWindowController::isExistsLockedFileInSelectedThumb()
{
    return mThumbnailView != nullptr &&
           MainMenuRules::isExistsLockedFileInSelectedThumb(mThumbnailView->selectedThumbnail());
}

bool MainWindowController::isSelectedAndUnLockedPath(std::string_view path)
{
    return mThumbnailView != nullptr &&
           MainMenuRules::isSelectedAndUnLockedPath(mThumbnailView->selectedThumbnail(), path);
}

// --- Small windows and documents ---

namespace
{
std::vector<std::u16string> DecodedPaths(const std::vector<std::string>& paths)
{
    std::vector<std::u16string> decoded;
    decoded.reserve(paths.size());
    for (const std::string& path : paths)
        decoded.push_back(FPlatformPath::DecodeName(path));
    return decoded;
}

void OpenLocalizedURL(const char* key)
{
    DocumentOpener::OpenURL(QString::fromStdU16String(FLocalizedString::Get(key)).toStdString());
}
}

// The controller lives for this call alone; runModal returns when the window is done, so each
// opening starts afresh.
void MainWindowController::showPreferencesPanel(void*)
{
    PreferencesWindowController preferences;
    preferences.runModal();
}

void MainWindowController::openWorldWideNetwork(void*)
{
    OpenLocalizedURL("TORVAWorldWideNetworkURL");
}

void MainWindowController::openAboutK7R(void*)
{
    OpenLocalizedURL("AboutK7R_URL");
}

// The window is made at the first command and kept. Its version text is the bundle's version with
// a "v" in front: "1.2" is shown as "v1.2".
void MainWindowController::openAboutWindow(void*)
{
    if (!_aboutWindowController)
    {
        _aboutWindowController = std::make_unique<AboutWindowController>();
        _aboutWindowController->setOwnerWindow(mWindow);
    }
    // Centred over the main window at every command.
    FWindowPlacement::CentreOver(_aboutWindowController->window(), mWindow);
    _aboutWindowController->showWindow();
    std::u16string version(1, u'v');
    version += FPlatformPath::DecodeName(FBundle::Version());
    _aboutWindowController->setVersionString(version);
}

void MainWindowController::openMonitorVerificationPanel(void*)
{
    if (!_monitorVerificationPanelController)
    {
        _monitorVerificationPanelController = std::make_unique<MonitorVerificationPanelController>();
        _monitorVerificationPanelController->setOwnerWindow(mWindow);
    }
    _monitorVerificationPanelController->showWindow();
}

void MainWindowController::doShowRenamePanel(void*)
{
    if (!mRenamePanelController)
        mRenamePanelController = std::make_shared<RenamePanelController>();
    mRenamePanelController->runModal(DecodedPaths(selectedFiles()));
}

void MainWindowController::doShowOneRenamePanel(void*)
{
    if (!mOneRenamePanelController)
        mOneRenamePanelController = std::make_shared<OneRenamePanelController>();
    mOneRenamePanelController->runModal(DecodedPaths(selectedFiles()));
}

void MainWindowController::showHelp(void*)
{
    // A missing manual is named in the alert where it should be.
    std::string manual = FBundle::ResourcePath("Manual", "pdf");
    // ResourcePath gives nothing for a missing file, so the expected path is put together by hand.
    if (manual.empty())
        manual = FBundle::ResourcesFolder() + "/Manual.pdf";
    DocumentOpener::OpenFile(manual);
}

// --- The image information panel ---

void MainWindowController::openImageInfoPanel(void*)
{
    openImageInfoPanelFromReviewWindow(selectedFiles());
}

// Opens the panel with these paths, or closes it if the flag says that it is open, in which case
// the paths are not used. The new state is stored at once.
void MainWindowController::openImageInfoPanelFromReviewWindow(const std::vector<std::string>& paths)
{
    if (mIsOpenImageInfoPanel)
    {
        if (_imageInfoPanelController)
            _imageInfoPanelController->close();
        mIsOpenImageInfoPanel = false;
    }
    else
    {
        if (_imageInfoPanelController)
        {
            _imageInfoPanelController->showWindow();
            _imageInfoPanelController->setSelectedFilePath(paths);
        }
        mIsOpenImageInfoPanel = true;
    }
    infoPanelStateSaveToUserDefaults();
}

// Asks the grid for its selection only while the panel is open. The overload tests the flag again
// because it can be called with paths of a different origin.
void MainWindowController::refreshImageInfoPanel()
{
    if (mIsOpenImageInfoPanel)
        refreshImageInfoPanel(selectedFiles());
}

void MainWindowController::refreshImageInfoPanel(const std::vector<std::string>& paths)
{
    if (!mIsOpenImageInfoPanel || !_imageInfoPanelController)
        return;
    // Shown without taking the keyboard: this runs whenever the main window
    // becomes active, which must keep it.
    if (QWidget* panel = _imageInfoPanelController->window(); panel != nullptr && !panel->isVisible())
    {
        // The attribute must be set before show(), which is when Qt decides about the activation.
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
        panel->show();
    }
    _imageInfoPanelController->setSelectedFilePath(paths);
}

void MainWindowController::infoPanelStateSaveToUserDefaults()
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetText(kDefault_IsOpenImageInfoPanel, mIsOpenImageInfoPanel ? u"open" : u"close");
    defaults.Synchronize();
}

void MainWindowController::setNeedsDisplayToThumbnailView()
{
    if (mThumbnailView != nullptr)
        mThumbnailView->setNeedsDisplay(true);
}

void MainWindowController::updateThumbnailView()
{
    if (mThumbnailView != nullptr)
        mThumbnailView->UpdateThumbnailView(false, true, false);
}

void MainWindowController::windowDidResize()
{
    if (mThumbnailView == nullptr)
        return;
    mThumbnailView->SetRelatedDispArg(true);
    mThumbnailView->setNeedsDisplay(true);
}

// --- Notification handlers ---

void MainWindowController::handleUpdatingControlsAfterMakingThumbnail(const FNotification&)
{
    // Sets the two rotate buttons when thumbnails have been made. Unlike handleSelectThumbnail it
    // reads no missing sizes and relies on those the items hold by now.
    if (mThumbnailView == nullptr)
        return;
    const ThumbnailView::ItemArray selected = mThumbnailView->selectedThumbnail();
    // An empty selection leaves the buttons as they are.
    if (selected.empty())
        return;
    bool enable = false;
    const ThumbnailView::ItemArrayPtr view = mThumbnailView->mViewArray();
    if (view && !view->empty())
        for (const ThumbnailView::Item& item : selected)
            if (item && isSafeSizeForAuto(*item))
            {
                // The first large enough picture settles the question, but rotation is still
                // refused while the grid is making thumbnails.
                enable = enableRotate();
                break;
            }
    if (mRotaLeftButton != nullptr)
        mRotaLeftButton->setEnabled(enable);
    if (mRotaRightButton != nullptr)
        mRotaRightButton->setEnabled(enable);
}

// The save button needs a raw picture on view and no save in progress. The sort posts this
// notification, so the button follows each change of filter or source that is sorted.
void MainWindowController::handleUpdateThumbnailView(const FNotification&)
{
    if (mSaveImageButton != nullptr)
        mSaveImageButton->setEnabled(mThumbnailView != nullptr && mThumbnailView->doesK7RExistOnView() && !_isImageSaving);
}

void MainWindowController::handleImageButtonDown(const FNotification& notification)
{
    const void* sender = notification.object.Sender();
    if (sender == nullptr || mThumbnailSizeSlider == nullptr)
        return;
    // These notifications move the size by 10, where a click through ChangeThumbnailSize moves it
    // by 1: from 105 the small button leads to 100, not 95. Other image buttons send the same
    // notification and are ignored.
    if (sender == static_cast<const void*>(mSmallTnButton))
        mThumbnailSizeSlider->setValue(mThumbnailSizeSlider->value() - 10);
    else if (sender == static_cast<const void*>(mLargeTnButton))
        mThumbnailSizeSlider->setValue(mThumbnailSizeSlider->value() + 10);
    else
        return;
    // The slider's own limits keep the value in range.
    ChangeThumbnailSize(mThumbnailSizeSlider);
}

void MainWindowController::handleFileRename(const FNotification&)
{
    refreshThumbnailView(this);
}

void MainWindowController::handleFolderDelete(const FNotification&)
{
    refreshThumbnailView(this);
}

// The flag, not just the button, records the save: handleUpdateThumbnailView reads it and keeps
// the button off when the grid changes in the meantime, and the menus read it too.
void MainWindowController::handleImageSavingWillStart(const FNotification&)
{
    _isImageSaving = true;
    if (mSaveImageButton != nullptr)
        mSaveImageButton->setEnabled(false);
}

void MainWindowController::handleFileCopiedFromDrive(const FNotification&)
{
    // Copies off a camera card shown as a folder (_isCameraDrive) would mark
    // the grid's pictures as transferred; no folder is ever taken for a
    // card, so copies change nothing.
}

// The grid is read again at the next turn of the loop, after whoever posted the notification has
// returned. The controller may be gone by then, hence the token.
void MainWindowController::handleDeleteInReviewSyncSameDir(const FNotification&)
{
    const std::weak_ptr<int> alive = _aliveToken;
    FMainQueue::Post([this, alive] {
        if (alive.lock())
            refreshThumbnailView(this);
    });
}

// --- The split between tree and grid ---

bool MainWindowController::canCollapseSubview(QWidget*) const
{
    return false;
}

// Shares a new width out between the panes. The tree gets the width asked for, as far as the
// grid's least width allows, and the grid gets the rest. If there is not even room for the grid's
// minimum, room is negative and the tree gets 0.
std::pair<int, int> MainWindowController::ResizedSplitWidths(int width, int handle, int left)
{
    const int room = width - handle - static_cast<int>(_mainWinRightFrameMin);
    const int tree = std::max(0, std::min(left, room));
    return {tree, std::max(0, width - handle - tree)};
}

// Keeps the tree at its width when the window is resized and lets the grid take the difference. It
// starts from the wanted width and not the present one: a tree of 300 squeezed to 250 by a narrow
// window is 300 again once there is room.
void MainWindowController::resizeSubviewsWithOldSize(QSplitter* splitView, int oldWidth, int oldLeft)
{
    if (splitView == nullptr || splitView != _mainWinSplitView || splitView->count() != 2)
        return;
    const int width = splitView->width();
    // A change of height alone does not touch the split.
    if (width == oldWidth)
        return;
    const auto [tree, grid] =
        ResizedSplitWidths(width, splitView->handleWidth(), _preferredTreeWidth > 0 ? _preferredTreeWidth : oldLeft);
    splitView->setSizes({tree, grid});
}
