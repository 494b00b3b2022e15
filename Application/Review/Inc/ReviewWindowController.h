// The review window of one image (nib "ReviewWindow"): one picture of the
// main window's grid list at a time, in an image view with rulers, loupe and
// clipping warnings, with the adjust-mode switch, the badges and the command
// buttons around it.
//
// This class holds the engine side every part of the window relies on:
// - One private manager (`_ipMgr`) and the shared pool for the loupe
//   (`_ipMgrLoupe`), both through ReviewManagerFactory; the private manager
//   is destroyed when the window closes and replaced after failed requests.
// - Four request records (opening preview, opening development, live
//   update, loupe), the five settings sets and the five noise sets.
// - The shown file's engine URL (whole, however long), its kind by
//   extension, the error sheet of a failed request, and the lock and mark
//   badges that follow "ImageStatusIsUpdated".
// - The program's shared request slot, reached through its SharedEngine:
//   before submitting a development a window waits while the slot holds
//   another caller's working record; a window that goes away clears the slot
//   when it holds one of its own records.
//
// Windows are made through Make(), whose factory tests replace. Their owner
// (ReviewWindows) keeps the controllers it makes: a closing window posts
// "AReviewWindowWillClose" with itself as object and is destroyed by its
// owner afterwards; it never deletes itself.
//
// Operations of the opening, developing, live update, adjustment, writes,
// navigation, commands and menus are declared here and filled by the parts
// of the window that build them; until then they do nothing and answer
// false or null. Main thread only.
#pragma once

#include <QImage>
#include <QMetaObject>

#include <any>
#include <array>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FFilterImage.h"
#include "FGeometryF.h"
#include "FModeTimer.h"
#include "FNoiseSettings.h"
#include "FPropList.h"
#include "FWindowController.h"
#include "JTFilterChain.h"
#include "ReviewImageViewDelegate.h"
#include "ReviewMenuRules.h"

namespace FPixelProc2
{
class FThreadedPixCrew;
}
class FIPManager;
class FIPManagerRequest;
class FIPMImage;
class FIPSettings;
class FImageView;
struct FNotification;
class FPixmap;
class FPixmap_Display;
class ImageLoadIndicator;
class ImageSavingWindowController;
class MainWindowServices;
class ModeChanger;
class NSThumbnailItem;
class QComboBox;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QWidget;
class RequestChangeObserver;
class ReviewImageSaveOptionViewOwner;
class ReviewImageView;
class ReviewVirticalRulerView;
class ReviewWindowServices;
class SharedEngine;
class RulerScrollArea;
class TextWithArrows;

class ReviewWindowController : public FWindowController, public ReviewImageViewDelegate
{
public:
    // The list of grid items the window steps through (the main window's
    // view list when it opened the window).
    using ThumbnailArray = std::shared_ptr<const std::vector<std::shared_ptr<NSThumbnailItem>>>;
    using Factory = std::function<std::unique_ptr<ReviewWindowController>()>;

    // Warning colours: shadow (100, 130, 255), highlight (220, 0, 0).
    static constexpr FUiColor kShadowColor{100, 130, 255, 255};
    static constexpr FUiColor kHighlightColor{220, 0, 0, 255};
    // A shown image narrower or lower than this is not adjusted
    // automatically, turned, zoomed or looked at through the loupe.
    static constexpr int kSafeSizeForAuto = 100;
    // The longest a window that waits for the shared slot, or for its
    // manager before a gray-point pick, goes without trying again: a change
    // of the slot or of any request wakes it sooner.
    static constexpr double kOpeningSlotRetrySeconds = 0.01;
    static constexpr double kUpdateSlotRetrySeconds = 0.01;
    static constexpr double kGrayPointRetrySeconds = 0.01;

    // A new review window from the process-wide factory; the default one
    // makes this class with its nib (built on first use of window()).
    static std::unique_ptr<ReviewWindowController> Make();
    // Installs `factory` (empty: the default) and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    ReviewWindowController();
    // Clears the shared slot when it holds one of the window's records and
    // frees the records, settings, warning copies and images.
    ~ReviewWindowController() override;

    // --- What the main window tells it ---
    virtual void setMainWindowController(MainWindowServices* controller);
    MainWindowServices* mainWindowController() const { return _mainWindowController; }
    // The owner of the review windows, through which the window reaches the
    // adjustment panel and the other review windows.
    void setReviewWindows(ReviewWindowServices* reviewWindows) { _reviewWindows = reviewWindows; }
    ReviewWindowServices* reviewWindows() const { return _reviewWindows; }
    // The program's main manager and request slot.
    void setSharedEngine(SharedEngine* engine) { _sharedEngine = engine; }
    SharedEngine* sharedEngine() const { return _sharedEngine; }
    virtual void setThumbnailArray(ThumbnailArray items);
    const ThumbnailArray& thumbnailArray() const { return _thumbnailArray; }
    // Shows item `index` of the list.
    virtual void setCurrentIndex(int index);
    int currentIndex() const { return _curIndex; }
    // The folder the list belongs to, or empty while the main window shows
    // the camera.
    virtual void setDirPath(const std::string& path);
    const std::string& dirPath() const { return _shownDirPath; }
    // The working settings (the window keeps them); the adjustment panel
    // stores them under a name.
    virtual FIPSettings* currentSettings() { return _adjSettings.get(); }
    virtual void initSettingComboBox();
    // The loupe button and ratio as stored ("ReviewLoupeButtonPushed", and
    // "ReviewLoupeRatioIndex" when "ReviewIsLoupeRatioIndexSaved").
    virtual void restoreLoupeState();
    virtual void saveAdjustSettingsToDefaults();
    // Moves and resizes are not stored while set (the main window places
    // the window).
    virtual void disableDafaultsSave(bool disable) { _disableDefaultsSave = disable; }
    bool defaultsSaveDisabled() const { return _disableDefaultsSave; }
    virtual bool isModalSaveing() const { return _isModalSaveingReview; }
    virtual const std::string& get_reviewShowingFilePath() const { return _reviewShowingFilePath; }
    // Another window turned the shown file: nothing for an image below the
    // safe size; a raw file, or a JPEG or TIFF file that changed on disk
    // since it was read, opens again (at display turn 0); else the display
    // turns. Then fit or zoom as before.
    virtual void rotateRightReviewOnly();
    virtual void rotateLeftReviewOnly();

    // --- Engine side ---
    // Writes the shown item's engine URL into `request` (empty without a
    // list): a camera path as it is, any other through the file library.
    void setImageURL(FIPManagerRequest& request) const;
    // The shown item's kind by extension: "k7r" raw, "jpg" JPEG (".jpeg" and
    // ".tif" count as TIFF); false without a list.
    bool isK7RFile() override;
    bool isJPEGFile();
    // The error sheet of a failed request: "GeneralErrorMsg (<name>)" with
    // one "OK" button, on the window. Callers then replace `_ipMgr`.
    virtual void brenikAsyncAlertSheet(int errorCode);
    virtual void alertSheedDidEnd(int returnCode) {}
    // "ImageStatusIsUpdated": reads the shown file's lock and mark again
    // and shows them; a failed read changes nothing.
    virtual void handleImageStatusUpdated(const FNotification& notification);
    // Destroys the private manager and makes a new one (after a failed
    // request).
    void replaceManager();

    // --- The shared slot ---
    // Another caller's record in the slot is working: a development must
    // wait.
    bool mustWaitForSlot() const;
    // Takes the slot for `request` (one of the window's own records) before
    // submitting it.
    void takeSlot(FIPManagerRequest* request);
    // The development ended: this window is no longer the processing one;
    // the record stays in the slot.
    void leaveSlot();

    // --- The image view's questions ---
    bool isGrayPointMode() override { return _isGrayPointMode; }
    void updateGrayPoint(FPointF point) override;
    // Both sides of the shown image are at least 100 pixels.
    bool isSafeSizeForAuto() override;
    bool isMarked() override { return _isMarked; }
    bool isLocked() override { return _isLocked; }
    // Develops (raw) or filters (JPEG/TIFF) the shown image again with the
    // working settings and shows the result. Changes that come faster than
    // developments cancel the running one and leave an update owed, which
    // the timers below keep alive until a development with the working
    // values has reached the screen.
    void updateCurrentImage() override;
    bool makeK7RLoupeImageRep(FRectF rect, FPointF forPoint) override;

    // --- Operations the later parts of the window fill ---
    virtual void loadCurrentImage();
    virtual void redrawImage();
    // The mode changer, loupe button and ratio, zoom changer, fit, save and
    // both rotate buttons are enabled exactly when `safe`.
    virtual void enableButtons_forSafeImage(bool safe);
    // Fits the image into the visible area and puts its ratio into the zoom
    // list.
    virtual void fitIn();
    // With `resize` the view takes the visible area first; then the ratio
    // the image is drawn at is inserted into the fixed zoom list.
    virtual void insertFitRatio(bool resize = false);
    // Places the image again after the visible area changed.
    virtual void updateImagePosition();
    // The zoom changer's ratio: the view's size, centring and scroll.
    virtual void updateZoomRatio();
    // The rulers' unit "Pixels" at the shown scale and their origins.
    virtual void updateRuler();
    // The window's frame changed (also written to the four frame keys,
    // unless disabled).
    virtual void windowDidResize();
    virtual void windowDidMove();
    // The shown file lies in the folder (or the camera) the main window
    // shows.
    bool isReviewShowingSameDirInMainWindow() const;
    // The information line of the file at `path` from its properties
    // (ReviewInfoLine), and the mark badge from its "MARKBITS". Also notes
    // the file's identity on disk, against which a later turn tells whether
    // the file itself was replaced.
    virtual void setPropToControls(const FPropList& props, const std::string& path);
    // Gray point (the panel's reset and the retry timer's tick).
    virtual void resetGrayPoint() { clearGrayPoint(); }
    virtual void grayPointRetry() { retryGrayPoint(); }
    // Adjustment state, modes and settings sources.
    virtual void k7RMode(void* sender);
    virtual void autoMode(void* sender);
    virtual void customMode(void* sender);
    virtual void modeChanged(void* sender);
    // Does nothing (the File menu's item).
    virtual void readSetting(void* sender) {}
    virtual void saveSetting(void* sender);
    virtual void settingComboBoxChanged(void* sender) { settingComboChanged(sender); }
    virtual void handleEditPanelGrayPointButtonStateChanged(const FNotification& notification);
    virtual void handleModeChangerSetModeValue(const FNotification& notification);
    virtual void handleSettingComboBoxSetTitleUnTitled(const FNotification& notification);
    virtual void handleSettingComboBox(const FNotification& notification);
    // Navigation, zoom, notifications and window life.
    virtual void indexChanged(void* sender);
    virtual void prevImage(void* sender);
    virtual void nextImage(void* sender);
    virtual void zoomRatioChanged(void* sender) { updateZoomRatio(); }
    virtual void fitButtonPushed(void* sender) { fitIn(); }
    virtual void toggleLoupeMode(void* sender);
    virtual void toggleLoupeByMenu(void* sender);
    virtual void updateLoupeRatio(void* sender);
    virtual void openNewWindow(void* sender);
    virtual void toggleRuler(void* sender);
    virtual void handleImageSavingWillStart(const FNotification&);
    virtual void handleImageSaveingComplete(const FNotification&);
    virtual void handleFolderDelete(const FNotification&);
    virtual void handleImageDelete(const FNotification&) {}
    virtual void handleUpdateThumbnailView(const FNotification&);
    virtual void handleFolderRenamed(const FNotification&);
    virtual void handleImagePropertyUpdated(const FNotification&);
    // The scroll area's visible part moved (a scroll bar's value changed).
    virtual void handleClipViewBoundsDidChange();
    // Commands and the information line (ReviewWindowControllerCommands.cpp).
    // Every command acts on the item whose path is the shown path (found in
    // the list, else the item kept while shown), never on whatever the index
    // names after the grid changed.
    // A quarter turn: a raw file's turn is written into it and the image
    // opened again; a JPEG or TIFF file is turned on disk, by the main window
    // when its grid shows the file, else here (a file that cannot be
    // written, or whose turn fails, shows "ProcessingErrorMsg452S" and keeps
    // its picture). A file replaced on disk by its turn opens again at
    // display turn 0; other windows on the same file follow.
    virtual void rotateRight(void* sender);
    virtual void rotateLeft(void* sender);
    // Mark (raw files) and lock: the file is written, the item, badges and
    // the other windows on the same path follow. A lock takes what the file
    // says after the change.
    virtual void markImage(void* sender);
    virtual void lockImage(void* sender);
    // Another window marked or locked the same file (nothing when `sender`
    // is this window).
    virtual void setMarkFlagAndShowIcon(bool flag, const ReviewWindowController* sender);
    virtual void setLockFlagAndShowIcon(bool flag, const ReviewWindowController* sender);
    // Asks on a sheet, then moves the shown file to the Trash.
    virtual void deleteImage(void* sender);
    virtual void deleteImageDidEnd(int returnCode);
    // Closes the window (posted on the main queue once the list is empty).
    virtual void ReviewPerformClose(void* sender);
    virtual void showInfo(void* sender);
    // The save-as dialog, window-modal, with the review save options below
    // it (quality 10 offered once, a stored format outside 0 to 2 read as
    // JPEG, the write-back box only for a raw file); nothing while one is up.
    virtual void saveImage(void* sender);
    // OK: the settings written into a raw file first when the box asks, the
    // six options stored, and the window's saving window (made once, kept)
    // handed the shown file with the adjustment and chain values.
    virtual void saveImageDidEnd(QWidget* panel, int returnCode, ReviewImageSaveOptionViewOwner* owner);
    ImageSavingWindowController* imageSavingWinController() const { return _imageSavingWinController.get(); }
    virtual void saveToK7R(void* sender);
    virtual void toggleEditPanel(void* sender);
    // Tab in the window: the keyboard goes to the adjustment panel.
    void focusEditPanel();
    virtual void showHideWarning(void* sender);
    // "VBN_DIDSET_MARK_FROM_MAINWINDOW": the badge of the shown path follows
    // "markState" ("ON" marked).
    virtual void handleMarkIcon(const FNotification& notification);
    // Tests: whether a path may be written (access(W_OK) by default; an
    // empty function restores it). Returns the check it replaces.
    using WritableCheck = std::function<bool(const std::string& path)>;
    static WritableCheck SetWritableCheckForTesting(WritableCheck check);

    // Menus and the key-window hand-over (ReviewWindowControllerMenus.cpp).
    // The window became the active one: the adjustment panel drives it and
    // shows its settings, white balance, colour mode and histogram; its menus
    // are the active set and are validated; its picture is drawn again with
    // the panel's warning limits unless its development still runs.
    virtual void windowDidBecomeKey();
    // Enables and retitles `item` by its tag (ReviewMenuRules); returns
    // whether it is enabled.
    bool validateMenuItem(QAction* item);
    // Every item of the window's menu bar.
    void validateAllMenuItems();
    // What the menu rules look at.
    ReviewMenuRules::State menuState();
    // The print dialog over the shown file.
    virtual void print(void* sender);

    // --- The JPEG/TIFF adjustment chain (ReviewWindowControllerFilters.cpp) ---
    // Sets the chain values but the rotation from the working set
    // `_adjSettings` (the white point from its colour adjust). Slider
    // handlers may set one value of `_filterChain` directly instead.
    virtual void makeFilterValuesFromAdjustSettings();
    // The chain's output for `image`: `image` itself while every value is
    // neutral, null for null. Callers keep it as `_filteredImage`.
    std::shared_ptr<const FFilterImage> filteredImage(std::shared_ptr<const FFilterImage> image);
    // The display turn of a JPEG or TIFF image by a quarter turn: clockwise
    // takes 90 degrees off `_rotateValue` (counter-clockwise degrees), the
    // other way adds 90, kept within 0 to 270. Callers then filter again
    // (`updateCurrentImage`).
    void turnJTDisplay(bool clockwise);
    // Seconds after an uncounted display (a drag) that the histograms are
    // counted, once the button is up.
    static constexpr double kHistogramAfterFilterSeconds = 0.5;
    // `_filteredImage` = the chain's output of `_jtImage`, then shown
    // (doCIFilterForImageInMainThread): what a load and a settings change
    // run after the chain values changed.
    void showFilteredJTImage();
    // Shows `_filteredImage` in the view with the clipping warning the
    // panel asks for, in the window's colours, and hands the panel the
    // histograms; during a left press or drag (but for a gray-point pick)
    // the count is left to one pending 0.5 s timer. The progress indicator
    // stops in every case.
    virtual void doCIFilterForImageInMainThread();
    // The pending count: nothing while the button is still down.
    virtual void updateHistogramAfterCIFilter();
    // The automatic values of `_jtImage` into `_autoSettings`, from the
    // view's unadjusted copy (rendered first when the view holds none of
    // it); false without an image.
    bool calcJTAutoAdjustSettings();
    // The chain and its values: `_rotateValue`, `_exposureValue`,
    // `_shadowValue`, `_highlightValue`, `_contrastValue`, `_saturationValue`,
    // `_sharpnessValue`, `_blurValue`, `_whitePointColor`.
    const JTFilterChain& filterChain() const { return _filterChain; }
    const std::shared_ptr<const FFilterImage>& jtImage() const { return _jtImage; }
    const std::shared_ptr<const FFilterImage>& jtFilteredImage() const { return _filteredImage; }

    // The window is closing: its requests are cancelled and run until they
    // leave state 1, its timers stopped, its manager destroyed; then
    // "AReviewWindowWillClose" goes out with the controller as object.
    virtual void windowWillClose();

    // --- Adjustment state: the working set, the four reference sets and
    // the adjust mode (0 the file's settings, 1 automatic, 2 custom); the
    // panel's handlers; the settings sources (the raw file's properties,
    // the user defaults, the named settings); the white-balance and
    // colour-mode lists (ReviewWindowControllerSettings.cpp) ---
    // Equal when the seven values and the three gains each differ by less
    // than 0.001; the colour space is not compared.
    static bool compareSettings(const FIPSettings& settings, const FIPSettings& closeEnoughToEqual);
    // Noise values never make two settings differ: always true.
    static bool compareNoiseSettings(const FNoiseSettings& settings, const FNoiseSettings& toEqual);
    // List indexes of the labels a raw file holds; -1 for a label the list
    // does not know (compared exactly, blanks and case included).
    static int whiteBalanceIndexFromString(const FUnicodeStr& label, int withCustomFlag);
    static int colorModeIndexFromString(const FUnicodeStr& label);
    // The localized text of a label; an unknown label as it is.
    static std::u16string translateWhiteBalance(const FUnicodeStr& label);
    static std::u16string translateColorMode(const FUnicodeStr& label);
    // The labels written for a list index; null when the index has none.
    static const char* whiteBalanceLabelForIndex(int index, int customFlag);
    static const char* colorModeLabelForIndex(int index);

    // Switches the working set to mode `mode`; false when it is the mode
    // already set or when a raw file's automatic values could not be had.
    virtual bool updateAdjustSettings(int mode);
    // The adjustment panel's messages (virtual so that tests can record
    // them).
    virtual void modeChangedByPanel(int mode);
    virtual void enterCustomMode();
    void enterJTCustomMode();
    // The panel's sliders: an equal value does nothing.
    virtual void updateExposure(double value);
    virtual void updateContrast(double value);
    virtual void updateBlackness(double value);
    virtual void updateHighlight(double value);
    virtual void updateSaturation(double value);
    virtual void updateSharpness(double value);
    virtual void updateRetinex(double value);
    virtual void resetAdjustSettings();
    virtual void updateColorAdjust(const FColorFloat* gains);
    virtual void updateColorAdjustInDrag(const FColorFloat* gains);
    virtual void setGrayPointMode(bool flag);
    void retryGrayPoint();
    virtual void clearGrayPoint();
    // The raw file's stored settings into the file set (and the working set).
    void retrieveK7RSettingsFromProp(const FPropList& props);
    void extractAdjustSettingsFromPropList(const FPropList& props);
    void retrieveAdjustSettingsFromDefaults();
    void settingComboChanged(void* sender);
    virtual void setNamedCustomSettings(const std::string& name);
    virtual void selectNamedSettingsByIndex(int index);
    void setInitialWhiteBalance(const FPropList& props);
    void setInitialColorMode(const FPropList& props);
    virtual void updateWhiteBalanceIndex(int index);
    virtual void updateColorModeIndex(int index);

    // --- Writes into the shown raw file, each one type-9 request that is
    // waited for; a locked file is unlocked for it and locked again
    // (ReviewWindowControllerWrites.cpp) ---
    // The working settings and noise values, after asking when `askFirst`.
    virtual void saveK7RSettings(bool askFirst);
    // "ROTATION" "+90" (clockwise) or "-90"; true when written.
    virtual bool rotateImageByIPManager(bool clockwise);
    // One noise value, written at once (with the file's other settings).
    virtual void updateLumaNR(double value);
    virtual void updateChromaNR(double value);
    // The chosen white balance or colour mode, when one waits to be written.
    void setWhiteBalenceToImageFile();
    void setColorModeToImageFile();

    // --- Opening an image, its developed result with the clipping warning
    // and histogram, and the loupe (ReviewWindowControllerOpening.cpp) ---
    // The user information of the loupe poller: "LoupeImageRect" (FRectF,
    // bottom-left origin) and "LoupePoint" (FPointF, the cursor).
    using TimerUserInfo = std::map<std::string, std::any>;
    // One-shot 0.03 s after a cancelled development: opens the item again.
    void loadCurrentImageAgain();
    // Ticks of the two waits for the shared slot (0.3 s).
    void retryWaitingPreview();
    void retryWaitingProcess();
    // Ticks of the pollers (0.01 s) of the development, the automatic
    // values and the loupe.
    void showImageIfProcessCompleted();
    void showAutoAdjustmentSettings();
    void showImageIfLoupeImageCompleted(FModeTimer& timer);
    // The live update's timers: the 0.15 s wait for the shared slot, the
    // 0.03 s keep-retry of an owed update, the 0.5 s check after the
    // button's release, the one-shot update again, and the 0.01 s poller.
    virtual void retryWaitingUpdate();
    virtual void updateCurrentImageKeepRetry();
    virtual void checkIfUpdateProcessInEventTrackingRunLoopModeIsCompleted();
    virtual void updateCurrentImageAgain(FModeTimer& timer);
    virtual void showImageIfUpdateProcessCompleted(FModeTimer& timer);
    // The ten values of `_updateIPReq` each lie within 0.001 of the working
    // set (colour space and noise are not compared).
    bool isUpdatedParamLatest() const;
    static constexpr double kKeepRetrySeconds = 0.03;
    static constexpr double kCheckSeconds = 0.5;
    static constexpr double kUpdateAgainSeconds = 0.1;
    static constexpr int kMaxPostponements = 1000;
    // The loupe record still working after this long when the window closes
    // is left allocated rather than freed under the pool.
    static constexpr double kLoupeCloseWaitSeconds = 5.0;
    // Shows `level` percent on the progress indicator.
    virtual void setProgressLevel(double level);
    // State, for the tests.
    bool isLoading() const { return _isLoading; }
    bool isCancelRequested() const { return _cancelRequested; }
    int adjustMode() const { return _adjMode; }
    FIPMImage* shownResultImage() const { return _ipmImg; }
    const FPixmap_Display* warningPixmap() const { return _warnPixmap.get(); }
    const FPixmap_Display* loupeWarningPixmap() const { return _warnPixmapLoupe.get(); }
    const std::shared_ptr<FModeTimer>& waitingPreviewTimer() const { return _waitingPreviewTimer; }
    const std::shared_ptr<FModeTimer>& waitingProcessTimer() const { return _waitingProcessTimer; }
    const std::shared_ptr<FModeTimer>& autoAdjustProcessTimer() const { return _autoAdjustProcessTimer; }
    const std::shared_ptr<FModeTimer>& processCompleteTimer() const { return _processCompleteTimer; }
    const std::shared_ptr<FModeTimer>& loadAgainTimer() const { return _loadAgainTimer; }
    const std::shared_ptr<FModeTimer>& loupeImageCompleteTimer() const { return _loupeImageCompleteTimer; }
    void setZoomUpdated(bool updated) { _isZoomUpdated = updated; }
    bool isZoomUpdated() const { return _isZoomUpdated; }
    bool isUpdateRequestRemain() const { return _updateRequestRemain; }
    int retryCount() const { return _retryCount; }
    bool isImageSavingNow() const { return _isImageSaving; }
    bool isFit() const { return _isFit; }
    float curZoomRatio() const { return _curZoomRatio; }
    const std::vector<std::u16string>& curZoomRatioArray() const { return _curZoomRatioArray; }
    const std::shared_ptr<FModeTimer>& waitingUpdatingTimer() const { return _waitingUpdatingTimer; }
    const std::shared_ptr<FModeTimer>& updateCompleteTimer() const { return _updateCompleteTimer; }
    const std::shared_ptr<FModeTimer>& updateAgainTimer() const { return _updateAgainTimer; }
    const std::shared_ptr<FModeTimer>& keepRetryTimer() const { return _keepRetryTimer; }
    const std::shared_ptr<FModeTimer>& checkTimer() const { return _checkTimer; }

    // --- Outlets (the nib connects them) ---
    ReviewImageView* _imageView = nullptr;
    RulerScrollArea* _scrollView = nullptr;
    ReviewVirticalRulerView* _verticalRuler = nullptr;
    ModeChanger* _modeChanger = nullptr;
    QPushButton* _k7rButton = nullptr;
    FImageView* _JPEGImage = nullptr;
    ImageLoadIndicator* _progressIndicator = nullptr;
    FImageView* _markImageView = nullptr;
    FImageView* _lockImageView = nullptr;
    QPushButton* _trashBtn = nullptr;
    QPushButton* _markBtn = nullptr;
    QPushButton* _lockBtn = nullptr;
    QPushButton* _rotateLeftBtn = nullptr;
    QPushButton* _rotateRightBtn = nullptr;
    QPushButton* _saveBtn = nullptr;
    QPushButton* _infoBtn = nullptr;
    TextWithArrows* _loupeRatioBt = nullptr;
    TextWithArrows* _zoomRatioBt = nullptr;
    TextWithArrows* _indexChangeBt = nullptr;
    QPushButton* _loupeBt = nullptr;
    QPushButton* _fitBt = nullptr;
    QLabel* _settingText = nullptr;
    QComboBox* _settingComboBox = nullptr;
    QLabel* _imagePropText = nullptr;
    // The image view's context menu (six items).
    QMenu* _imageMenu = nullptr;
    // The window's own menu bar (File, Edit, View, Adjust).
    QMenuBar* _menuBar = nullptr;

    // --- State, for the window's parts and the tests ---
    FIPManager* ipManager() const { return _ipMgr; }
    FIPManager* loupeManager() const { return _ipMgrLoupe; }
    FIPManagerRequest* processRequest() const { return _processIPReq.get(); }
    FIPManagerRequest* previewRequest() const { return _previewIPReq.get(); }
    FIPManagerRequest* updateRequest() const { return _updateIPReq.get(); }
    FIPManagerRequest* loupeRequest() const { return _loupeIPReq.get(); }
    const std::vector<std::u16string>& baseZoomRatioArray() const { return _baseZoomRatioArray; }
    bool isShownLocked() const { return _isLocked; }
    bool isShownMarked() const { return _isMarked; }
    bool isCameraImage() const { return _isCameraImage; }
    const QImage& jpegBadge() const { return mJPEGImage; }
    const QImage& tiffBadge() const { return mTIFFImage; }
    // The image size read on opening ("COLS", "ROWS").
    void setImageSize(int width, int height)
    {
        _imgWidth = width;
        _imgHeight = height;
    }

protected:
    QWidget* loadNib() override;
    // Set-up once the nib's window and outlets exist.
    void awakeFromNib() override;

    // --- The fields of the window's parts ---
    MainWindowServices* _mainWindowController = nullptr;
    ReviewWindowServices* _reviewWindows = nullptr;
    SharedEngine* _sharedEngine = nullptr;
    FIPManager* _ipMgr = nullptr;
    FIPManager* _ipMgrLoupe = nullptr;
    std::unique_ptr<FIPManagerRequest> _processIPReq;
    std::unique_ptr<FIPManagerRequest> _previewIPReq;
    std::unique_ptr<FIPManagerRequest> _updateIPReq;
    std::unique_ptr<FIPManagerRequest> _loupeIPReq;
    // One reference held while shown.
    FIPMImage* _ipmImg = nullptr;
    std::unique_ptr<FIPSettings> _adjSettings;
    std::unique_ptr<FIPSettings> _zeroSettings;
    std::unique_ptr<FIPSettings> _defaultSettings;
    std::unique_ptr<FIPSettings> _autoSettings;
    std::unique_ptr<FIPSettings> _customSettings;
    std::unique_ptr<FNoiseSettings> _adjNoiseSettings;
    std::unique_ptr<FNoiseSettings> _zeroNoiseSettings;
    std::unique_ptr<FNoiseSettings> _defaultNoiseSettings;
    std::unique_ptr<FNoiseSettings> _autoNoiseSettings;
    std::unique_ptr<FNoiseSettings> _customNoiseSettings;
    int _adjMode = 0;
    // Clipping-warning copies of the shown developed image and of the loupe
    // image, each over a buffer of its own.
    std::unique_ptr<FPixmap_Display> _warnPixmap;
    std::vector<std::uint8_t> _warnPixmapBuffer;
    std::unique_ptr<FPixmap_Display> _warnPixmapLoupe;
    std::vector<std::uint8_t> _warnPixmapLoupeBuffer;
    // The band threads that turn each developed picture into the view's
    // pictures, kept while the window lives (a slider's drag shows many).
    std::unique_ptr<FPixelProc2::FThreadedPixCrew> m_displayCrew;
    FUiColor _shadowColor{};
    FUiColor _highlightColor{};

    ThumbnailArray _thumbnailArray;
    int _curIndex = 0;
    // Holds the shown item while it is shown.
    std::vector<std::shared_ptr<NSThumbnailItem>> _nonVisibledTempThumbnailArray;
    std::string _shownDirPath;
    std::string _curFileName;
    std::string _reviewShowingFilePath;
    int _imgWidth = 0;
    int _imgHeight = 0;
    bool _isLoading = false;
    bool _cancelRequested = false;
    bool _isCameraImage = false;
    bool _wasK7RProcessed = false;
    bool _isLocked = false;
    bool _isMarked = false;
    bool _updateRequestRemain = false;
    int _retryCount = 0;
    bool _needInfoUpdate = false;
    bool _isZoomUpdated = false;
    bool _inGrayPointClick = false;
    bool _forceProgressStartPosition = false;
    bool _isFit = true;
    bool _isImageSaving = false;
    bool _disableDefaultsSave = false;
    bool _isModalSaveingReview = false;
    bool _isGrayPointMode = false;
    // White balance and colour mode as chosen and as the file has them.
    int _curWBIndex = 0;
    int _origWBIndex = 0;
    int _customWBFlag = 0;
    int _curCMIndex = 0;
    int _origCMIndex = 0;
    bool _needUpdateWhiteBalance = false;
    bool _needUpdateColorMode = false;
    FPointF _grayPointRetryPoint;
    // Zoom: the fixed list and the one shown (with a fit entry or not).
    std::vector<std::u16string> _baseZoomRatioArray;
    std::vector<std::u16string> _curZoomRatioArray;
    float _curZoomRatio = 1.0f;
    // The file URL of a shown JPEG or TIFF file.
    std::string _fileURL;
    // The JPEG or TIFF image and its adjusted version.
    std::shared_ptr<const FFilterImage> _jtImage;
    std::shared_ptr<const FFilterImage> _filteredImage;
    // The JPEG/TIFF values outside the chain (the chain values live in
    // `_filterChain`).
    float _saveScale = 1.0f;
    float _gammaValue = 1.0f;
    float _brightnessValue = 0.0f;
    // The JPEG/TIFF chain: its values (neutral at set-up, kept between
    // images of the window) and its filters, made on its first run.
    JTFilterChain _filterChain;
    // The chain may be asked for a new rendering; one is being made.
    bool _mayRequestFilter = true;
    bool _isFilterWorking = false;
    // Badges "JPEG_Image" and "TIFF_Image".
    QImage mJPEGImage;
    QImage mTIFFImage;

    // Timers: the queue holds them; a plain reference here, null once
    // invalidated.
    std::shared_ptr<FModeTimer> _waitingPreviewTimer;
    std::shared_ptr<FModeTimer> _waitingProcessTimer;
    std::shared_ptr<FModeTimer> _autoAdjustProcessTimer;
    std::shared_ptr<FModeTimer> _processCompleteTimer;
    std::shared_ptr<FModeTimer> _loadAgainTimer;
    std::shared_ptr<FModeTimer> _loupeImageCompleteTimer;
    std::shared_ptr<FModeTimer> _waitingUpdatingTimer;
    std::shared_ptr<FModeTimer> _updateCompleteTimer;
    std::shared_ptr<FModeTimer> _updateAgainTimer;
    std::shared_ptr<FModeTimer> _keepRetryTimer;
    std::shared_ptr<FModeTimer> _checkTimer;
    std::shared_ptr<FModeTimer> _updateHistoAfterCITimer;
    std::shared_ptr<FModeTimer> _grayPointRetryTimer;
    // Ticks the waiting timers above when a request or the slot changed.
    std::unique_ptr<RequestChangeObserver> m_requestWake;

private:
    // Has the waiting timers ticked at each change of a request or of the
    // slot from now on.
    void priWakeOnRequestChanges();
    // Invalidates and forgets every timer of the window.
    void priStopTimers();
    // Cancels the window's requests on its private manager and runs them
    // until none works; the loupe request likewise on the pool.
    void priFinishRequests();
    // The shown item, or null.
    const NSThumbnailItem* priShownItem() const;
    void priShowLockAndMark();
    // The lock from the attributes of the file `request` names; attributes
    // that cannot be read leave it as it is.
    void priReadLockOfFile(const FIPManagerRequest& request);

    // Commands.
    // The item the commands act on: the one whose path is the shown path.
    std::shared_ptr<NSThumbnailItem> priCommandItem() const;
    // The file URL of `item` (the engine URL when it has none).
    std::u16string priItemURL(const NSThumbnailItem& item) const;
    void priFitOrZoom();
    void priRotate(bool clockwise);
    // The window's view of the shown file's turn after another window or
    // this one turned it on disk.
    void priFollowTurn(bool clockwise);
    void priDisplayNow();
    // The other open review windows that show the same path.
    std::vector<ReviewWindowController*> priOtherWindowsOnShownPath() const;
    // The shown file's identity on disk (device, inode, modification time)
    // when its properties were last read.
    struct FileStamp
    {
        unsigned long long device = 0, inode = 0;
        long long seconds = 0, nanoseconds = 0;
        bool read = false;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp priStampOf(const std::string& path);
    FileStamp m_shownStamp;
    // Made on the first confirmed save-as and kept for the later ones.
    std::shared_ptr<ImageSavingWindowController> _imageSavingWinController;
    // The view's four histograms to the adjustment panel.
    void priHandHistogramsToPanel();

    // Live update.
    // The tracking rule: tracking during a left press or drag that is no
    // gray-point click, else the default mode.
    FModeTimer::Mode priTrackingMode() const;
    // Starts `_updateCompleteTimer` (and `_checkTimer` when the poller went
    // to the tracking mode).
    void priArmUpdatePoller();
    // Replaces `_keepRetryTimer` by a new one in `mode`.
    void priRestartKeepRetry(FModeTimer::Mode mode);
    // Replaces `_updateAgainTimer` by a one-shot timer.
    void priScheduleUpdateAgain(double seconds, FModeTimer::Mode mode, bool grayPointClick);
    // Takes the slot and submits `_updateIPReq` with its poller.
    void priSubmitUpdate();
    // Resets a record's status block (progress, state, error, text, cancel).
    static void priResetStatus(FIPManagerRequest& request);
    // The keep-retry timer stopped a poller whose development was not
    // shown: the check after the release asks for one more update.
    bool m_updateDropped = false;

    // Navigation and zoom.
    // Title, information panel and shown path after the index changed.
    void priShowIndexChange();
    // The visible area of the scroll view (without rulers).
    FSizeF priVisibleArea() const;
    // Device pixels to a point of the image view: pictures are asked for
    // and zoomed in device pixels (at 100 % one image pixel is one pixel of
    // the screen).
    double priPixelRatio() const;
    // Centres a frame of (fw, fh) in the visible area; true when it did in
    // either direction. `offset` receives the drawing offset.
    bool priCentreFrame(double fw, double fh, FPointF& offset);
    // Finds the shown file's name in `items` (ignoring case); -1 when none.
    int priIndexOfShownName(const ThumbnailArray& items) const;
    // The frame into the four frame keys.
    void priWriteFrameKeys();
    // The index changer's items for the list.
    void priFillIndexChanger();

    // Adjustment state and writes.
    // The list entries of the labels the file holds (a failed write of the
    // white balance or colour mode shows them again).
    int _fileWBIndex = 0;
    int _fileCMIndex = 0;
    // Both save buttons follow the rule: on when the working set differs
    // from the file set (raw) or the neutral set (JPEG/TIFF).
    void priApplySaveButtonRule();
    void priSetSaveButtons(bool enabled);
    // The working set's seven values and colour adjust from `from`.
    static void priCopyValues(FIPSettings& to, const FIPSettings& from);
    // The set a mode keeps (0 file, 1 automatic, 2 custom).
    FIPSettings* priSetOfMode(int mode) const;
    // Runs one value handler: an equal value does nothing.
    void priUpdateValue(double FIPSettings::*field, double value, void (*filterValues)(ReviewWindowController&, double));
    // The adjust mode of a raw switch to automatic; false on failure.
    bool priSwitchRawToAuto();
    // Writes the ten settings pairs (values from `values`) through the pool;
    // true when the write was made.
    bool priWriteSettings(const FIPSettings& values);
    // Writes one label through the private manager.
    bool priWriteLabel(const char* key, const char* label, const char* debugName);
    // One noise value written at once; a failed write puts it back.
    void priUpdateNoise(double FNoiseSettings::*field, double value);
    // The shown item's file URL (the engine URL when the item has none).
    std::u16string priShownItemURL() const;
    // Unlocks the shown file when `locked`; true when it must be locked
    // again.
    bool priUnlockShownItem(bool locked);
    void priRelockShownItem(bool relock);

    // Opening and showing.
    // The panel drives this window.
    bool priPanelDrivesThis() const;
    // The panel's warning limits, when it shows warnings.
    bool priWarningLimits(int& highlight, int& shadow) const;
    // Shows a display pixmap (32-bit A, R, G, B) in the view: the plain
    // copy when `plainCopy`, the warning copy when the panel gives limits
    // and `warning` allows, then the picture converted for the screen. The
    // fitted ratio and the rulers follow the rectangle it is drawn in.
    void priShowDisplayPixmap(FPixmap& pixmap, bool plainCopy, bool warning);
    // The pictures of priShowDisplayPixmap made and handed to the view.
    void priPutDisplayPixmap(FPixmap& pixmap, bool plainCopy, bool warning);
    // Ends a development that failed: sheet, indicator, new manager.
    void priOpeningFailed(int errorCode);
    // Invalidates and forgets one timer.
    static void priStopTimer(std::shared_ptr<FModeTimer>& timer);
    // The progress indicator stops.
    void priStopIndicator();
    // The first two steps of a tick of the opening's pollers (`poller` is
    // the development's or the automatic values'): a working development
    // that a newer opening asked to stop is cancelled; once it stopped,
    // `poller` stops and the opening starts again shortly, after stopping
    // the live update's poller too when `stopUpdatePoller`. `working`: the
    // record's state was working at the tick. True when the tick ends here.
    bool priOpeningPollCancelSteps(FIPManagerRequest& request, bool working, std::shared_ptr<FModeTimer>& poller,
                                   bool stopUpdatePoller);
    // The failed (`failed`) or cancelled end of an opening's development:
    // `poller` stops, the opening ends (a failure with its sheet and a new
    // manager) and the manager is run once.
    void priOpeningPollEnded(FIPManagerRequest& request, bool failed, std::shared_ptr<FModeTimer>& poller);
    // A developed result becomes the shown one: the window keeps its own
    // reference (the record and the manager may go) and hands its histogram
    // to the panel when the panel drives this window.
    void priKeepShownResult(FIPMImage& result);
    // After a development reached the screen: the slot is left, the used
    // manager replaced, and a zoom changed meanwhile asks for an update.
    void priEndShownDevelopment();
    // The preview of `_previewIPReq` on screen; false without pixels.
    bool priShowPreview(bool warningWhateverTheSize);
    // Submits `_processIPReq` as a development and starts its poller.
    void priSubmitDevelopment();
    // The end of a raw opening: the slot, the request by mode, the
    // submission; `tellPanelNoise` in mode 0.
    void priStartDevelopment(bool tellPanelNoise, bool resetStatusInAuto);
    // Cancels the window's running requests and drives them out of state 1.
    void priStopPreviousWork();
    // Before an opening's development: with a cancel still pending, or a
    // previous development still running (cancelled here), the opening
    // stops loading and the poller of the cancelled development opens the
    // image again. True when the opening stops here.
    bool priGiveWayToCancelledDevelopment();
    // The raw and the JPEG/TIFF roads of an opening.
    void priOpenRaw(int outWidth, int outHeight, bool isoDisabled);
    void priOpenJT();
    // The view lets go of a JPEG or TIFF picture it shows.
    void priDropJTPicture();
    // The development settings and noise values into a request.
    static void priFillRequestSettings(FIPManagerRequest& request, const FIPSettings& settings,
                                       const FNoiseSettings& noise);
    void priShowModeOnChanger();
    // The properties the opening read, for the waits that finish it.
    std::unique_ptr<FPropList> m_openingProps;

    std::vector<QMetaObject::Connection> m_scrollConnections;
    bool m_observing = false;
    // Expires with the controller: a sheet that ends later reaches no one.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
