// The controller of the main window (nib "MainWindow": the folder tree on the
// left, the thumbnail grid on the right, the camera status, the info bars and
// the buttons around them) and the application's delegate. There is one per
// process; every other window reaches it through MainWindowServices.
//
// It makes the program's SharedEngine (the main manager, on which folder
// properties, thumbnails and the writes of marks, turns, white balance and
// colour mode into raw files run, and the shared request slot through which
// the windows that develop images take turns) and keeps it for its life, and
// it owns the camera's image list. A review window records itself with
// setProcessingReviewWinCont before it stores its request in the slot.
//
// Operations of the folder tree, the grid, the camera status, the menus, the
// commands and the panels that later parts of the program provide are
// declared here with empty bodies (hooks); they are virtual so that the
// wiring of notifications and timers can be checked.
#pragma once

#include <QList>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FAlert.h"
#include "FApplicationDelegate.h"
#include "FMainQueue.h"
#include "FWindowController.h"
#include "FileSystemBrowserDelegate.h"
#include "FolderReader.h"
#include "MainMenuRules.h"
#include "MainWindowServices.h"
#include "SharedEngine.h"
#include "ReviewWindows.h"

class AboutWindowController;
class CameraConnectionInfoDataSource;
class CameraView;
class CheckNewVersionURL;
class FIHistogram;
class FIPSettings;
struct FColorFloat;
struct FNoiseSettings;
class SettingEntryList;
class SimpleProgressWindowController;
class FileSystemBrowserOutlineView;
class FIPManager;
class FPlatformFolderWatcher;
class FIPManagerRequest;
class FImageFileList;
struct FNotification;
class FUnicodeStr;
class ImageButton;
class ImageInfoPanelController;
class ImageSavingRoad;
class ImageSavingWindowController;
class ImportCameraWindowController;
class NSThumbnailItem;
class MonitorVerificationPanelController;
class OneRenamePanelController;
class ThumbPicture;
class QAbstractButton;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QObject;
class QPushButton;
class QSlider;
class QSplitter;
class RenamePanelController;
class ReviewWindowController;
class SlideShowWindowController;
class SimpleProgressWindowController;
class QDialog;
class ThumbnailView;
class TopInfoView;

class MainWindowController : public FWindowController,
                             public FileSystemBrowserDelegate,
                             public MainWindowServices,
                             public FApplicationDelegate
{
public:
    // Default main-window size, in points.
    static constexpr int kDefaultWindowWidth = 800;
    static constexpr int kDefaultWindowHeight = 622;
    // The cache limit while the main window exists.
    static constexpr unsigned kCacheLimit = 314572800;
    // Edge of the thumbnails asked of the manager at start.
    static constexpr int kFirstThumbnailReadSize = 160;
    // The side of the camera's thumbnails, in points of the grid.
    static constexpr int kCameraThumbnailSide = 300;
    static constexpr double kCameraCheckInterval = 1.5;
    // The least widths of the tree pane and the grid pane.
    static constexpr float _mainWinLeftFrameMin = 170.0f;
    static constexpr float _mainWinRightFrameMin = 473.0f;

    // Registers the (empty) registered defaults: a missing key reads as 0,
    // false, 0.0 or empty.
    static void initialize();

    MainWindowController();
    ~MainWindowController() override;

    static FImageFileList* _cameraImageList;

    // The program's main manager and request slot.
    SharedEngine& sharedEngine() const { return *_sharedEngine; }
    void setProcessingReviewWinCont(ReviewWindowController* controller) override
    {
        _processingReviewWinCont = controller;
    }
    ReviewWindowController* processingReviewWinCont() const { return _processingReviewWinCont; }

    ThumbnailView* get_mThumbnailView() const { return mThumbnailView; }
    // The owner of the review windows and their adjustment panel.
    ReviewWindows& reviewWindows() const { return *_reviewWindows; }
    // The main manager (null when there is none).
    FIPManager* mainManager() const { return _sharedEngine ? _sharedEngine->mainManager() : nullptr; }
    bool isTargetViewCamera() const override { return _isTargetViewCamera; }
    bool isImageSaving() const override { return _isImageSaving; }
    const std::string& thumbnailParentPath() const { return mThumbnailParentPath; }
    // The folder whose pictures the grid shows: the camera's picture folder
    // (as the paths of its items name it) while the grid shows the camera,
    // else the folder of the last folder scan.
    std::string gridFolderPath() const;
    void setIsAscending(bool ascending) override { mIsAscending = ascending; }
    bool isAscending() const { return mIsAscending; }
    int sortedBy() const { return _sortedBy; }
    int thumbnailReadSize() const { return _thumbnailReadSize; }
    // The read size in the pixels of the grid's screen: the size the
    // pictures of the grid's items are read at.
    int thumbnailReadPixels() const;
    bool isOpenImageInfoPanel() const { return mIsOpenImageInfoPanel; }
    bool isModalSaveingMain() const { return _isModalSaveingMain; }
    void setIsModalSaveingMain(bool saving) { _isModalSaveingMain = saving; }

    // Puts the main window one below the modal-panel level while a modal
    // save runs on it, else at the normal level; the same for each review
    // window by its own modal save.
    void adjustWindowLevel() override;

    // Application delegate. Launching ends with the folder chosen before
    // shown in the tree and the grid; at the first start, with none chosen,
    // that is the user's pictures folder, else the home folder
    // (chooseFirstFolder).
    void applicationDidFinishLaunching();
    void chooseFirstFolder();
    // Asked before the program ends by the user's Quit or the main window's
    // close: while a save (the batch or a review window's) or a camera import
    // runs, the user chooses between stopping it and quitting, and going on;
    // true to quit, the runs then stopped.
    bool applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    void applicationDidBecomeActive();
    void applicationDidUnhide();
    // Files opened from outside: only the first is used (see the source). A
    // file that cannot be opened (missing, in the trash, or left out of the
    // grid as unreadable) is named in an alert, shown at the next turn of
    // the main loop, and nothing opens.
    void application(void* sender, const std::vector<std::string>& openFiles) override;

    // Main window delegate.
    bool windowShouldClose(QWidget* window);
    void windowWillClose() override;
    QWidget* loadedWindow() override { return isWindowLoaded() ? window() : nullptr; }

    // The tree and grid widths restored from a stored tree width `stored`
    // in a split view `width` wide with a handle `handle` wide: the tree at
    // least 170, the grid at least 473 (the tree then gets the rest, never
    // less than 0). None when `stored` truncates to 0: the nib's layout stays.
    static std::optional<std::pair<int, int>> SplitWidths(int width, int handle, double stored);

    // The widths of the tree pane and the grid pane.
    int splitLeftWidth() const;
    int splitRightWidth() const;

    // Outlets, connected by the nib (mFolderTreePane is the tree,
    // mThumbnailPane the grid's scroll area, mCameraPane the camera table).
    QWidget* mWindow = nullptr;
    FileSystemBrowserOutlineView* mFilesystemBrowserOutlineView = nullptr;
    ThumbnailView* mThumbnailView = nullptr;
    CameraView* _cameraView = nullptr;
    TopInfoView* _topInfoView_forCamera = nullptr;
    TopInfoView* _topInfoView_forFolder = nullptr;
    QWidget* mFolderTreePane = nullptr;
    QWidget* mThumbnailPane = nullptr;
    QWidget* mCameraPane = nullptr;
    QWidget* mInfoBarPane = nullptr;
    QLabel* _cameraText = nullptr;
    QPushButton* _importButton = nullptr;
    QPushButton* mSaveImageButton = nullptr;
    QPushButton* mInfoButton = nullptr;
    QPushButton* mRotaLeftButton = nullptr;
    QPushButton* mRotaRightButton = nullptr;
    QPushButton* mMarkButton = nullptr;
    QPushButton* mLockButton = nullptr;
    QPushButton* mTrashButton = nullptr;
    QPushButton* mSlideShowButton = nullptr;
    ImageButton* mSmallTnButton = nullptr;
    ImageButton* mLargeTnButton = nullptr;
    ImageButton* mDetailedTnButton = nullptr;
    QSlider* mThumbnailSizeSlider = nullptr;
    QLabel* mDisplayText = nullptr;
    QLabel* mSelectedThumbCount = nullptr;
    QLabel* mSelectedThumbInfo = nullptr;
    QLabel* mFolderText = nullptr;
    QSplitter* _mainWinSplitView = nullptr;
    // The automatic-launch sheet and its controls; the menus of the main
    // window and of the review window while they are out of the menu bar.
    // Null until the sheet and the menu bar are built.
    QWidget* _setAutoLaunchSheet = nullptr;
    QPushButton* _activeAutoLaunchBt = nullptr;
    QAbstractButton* _activeAutoLaunchCheckBox = nullptr;
    QMenu* _mainFileMenu = nullptr;
    QMenu* _mainEditMenu = nullptr;
    QMenu* _mainCameraMenu = nullptr;
    QMenu* _mainViewMenu = nullptr;
    QMenu* _mainToolMenu = nullptr;
    QMenu* _reviewFileMenu = nullptr;
    QMenu* _reviewEditMenu = nullptr;
    QMenu* _reviewViewMenu = nullptr;
    QMenu* _reviewAdjustMenu = nullptr;

    // Automatic launch of the helper program (start-up step 11): the stored
    // state applied to the preference file, the login item and the helper.
    virtual void applyAutomaticLaunchPreference();
    // The helper, by the file it runs from our install tree (HelperControl).
    bool isExistsHelperProcess();
    void killAllHelper();
    void launchHelper();
    // The automatic-launch sheet: setAutoLaunch opens it over the main window
    // with the box showing the stored state; its confirming button sends
    // endAutoLaunch, which applies the box's state and ends the sheet;
    // didEndSetAutoLaunch takes it off the screen (after any ending).
    void setAutoLaunch(void* sender);
    void endAutoLaunch(void* sender);
    void didEndSetAutoLaunch(int returnCode, void* contextInfo);
    // The new-version check: made in awakeFromNib, started after launching.
    virtual void makeNewVersionCheck();
    virtual void checkNewVersion();
    CheckNewVersionURL* newVersionCheck() const { return mCheckNewVersionURLCont.get(); }

    // --- Hooks: operations of later parts, empty until they are built. ---
    // At start the main window's menus are the active set; the review
    // windows carry bars of their own.
    virtual void removeReviewMenus();
    // Commands and windows.
    virtual void setMark_fromSlideShow(const FNotification& notification);
    // A batch save ended: the save button is free again, and the grid is
    // rebuilt (keeping its selection) when the files went into the folder
    // it shows.
    virtual void imageSaveingComplete(const FNotification& notification);
    // A review window is closing: the panel goes with the last one, and
    // the closing window is let go once the notification is through.
    virtual void handleCloseReviewWindow(const FNotification& notification);
    // Opens the grid's current item in a new review window.
    virtual void openFileInNewWindow();
    // Opens the grid's current item in a review window (a double click):
    // the front review window shows it, or a new one when there is none.
    virtual void openFile(void* sender);
    // Rotation of the selected files through the main manager and remaking
    // one grid thumbnail from its file (MainWindowControllerBatch.cpp).
    // Turns the selected files large enough for automatic processing by 90
    // degrees, clockwise for `direction` 1, else counter-clockwise: raw files
    // by a settings write, JPEG and TIFF files on disk; then remakes their
    // thumbnails. Nothing without a main manager or while the grid makes
    // thumbnails. Returns false.
    virtual bool rotateImageByIPManager(int direction);
    // Remakes the thumbnail of the grid's first selected item from its file
    // and redraws the grid.
    virtual void updateK7RThumbnailImage();
    // Remakes the thumbnail of the grid item of `path` (none: nothing).
    void updateThumbnailIamgeOfInvisibleArray(const std::string& path) override;
    // Ask for a colour mode (a white-balance preset) and write it into the
    // selected raw files, with a progress window that can cancel between
    // files. Locked files are unlocked for the write and locked again.
    void setColorModeToImages(void* sender);
    void setWhiteBalanceToImages(void* sender);
    // The progress window of the batch write running now (null otherwise).
    SimpleProgressWindowController* batchProgressWindowController() const { return _batchProgressWindow; }
    // The adjustment panel's named settings (made with the panel).
    virtual SettingEntryList* retrieveSettingList();
    // Notification handlers.
    // The selection summary under the grid and the command buttons.
    virtual void handleSelectThumbnail(const FNotification&);
    // The save button follows the raw files in view and the batch save.
    virtual void handleUpdateThumbnailView(const FNotification&);
    // The size buttons step the thumbnail size by 10.
    virtual void handleImageButtonDown(const FNotification& notification);
    // A file renamed or a folder deleted: the source shown is read again.
    virtual void handleFileRename(const FNotification&);
    virtual void handleFolderDelete(const FNotification&);
    virtual void handleCameraListUpdated(const FNotification& notification);
    virtual void handleImageSavingWillStart(const FNotification&);
    // Acts only on a camera card shown as a folder, which nothing sets up:
    // it changes nothing.
    virtual void handleFileCopiedFromDrive(const FNotification&);
    // Posted from any thread: the grid is rebuilt later, on the main queue.
    virtual void handleDeleteInReviewSyncSameDir(const FNotification&);
    virtual void handleWorkspaceNotification(const FNotification& notification);
    // The panel's window closes: the panel no longer counts as open.
    virtual void imageInfoPanelWillClose(const FNotification&);
    virtual void clickActionForCameraView(const FNotification& notification);
    // The rotate buttons follow the selection's sizes once thumbnails end.
    virtual void handleUpdatingControlsAfterMakingThumbnail(const FNotification&);
    // The image information panel: made (with its window) when the main
    // window awakes, shown with the grid's selection.
    virtual void loadImageInfoPanel();
    virtual void showImageInfoPanel();
    ImageInfoPanelController* imageInfoPanelController() const { return _imageInfoPanelController.get(); }
    // When the panel is open: shows it with the grid's selection, or with
    // `paths`.
    virtual void refreshImageInfoPanel();
    void refreshImageInfoPanel(const std::vector<std::string>& paths) override;
    // Folder and camera contents of the grid (the folder's in
    // MainWindowControllerFolder.cpp).
    // Shows the folder again (from the camera too).
    void UpdateFolderContents() override;
    // Shows the folder stored as "CurrentDir" in the grid: one item per
    // picture file. The folder is read off the main thread (FolderReader):
    // the grid shows a cell for each file as soon as the folder is listed and
    // fills in each file's facts as they are read; files that cannot be read
    // leave the grid then. The folder the grid shows already is listed again
    // and kept in step: its items, selection and scroll position stay, new
    // and changed files are read, files that went leave. While the grid
    // shows a folder, the folder is watched, and what another program does
    // in it shows within a second (a folder that goes takes the grid to its
    // nearest existing parent, said in the status line).
    void MakeSelectFolderImageArray() override;
    void MakeSelectFolderImageArrayDelayed();
    // True from the start of a folder read until the facts of every file
    // are in.
    bool isReadingFolder() const;
    // Runs `then` once the folder read in progress has ended (at once when
    // none is).
    void whenFolderRead(std::function<void()> then);
    // The folders watched for the grid.
    std::vector<std::string> watchedFolders() const;
    // The tree's chosen folder went away: the grid goes to the nearest
    // existing folder above it, said in the status line (the camera, when
    // it is shown, stays).
    void chosenFolderWentAway(const std::string& path) override;
    // Benchmarks: the shown folder is not watched while this is off (it is
    // on by default).
    static void SetWatchingFoldersForTesting(bool on);
    // Rebuilds the grid from what it shows: the camera or the folder.
    void refreshThumbnailView(void* sender) override;
    // Rebuilds the grid from the attached camera's images; nothing without
    // a camera.
    virtual void getCameraImageList();
    // The mark, lock and transferred flags of one camera (or disk) item.
    void getFileMarkAndLock(const FUnicodeStr& url, NSThumbnailItem& ThumbItem);
    // Hands the sort flags to the grid (the sort itself comes later).
    virtual void DoSort(bool scrollToTop, bool IsNeedThumbnailMake, bool IsNeedThumbnailDraw);
    // The slide-show button: enabled when the grid holds items and shows some.
    virtual void setButtonDisableWhenNoneThumb();
    // Copies the grid's kind, mode, sort order and selection into the
    // camera's image list (after reading every entry's properties).
    virtual void applyThumbnailViewStateToCameraImageList();
    // Draws `bar` in colour or grey (no bar: nothing).
    virtual void setEnabledColor(TopInfoView* bar, bool enabled);
    // Tests: the attached camera ("camera://" + its name) and whether the
    // grid shows it, as the camera status keeps them.
    void setCameraForTesting(bool connected, const std::u16string& cameraURL, bool targetViewCamera);
    // Importing camera pictures dropped on the folder tree.
    // Only with a camera shown in the grid: the import window copies the
    // grid's selected camera images into `folder` (`urls` is not read).
    void copyFromCamera(const std::vector<std::string>& urls, const std::string& folder) override;
    // Size, sort and filter of the grid.
    // Sorts the grid's shown items by the sort key and direction (stable:
    // equal keys keep their order), keeping the selection on its items, and
    // posts "ThumbnailViewArrayUpdated"; nothing when nothing is shown.
    virtual void sortUsingDescriptorsThumbnailArray();
    // The text naming the grid's view kind and mode.
    virtual void setModeKindText();
    // A size step (small or large button), the detailed layout (its
    // button), or the slider's own size (the slider).
    virtual void ChangeThumbnailSize(void* sender);
    // The size the grid's bitmaps are read at: adapted to the thumbnail
    // size (true when it grew and the bitmaps were dropped), cleared, and
    // one item's bitmap made at it.
    virtual bool setThumbnailReadSize();
    virtual void clearThumbnailReadSize();
    virtual void MakeThumbnailImageRep(NSThumbnailItem& item);
    void setThumbnailReadSizeForTesting(int size) { _thumbnailReadSize = size; }
    // The size controls' actions.
    void doThumbnailSize(void* sender) { ChangeThumbnailSize(sender); }
    void setThumbnailSizeMin(void* sender);
    void setThumbnailSizeMid(void* sender);
    void setThumbnailSizeMax(void* sender);
    void setThumbnailWithInfo(void* sender);
    // View kinds (a toggle against all kinds) and view modes.
    void showK7ROnly(void* sender);
    void showJPEGOnly(void* sender);
    void showTIFFOnly(void* sender);
    void showAll(void* sender);
    void showMarkedImages(void* sender);
    void showUnmarkedImages(void* sender);
    void showLockedImages(void* sender);
    void showUnlockedImages(void* sender);
    // Sorting: the direction flips; the sort key comes from the menu item's
    // tag (its integer property "tag": 172 name, 173 file type, 174 file
    // size, 175 capture date; any other sender keeps the key and re-sorts).
    void reverseOrder(void* sender);
    void sortThumbnail(QObject* sender);
    static constexpr int kSortMenuTagByName = 172;
    // Selection commands.
    void selectAll(void* sender);
    void selectMarkedImages(void* sender);
    void selectLockedImages(void* sender);
    void reverseSelection(void* sender);
    void clearSelection(void* sender);
    // Rules of the commands on the selection: an item large enough for
    // automatic processing and turning (width above 99, height at least
    // 100); turning allowed (not while the grid makes thumbnails); a raw
    // file among the selected items (a name ending ".K7R" in any case); a
    // selection that is not empty and wholly locked.
    bool isSafeSizeForAuto(const NSThumbnailItem& item) const;
    // The grid's workers read the pixel size of raw files only: the size of
    // a picture on disk that is still unknown (0 by 0) is read from its file
    // on the main manager, so that the size rule sees JPEG and TIFF files.
    // Nothing while the main manager is busy or for camera files.
    void readImageSizeIfUnknown(NSThumbnailItem& item);
    virtual bool enableRotate();
    bool isExistsBrenikFileInSelectedThumb();
    bool isAllThumbLocked();
    // Camera status (MainWindowControllerCamera.cpp).
    // The 1.5 s check: notices a camera coming and going, feeds the table
    // and switches the grid.
    virtual void checkCamera();
    // Registers the "camera" storage class unless one is registered.
    virtual void registerCameraStorageClass();
    // Gives the table its data source, cell and delegate.
    virtual void setUpCameraView();
    virtual void setEnabledColorOfCameraInfoBar(bool enabled);
    // True while a camera is attached; keeps the flag and the camera's URL.
    bool checkCameraConnection();
    // The battery value for the table: 0 unknown, 225 external power.
    int checkBattery();
    // The card's nominal size in MB (0 without a card); keeps the card state.
    unsigned checkCFCard();
    // The nominal size in MB of a card of `kilobytes` KiB.
    static unsigned determineCFCardSize(unsigned kilobytes);
    // The battery value of a status word read from the camera.
    static int BatteryValueOfWord(std::uint32_t word);
    // The camera table's delegate: only row 1 with a camera and a card.
    bool tableViewShouldSelectRow(CameraView* table, int row);
    // Import: the folder panel with the import options, then the import.
    void importCameraImage(void* sender);
    void importImageDidEnd(QWidget* panel, int returnCode, void* contextInfo);
    // Delete all unlocked camera images, after a confirming sheet.
    void deleteAllFilesInCamera(void* sender);
    void deleteAllFilesSheetDidEnd(void* sheet, int returnCode, void* contextInfo);
    // The camera's clock, after a confirming sheet.
    void setCameraTime(void* sender);
    void setTimeSheetDidEnd(void* sheet, int returnCode, void* contextInfo);
    void setCameraTime();
    // The camera state as the checks keep it.
    bool isCameraConnected() const { return _isCameraConnected; }
    const std::u16string& cameraURL() const { return _sCameraURL; }
    bool isCFCardPresent() const { return _isCFCardPresent; }
    unsigned cfStorageFree() const { return _cfStorageFree; }
    unsigned cfCapacityMB() const { return _cfCapacityMB; }
    CameraConnectionInfoDataSource* cameraDataSource() const { return _cameraDataSource; }
    ImportCameraWindowController* importCameraWinController() const { return _importCameraWinController.get(); }
    // Tests: how the connection check waits between its tries (a real sleep
    // by default); returns the one it replaces.
    static std::function<void(double)> SetCameraRetrySleepForTesting(std::function<void(double)> sleep);
    // Commands on the selected images (MainWindowControllerCommands.cpp).
    // Turn the selected images by 90 degrees (left counter-clockwise, right
    // clockwise); the information panel and every other review window that
    // shows one of them follow. Nothing while the grid makes thumbnails.
    virtual void rotateLeft(QObject* sender);
    virtual void rotateRight(QObject* sender);
    // A review window turned its picture and selected its file in the grid:
    // a JPEG or TIFF file is turned, a raw file's grid thumbnail remade
    // (the review window wrote its turn). Nothing without a selection.
    void rotateLeftByReviewWindow() override;
    void rotateRightByReviewWindow() override;
    // Lock or unlock the selected images: a menu item titled "Lock" locks,
    // the lock button unlocks a wholly locked selection and locks any other,
    // any other sender unlocks. The items' flags follow the files.
    virtual void setLock(QObject* sender);
    // Mark or unmark the selected raw images, by the same rule ("Mark", the
    // mark button against the selected raw files' marks).
    virtual void setMark(QObject* sender);
    // Asks (a sheet), then moves the selected unlocked files to the Trash and
    // deletes selected camera images through the camera's list.
    virtual void moveToTrash(QObject* sender);
    // The question moveToTrash asks (its window not set): the text tells
    // whether some selected pictures are locked and stay.
    static FAlert::Request TrashQuestion(bool someLocked);
    void trashalertDidEnd(void* alert, int returnCode, void* contextInfo);
    // The grid and the tree.
    virtual void stopThumbnailThreads();
    // The grid's selected paths, and its selection made of the shown items
    // with these paths (false when none of them is shown, or there is no
    // grid), which the window then follows as after a click
    // (announceSelection).
    std::vector<std::string> selectedFiles() override;
    bool rebuildSelIndexesFromPaths(const std::vector<std::string>& paths) override;
    virtual void initSelect();

    // --- Save, export, slide show and print (MainWindowControllerOutput.cpp) ---
    // The batch save: a folder sheet with the save options below it, filled
    // from the user defaults; on OK the options are stored and the saving
    // window gets the chosen pictures. Nothing while a sheet is open.
    void saveImage(void* sender);
    void saveImageDidEnd(QWidget* panel, int returnCode, void* contextInfo);
    // The export of the JPEG image each raw file carries into a folder
    // chosen on a sheet; an output that exists is replaced only when the
    // user says so, and it is kept aside until the new one is complete.
    void jpegExport(void* sender);
    void jpegExportDidEnd(QWidget* panel, int returnCode, void* contextInfo);
    // The slide show over the grid's shown pictures, in their order.
    void openSlideShowPanel(void* sender);
    // The print dialog over the grid's pictures, run modal.
    void print(void* sender);
    // The paths of an output group: 0 every raw file shown, 1 the marked
    // pictures shown, 2 the selected raw files.
    std::vector<std::string> outputGroupPaths(int group) const;
    // The name a save suggests: "_1" before the extension ("IMG_1.K7R" gives
    // "IMG_1_1.K7R").
    static std::u16string SuggestedSaveName(const std::u16string& fileName);
    // The export's output name: the extension replaced by "jpg".
    static std::string ExportOutputName(const std::string& fileName);
    ImageSavingWindowController* imageSavingWinController() const;
    SlideShowWindowController* slideShowWindowController() const;
    // The export's progress window while an export runs, else null.
    SimpleProgressWindowController* exportProgressWindowController() const;

    // --- Menus ---
    // The window's own menu bar (File, Edit, Camera, View, Tool).
    QMenuBar* _mainMenuBar = nullptr;
    void observeEditTargets();
    // A review window became key: its menus are the active set. Menu bars
    // are per window here, so no bar gains or loses a menu; the fields
    // record the main window's menus while the review set is active.
    void changeMenuForReviewWindow() override;
    // The main window became key: its menus are the active set again, the
    // information panel shows the grid's selection, and an adjustment panel
    // left open is hidden until the next review window (its opened flag
    // stays set).
    virtual void windowDidBecomeKey();
    bool isReviewMenuSetActive() const { return _reviewMenuSetActive; }
    // Enables, checks and retitles `item` by its tag; returns whether it is
    // enabled. The grid is read once per call: validate several items with
    // validateMenuItems.
    bool validateMenuItem(QAction* item);
    void validateMenuItems(const QList<QAction*>& items);
    // Every item of the bar, after the selection, the view list, the camera
    // or the batch-save state changed.
    void validateAllMenuItems();
    // Undo, Redo, Cut, Copy or Paste ("undo:" ... "paste:") on the focused
    // text field or the folder tree (EditResponder).
    void performEditAction(std::string_view action);
    // What the rules read of the grid and the controller, once.
    MainMenuRules::State menuState();
    // The selection predicates of the commands.
    static bool isBrenikFile(const char* path) { return MainMenuRules::isBrenikFile(path); }
    static bool isBrenikFile(std::string_view path) { return MainMenuRules::isBrenikFile(path); }
    bool isAllK7RThumbMarked();
    bool isExistsLockedFileInSelectedThumb();
    bool isSelectedAndUnLockedPath(std::string_view path);

    // --- Small windows and documents opened from the menus ---
    // A new preferences window each time, run modal.
    void showPreferencesPanel(void* sender);
    // The web pages named by the texts "TORVAWorldWideNetworkURL" and
    // "AboutK7R_URL".
    void openWorldWideNetwork(void* sender);
    void openAboutK7R(void* sender);
    // The about window (made once) with "v" and the version.
    void openAboutWindow(void* sender);
    void openMonitorVerificationPanel(void* sender);
    // The rename panels (made once) over the selected files, run modal.
    void doShowRenamePanel(void* sender);
    void doShowOneRenamePanel(void* sender);
    // The manual ("Manual.pdf" of the resources) in the desktop's viewer;
    // an alert when it is missing or cannot be opened.
    void showHelp(void* sender);
    AboutWindowController* aboutWindowController() const { return _aboutWindowController.get(); }
    MonitorVerificationPanelController* monitorVerificationPanelController() const
    {
        return _monitorVerificationPanelController.get();
    }
    RenamePanelController* renamePanelController() const { return mRenamePanelController.get(); }
    OneRenamePanelController* oneRenamePanelController() const { return mOneRenamePanelController.get(); }

    // --- The image information panel ---
    // Toggles the panel for the grid's selection, or for a review window's
    // files, and stores whether it is open.
    void openImageInfoPanel(void* sender);
    void openImageInfoPanelFromReviewWindow(const std::vector<std::string>& paths) override;
    // Stores "IsOpenImageInfoPanel" ("open" or "close").
    void infoPanelStateSaveToUserDefaults();
    // The grid redrawn, or its thumbnails made again (review windows).
    void setNeedsDisplayToThumbnailView() override;
    void updateThumbnailView() override;
    // The window was resized: the grid lays out its cells again.
    virtual void windowDidResize();

    // --- Review windows (MainWindowControllerReview.cpp) ---
    // The list of grid items a review window steps through.
    using ThumbnailItemArray = std::shared_ptr<const std::vector<std::shared_ptr<NSThumbnailItem>>>;
    ThumbnailItemArray thumbnailViewArray() const override;

    // --- The split between tree and grid ---
    // No pane collapses; the divider keeps the tree 170 and the grid 473
    // points wide at least.
    bool canCollapseSubview(QWidget* subview) const;
    float constrainMinCoordinate(float proposedMin) const { return proposedMin + _mainWinLeftFrameMin; }
    float constrainMaxCoordinate(float proposedMax) const { return proposedMax - _mainWinRightFrameMin; }
    // The split view became `width` wide: the tree keeps its width `left`
    // as long as the grid can stay 473 wide, so only the grid grows when
    // the window widens. Returns the tree's and the grid's new widths.
    static std::pair<int, int> ResizedSplitWidths(int width, int handle, int left);
    // Lays out the split view's panes by that rule after a change of width
    // (an unchanged width lays them out as usual). The tree's width is the
    // one the user set by the divider (or the one restored, or fitted to
    // its names at the first start) when there is one: a window narrowed and
    // widened again gives the tree its width back.
    void resizeSubviewsWithOldSize(QSplitter* splitView, int oldWidth, int oldLeft);
    // The user moved the divider: the tree's width is remembered, and kept.
    void splitViewDividerMoved();
    // The tree pane's width at the first start (no width stored): wide
    // enough for `needed`, the tree's shown names, but no narrower than the
    // nib's `nib` and no wider than half the split view `width` wide, which
    // leaves the grid its least width.
    static int FittedTreeWidth(int width, int handle, int nib, int needed);

protected:
    // A selection made by the program: the items' flags and the current
    // item follow it, and "SelectThumbnail" tells the window (summary,
    // information panel, buttons, menus).
    void announceSelection();
    QWidget* loadNib() override;
    // A new grid item; throws std::bad_alloc when there is no memory.
    virtual std::shared_ptr<NSThumbnailItem> makeThumbnailItem();
    // The alert of an item that could not be made.
    void showMemoryAlert();
    // A new grid item, or nullptr after the memory alert when none can be made.
    std::shared_ptr<NSThumbnailItem> makeThumbnailItemOrAlert();
    void awakeFromNib() override;

private:
    class WindowWatcher;
    void registerObservers();
    // The view kind and mode changes, and what follows each: the display
    // text, the grid sorted and redrawn, the selection back by path.
    void toggleViewKind(int kind);
    void setViewModeOfGrid(int mode);
    void afterViewFilterChange(bool scrollToTop, const std::vector<std::string>& paths);
    // The display text of a kind and mode ("" outside the table).
    void writeDisplayText(int kind, int mode);
    // After a selection command: the panel follows, the selection is told.
    void selectionCommandDone();
    void restoreSplitView();
    // At the first start, widens the tree pane for the names it shows.
    void fitTreePaneToNames();
    // The batch writes of a colour mode or white-balance label
    // (MainWindowControllerBatch.cpp): `whiteBalance` picks the dialog, the
    // key and the log texts.
    void setSettingLabelToImages(bool whiteBalance);
    // Remakes `item`'s thumbnail from its file on `request` (the item's URL
    // set); true when the item got a new bitmap. The new picture is also its
    // small picture (the large one is made again by the grid's workers), so
    // the cell shows the file as it now is at every size.
    bool remakeThumbnail(NSThumbnailItem& item, FIPManagerRequest& request);
    // The pictures of the grid's bitmaps, upright whichever road makes them:
    // a raw file's from the preview in the request's result (the manager
    // turns it by the file's rotation), a JPEG or TIFF file's from the file
    // itself, at most `size` pixels on its long side and turned by its
    // orientation. Null when there is none.
    static std::shared_ptr<const ThumbPicture> resultPicture(const FIPManagerRequest& request);
    static std::shared_ptr<const ThumbPicture> uprightFilePicture(const NSThumbnailItem& item, int size);
    // Commands: a turn by the main window or a review window, and the
    // shown source rebuilt after a lock or mark changed what a filter shows.
    void rotateSelected(int direction, QObject* sender);
    void rotateByReviewWindow(int direction);
    void rebuildAfterStatusChange();
    // The owner of the review windows, told what it asks of this window.
    std::unique_ptr<ReviewWindows> makeReviewWindows();
    // The review window's folder: "CurrentDir", or empty with the camera shown.
    std::string reviewDirPath() const;
    // The grid's view list and current index; false when there is nothing
    // to open.
    bool currentGridItem(ThumbnailItemArray& items, int& index) const;
    std::unique_ptr<SharedEngine> _sharedEngine;
    std::unique_ptr<ReviewWindows> _reviewWindows;
    std::shared_ptr<ImageInfoPanelController> _imageInfoPanelController;
    std::unique_ptr<MonitorVerificationPanelController> _monitorVerificationPanelController;
    std::unique_ptr<AboutWindowController> _aboutWindowController;
    std::unique_ptr<SlideShowWindowController> _slideShowWindowController;
    std::shared_ptr<RenamePanelController> mRenamePanelController;
    std::shared_ptr<OneRenamePanelController> mOneRenamePanelController;
    std::string mThumbnailParentPath;
    bool mIsAscending = true;
    int _sortedBy = 0;
    // The tree's width the user set, restored or fitted; 0: none yet.
    int _preferredTreeWidth = 0;
    bool mIsOpenImageInfoPanel = false;
    bool _isCameraConnected = false;
    std::u16string _sCameraURL;
    bool _isCFCardPresent = false;
    unsigned _cfStorageFree = 0;
    unsigned _cfCapacityMB = 0;
    bool _isTargetViewCamera = false;
    bool _isCameraDrive = false;
    bool _needDeleteAfterImport = false;
    int _importKindTag = 0;
    std::string _importDestDirPath;
    std::unique_ptr<ImportCameraWindowController> _importCameraWinController;
    std::unique_ptr<ImageSavingWindowController> _imageSavingWinController;
    // The saving roads with a run in progress: the batch save's and the
    // review windows'.
    std::vector<ImageSavingRoad*> runningSaves() const;
    // A folder handed over from outside (or a handed-over file's folder)
    // shown in the tree and the grid.
    void showHandedOverFolder(const std::string& folder);
    void reportUnopenedFile(const std::string& path);
    // The export's progress window, only while an export runs (not owned).
    SimpleProgressWindowController* _exportProgressWindow = nullptr;
    // Runs a save or export panel as a sheet on the main window.
    void runOutputSheet(QDialog* panel, std::function<void(int)> didEnd);
    bool _isImageSaving = false;
    int _thumbnailReadSize = 0;
    std::shared_ptr<CheckNewVersionURL> mCheckNewVersionURLCont;
    ReviewWindowController* _processingReviewWinCont = nullptr;
    bool _isModalSaveingMain = false;
    FMainQueue::TimerId _cameraCheckTimer = 0;
    // The camera table's data source (a child of the table), the one-shot
    // return to the folder, and what callbacks check before they run on a
    // controller that may have gone.
    CameraConnectionInfoDataSource* _cameraDataSource = nullptr;
    FMainQueue::TimerId _folderReturnTimer = 0;
    std::shared_ptr<bool> _cameraAlive = std::make_shared<bool>(true);
    std::unique_ptr<WindowWatcher> _windowWatcher;
    bool _reviewMenuSetActive = false;
    SimpleProgressWindowController* _batchProgressWindow = nullptr;
    // Expires with the controller: work it queued finds it gone.
    std::shared_ptr<int> _aliveToken = std::make_shared<int>(0);

    // --- The folder the grid shows (MainWindowControllerFolder.cpp) ---
    struct FolderItem
    {
        std::shared_ptr<NSThumbnailItem> item;
        FolderReader::Stamp stamp;
        bool factsIn = false;
    };
    struct UnreadableFile
    {
        std::u16string name;
        FolderReader::Stamp stamp;
    };
    void folderListed(FolderReader::Listing& listing);
    void folderFactsCame(std::vector<FolderReader::Facts>& facts);
    void folderReadEnded();
    // A new array of the folder's items in the grid, the selection kept by
    // path; scrolled to the top for a folder newly shown.
    void showFolderItems(std::vector<std::shared_ptr<NSThumbnailItem>> items, bool scrollToTop);
    // The header over the grid: the count and size of what the grid shows,
    // so that a filter's hidden items are left out (the folder's unreadable
    // files are still counted); the camera's header in the camera's form.
    void writeGridSummary();
    void watchShownFolder(const std::string& folder);
    void shownFolderChanged(const std::vector<std::string>& changed, const std::vector<std::string>& gone);
    void shownFolderWentAway(const std::string& folder);
    // True while the grid holds the items of the folder read last (not the
    // camera's, not a cleared grid).
    bool gridHoldsShownFolder() const;
    std::unique_ptr<FolderReader> m_folderReader;
    std::unique_ptr<FPlatformFolderWatcher> m_folderWatcher;
    // The folder whose items the grid holds, and the folder read last.
    std::string m_shownFolder;
    std::string m_readFolder;
    std::unordered_map<std::string, FolderItem> m_folderItems;
    std::map<std::string, UnreadableFile> m_unreadableFiles;
    std::vector<std::function<void()>> m_afterFolderRead;
    // Said in the status line while nothing is selected: the folder shown
    // before went away.
    std::u16string m_folderNotice;
};
