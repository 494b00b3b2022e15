// The saving window's work without the window: a run over a list of source
// files (or one file with given settings), the preparation of each file on
// the main thread, the worker thread that saves a raw file through the
// manager pool, the automatic adjustment before it, the write of the
// settings back into the raw file, the progress watch that moves from file
// to file, cancelling and the end of the run. ImageSavingWindowController
// adds the window; the hooks below are what it shows.
//
// Threads: everything here runs on the main thread except the workers
// (requestToSaveImage, autoAdjustmentProgress, requestToSaveImageJT), one at
// a time on one thread kept for them, each waited for before the next
// starts and when the road is destroyed. While a raw file saves, the next
// file's facts (its properties and thumbnail) are read beside the save on a
// thread of their own, which the worker hands them to once it has submitted
// the save and waits for before it ends; they are read through another of
// the pool's managers (the pool drives the two at the same time), so that
// the main thread does not read them when that file starts. A manager that
// is busy with the save (one that is no pool) reads nothing, and the main
// thread then reads them. What crosses threads: _progressValue,
// m_workerFile, _aFileSaving, _canceled (atomics), the records' status
// blocks (atomics), and, under m_handoff, the facts read ahead, the file set
// up ahead and the outcomes of the ended files. Nothing on the main thread
// polls the workers: a worker posts its progress (at most one post waiting
// at a time), each file it ends and its own end to the main thread.
//
// A raw file is set up while the one before it saves: once its facts are
// read, the main thread checks it, fills the second of the road's two save
// records for it and makes its temporary output (prepareNext). The save
// worker goes on to it as soon as the file in hand is committed, without
// waiting for a turn of the main loop, after checking again what the commit
// may have changed: the folder still takes files, the output has not
// appeared meanwhile, the free space, an output that can be replaced
// (preparedStillFits). The main thread learns of it at its next turn, in
// file order: the outcome of the file that ended, then the file that
// started (collectOutcomes). Only a file that needs nothing of the main
// thread is set up ahead: not one whose output exists and would be asked
// about, not one whose settings need the main thread (the automatic
// adjustment, settings written into the raw file, properties that could not
// be read), not a camera's. A failed or cancelled save, or a failed second
// check, stops the worker; the main thread then removes the temporary file
// set up ahead and starts the next file itself as before, with its checks,
// its questions and its errors at their turn.
//
// Outputs are never written in place: the engine writes a fresh temporary
// file beside the output (FReplacementFile), which the worker puts over the
// output, synced, only after the save ended done, and removes otherwise; so
// an existing output survives a failed save. The save worker leaves the
// flush of the output's folder, which makes the rename durable, to a thread
// of its own (syncFolderLater) and goes on to the next file; it waits for
// the flushes before it ends, and so does the end of the run.
//
// A file that cannot be saved is named at the end of the run with the
// reason in words (ErrorSentences). What dooms every file after it stops the
// run instead: a full disk, or an output folder that cannot be written to or
// is gone; the alert then says how many pictures were saved. A run whose
// output folder cannot be written to is refused before its first file.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ColorTypes.h"
#include "ErrorSentences.h"
#include "FAppVersion.h"
#include "FColorSpace.h"
#include "FIPSettings.h"
#include "FJobThread.h"
#include "FMainQueue.h"
#include "FNoiseSettings.h"
#include "FUnicodeStr.h"
#include "JTFilterChain.h"

class FFilter;
class FFilterImage;
class FImagingColorSpace;
class FPropList;
class FReplacementFile;
class FIPManager;
class FIPManagerRequest;
class FImageFileListEntry;
class SharedEngine;

class ImageSavingRoad
{
public:
    // Texts and values the road uses.
    static constexpr const char* kSoftwareName = "TORVA Lumi Vane";
    static constexpr double kStartDelay = 0.1;
    static constexpr int kThumbnailSide = 160;
    // The least time a file's thumbnail stays shown before a file set up
    // ahead shows its own: a run of files that go by faster (small raws, a
    // few hundredths of a second each) shows ten of them a second, which is
    // more than the eye follows, instead of reading a thumbnail per file
    // beside the saves. A file whose turn needs the main thread (a question,
    // a failure) always shows its own.
    static constexpr double kThumbnailHold = 0.1;
    // The answers of the overwrite question, in its button order.
    enum OverwriteAnswer : int
    {
        kOverwriteYes = 1000,
        kOverwriteNo = 1001,
        kOverwriteYesToAll = 1002,
        kOverwriteCancel = 1003,
    };

    ImageSavingRoad();
    // Cancels a save in progress, waits for its worker, stops the timers and
    // clears the program's slot when it still holds the save request.
    virtual ~ImageSavingRoad();
    ImageSavingRoad(const ImageSavingRoad&) = delete;
    ImageSavingRoad& operator=(const ImageSavingRoad&) = delete;

    // --- What the callers set (virtual: the tests of the callers record them) ---
    virtual void setSharedEngine(SharedEngine* engine);
    virtual void setSaveImageList(const std::vector<std::string>& paths);
    virtual void setSaveFormat(int format);
    virtual void setOutputImageSize(int size);
    virtual void setColorSpace(int space);
    virtual void setJPEGQuality(int quality);
    // An empty path drops the explicit output file.
    virtual void setOutputFilePath(const std::string& path);
    // The output folder; a path also drops the explicit output file.
    virtual void setOUtputDirPath(const std::string& path);
    virtual void setAdjustMode(int mode);
    // Given settings (copied) are used for every file; null changes nothing.
    virtual void setAdjustSettings(const FIPSettings* settings);
    virtual void setAdjustNoiseSettings(const FNoiseSettings* settings);
    virtual void setCustomSettings(const FIPSettings& settings);
    virtual void setNeedSaveSettings(bool need);
    // The nine JPEG/TIFF chain values in the order rotation (degrees),
    // exposure, highlight, contrast, shadow, saturation, sharpness, blur,
    // scale; null for none: the neutral values, and each file's own values
    // worked out per file.
    virtual void setFilterValues(const float* values);
    // The white point of the chain; none means white.
    virtual void setWhitePointColor(const FColorFloat& colour);
    void setWhitePointColor(std::nullopt_t);

    // --- The run ---
    virtual void startSavingAsync();
    // The Cancel button.
    void canceled(void* sender);
    // Whether a run is in progress (from its start to its end).
    bool isRunning() const { return m_running; }
    // Ends a run in progress at once, as the program's end asks: the file in
    // hand is cancelled and its temporary output removed (an older output
    // of that name stays as it was), the worker is joined, the window
    // closes, and nothing is reported or announced. The files saved before
    // stay.
    void stopRun();
    // The error sheet of a failed request (code 0 to 15 by name).
    void brenikAsyncAlertSheet(int errorCode);
    void alertSheedDidEnd(int returnCode);
    // Sets _isCameraImage from the path and gives the engine's URL of it,
    // whole: a camera URL as it is, any other path as its "disk" URL.
    void convertPath(const std::string& path, FUnicodeStr& toURL);
    // The save request's file URL from the path (empty without one).
    void setImageURLToSaveIPReq(const std::optional<std::string>& path);

    void startSaveAFile();
    void watchSaveStatus();
    void getAutoAdjustmentSettings();
    // Worker bodies; `next` is the file after this one, whose facts are read
    // beside the save.
    void requestToSaveImage(const std::optional<std::string>& next = std::nullopt);
    void autoAdjustmentProgress();

    // --- The JPEG/TIFF road ---
    // What the road writes beside the pixels: the source's reported
    // properties (with the software text and the engine code of the output
    // space) and the dictionaries whose rules the road applies.
    struct JTOutputProperties
    {
        std::shared_ptr<FPropList> list;
        // The top-level orientation: 0 when the source has none, else 1 (the
        // source is read upright and written as the windows show it).
        int orientation = 0;
        // The TIFF dictionary (always present once prepared).
        bool tiffPresent = false;
        int tiffOrientation = 0;
        int tiffCompression = 0;
        std::string tiffSoftware;
        // Bits per component of the output; the lossy quality (JPEG).
        int depth = 8;
        float lossyQuality = 1.0f;
        // The EXIF colour space: 1 sRGB, 65535 the others.
        int exifColorSpace = 0;
        // The output space's engine code.
        FColorSpace colorSpace = kColorSpaceSRGB;
        // TIFF output; the orientation to write: TIFF's field, JPEG's EXIF
        // orientation (0: no TIFF field, JPEG's 1).
        bool tiff = false;
        int orientationField = 0;
    };
    // The chain values and the white point from adjustment settings (the
    // rotation and the scale stay).
    void makeFilterValuesFromAdjustSettings(const FIPSettings& settings);
    // The chain's output for `source`: `source` itself when every step is
    // left out, null for a null source.
    std::shared_ptr<const FFilterImage> filteredImage(const std::shared_ptr<const FFilterImage>& source);
    // Automatic chain values for _jtImage, from an ARGB rendering of it
    // kept in _jtImgNonFilteredBuf.
    void getAutoAdjustmentSettingsForJT();
    // The worker of the bit-depth rewrite.
    void requestToSaveImageJT(const JTOutputProperties& properties);
    // The output properties of a source for the current options; the
    // software text is the get-info text before its first ",".
    JTOutputProperties makeJTOutputProperties(const class FImageSource& source) const;
    // The text before the first "," (all of it without one).
    static std::string SoftwareText(const std::string& getInfo);

    // --- Rules without state ---
    // "4.2.0(1234)" gives 4, 2, 0, 1234; missing numbers read 0.
    static FAppVersion ParseBundleVersion(const std::string& version);
    // Fills output kind, pixel format, EXIF flag, size, crop, colour space
    // and quality from the option codes (codes outside their tables count as
    // 0, quality is brought into 0 to 12); returns the free-space factor.
    static double FillOutputOptions(FIPManagerRequest& request, int fileFormat, int imageSize, int colorSpace,
                                    int quality, float width, float height);
    // The bytes a save needs free: width x height x the format's factor.
    static std::uint64_t NeededSpace(float width, float height, int fileFormat);
    // The file's extension for a format code ("jpg" or "tif").
    static const char* OutputExtension(int fileFormat);
    // Reads a raw file's settings from its "ImageProps" into the request:
    // adjustments 0, noise 0.5 and colour adjust (1, 1, 1) when missing.
    static void TakeSettingsFromProps(FIPManagerRequest& request, const class FPropList* props);

    // --- Seams for the tests ---
    using FreeSpaceFunction = std::function<std::uint64_t(const std::string& folder)>;
    using PoolFunction = std::function<FIPManager*()>;
    // Writes a prepared JPEG/TIFF destination; the default finalises it.
    using JTWriteFunction = std::function<bool(class FImageDestination& destination)>;
    // Each returns the function it replaces; an empty one restores the default.
    static FreeSpaceFunction SetFreeSpaceFunction(FreeSpaceFunction freeSpace);
    static PoolFunction SetPoolFunction(PoolFunction pool);
    static JTWriteFunction SetJTWriteFunction(JTWriteFunction write);
    // With true, a TIFF's first write uses the other bit depth than the
    // chosen one, so that the rewrite converts it; returns the former value.
    static bool SetJTFirstWriteOtherDepth(bool other);
    // The hold of the thumbnails shown (kThumbnailHold by default; 0 shows
    // every file's); returns the former value.
    static double SetThumbnailHold(double seconds);
    // The free bytes of the folder's volume (0 for a read-only folder or one
    // that cannot be opened), through the file space.
    static std::uint64_t FolderSpaceFree(const std::string& folder);

    // The files of the last run that were not saved, by name, in order (a
    // run stopped by a full disk or its folder does not count the file it
    // stopped at here).
    std::vector<std::string> failedFiles() const;
    // The pictures the last run saved.
    int savedCount() const { return m_savedCount; }
    // The save record of the file in hand (the last one's after a run).
    FIPManagerRequest& saveRequest() { return *_saveIPReq; }

    // --- State (read by the window and the tests) ---
    std::atomic<bool> _canceled{false};
    int _numOfImages = 0;
    // The side of the entries' thumbnails in pixels (thumbnailPixels() at
    // the run's start).
    int _thumbnailPixels = kThumbnailSide;
    // When the thumbnail shown was shown (main queue time; set by the main
    // thread, read by the save worker).
    std::atomic<double> m_thumbnailShownAt{0.0};
    int _index = 0;
    bool _allOverwriteOK = false;
    std::atomic<bool> _aFileSaving{false};
    std::atomic<double> _progressValue{0.0};
    bool _isCameraImage = false;
    std::vector<std::string> _saveImageList;
    // The next path of the list.
    std::size_t _sourceEnum = 0;
    std::optional<std::string> _sourceFilePath;
    float _imgWidth = 0.0f;
    float _imgHeight = 0.0f;
    int _fileFormat = 0;
    int _imageSize = 0;
    int _colorSpace = 0;
    int _qualityVal = 0;
    std::string _outputFilePath;
    std::string _outputDirPath;
    bool _needSaveSettings = false;
    FIPManager* _ipMgr = nullptr;
    // One of m_records: the file in hand's (main thread).
    FIPManagerRequest* _saveIPReq = nullptr;
    FIPSettings _adjSettings;
    int _adjMode = 0;
    std::optional<FIPSettings> _customSettings;
    FNoiseSettings _adjNoiseSettings;
    bool _needGetParamForEach = true;
    SharedEngine* _sharedEngine = nullptr;
    // The JPEG/TIFF road: the source, the output space, the unfiltered
    // rendering for the automatic values, the chain values, the chain's
    // output, the output path and the bit-depth flags.
    std::u16string _fileURL;
    std::shared_ptr<const FFilterImage> _jtImage;
    std::shared_ptr<const FImagingColorSpace> _cgColorSpace;
    std::vector<std::uint8_t> _jtImgNonFilteredBuf;
    float _rotateValue = 0.0f;
    float _exposureValue = 0.0f;
    float _highlightValue = 0.0f;
    float _contrastValue = 1.0f;
    float _shadowValue = 0.0f;
    float _saturationValue = 1.0f;
    float _sharpnessValue = 0.0f;
    float _blurValue = 0.0f;
    float _saveScale = 1.0f;
    std::optional<FColorFloat> _whitePointColor;
    std::shared_ptr<const FFilterImage> _filteredImage;
    std::string _jtSaveFilePath;
    bool _should8to16 = false;
    bool _should16to8 = false;
    // The chain's filters (made on first use) and the scale step.
    JTFilterChain& jtChain() { return m_jtChain; }
    FFilter* _scaleFilter() const { return m_scaleFilter.get(); }

protected:
    // --- What the window shows (nothing without one) ---
    // The bar's value, and setting it (redrawn at once).
    virtual double barValue() const { return m_barValue; }
    virtual void setBarValue(double value) { m_barValue = value; }
    virtual void setIndexText(const std::string&) {}
    // Sets the bar to the run's progress with the file in hand at
    // `fileValue` percent: file k of n runs the bar from (k - 1) / n to k / n.
    void showFileProgress(double fileValue);
    // Shows the entry (null clears); the view copies what it shows.
    virtual void showImageEntry(const FImageFileListEntry*) {}
    // The side of the shown entry's thumbnail in pixels: kThumbnailSide
    // points in the pixels of the view's screen.
    virtual int thumbnailPixels() const { return kThumbnailSide; }
    virtual void closeWindow() {}
    virtual void flushWindow() {}
    // The window a sheet belongs to.
    virtual void* sheetWindow() { return nullptr; }
    // Sets or clears a file's lock (RawFileWrites::LockImage); returns
    // whether it is locked now.
    virtual bool lockImage(bool lock, const std::u16string& url) = 0;

private:
    struct Output
    {
        std::string folder;
        std::string file;
    };
    Output outputFor(const std::string& source) const;
    // Asks before replacing; false when the file is skipped or the run
    // cancelled (the watch is started then).
    bool confirmOverwrite(const std::string& file);
    void startRawRoad(FImageFileListEntry& entry);
    // The setting mode and the settings of a raw file's save: from the
    // file's properties `fileProps` (mode 0, per file), the named setting or
    // the caller's; not for the automatic adjustment of each file.
    void takeRawSettings(FIPManagerRequest& request, const FPropList* fileProps) const;
    // The output part of a raw file's save request: the program's name and
    // version, and the format, size, colour space and quality chosen.
    void fillRawOutput(FIPManagerRequest& request, float width, float height) const;
    // What was read of a file before its save: of the next file while this
    // one saved, or of the file in hand at its turn.
    struct ReadAhead
    {
        std::string path;
        std::unique_ptr<FImageFileListEntry> entry;
        // The list of the entry's properties request (the raw road's
        // settings), or null when that request failed or the file's
        // settings do not come from the file.
        std::unique_ptr<FPropList> props;
        // The entry's thumbnail was left unread: the file set up ahead keeps
        // the thumbnail shown; at its own turn it is read.
        bool thumbnailDue = false;
    };
    // The facts of `path` (read-ahead thread, or the main thread at the
    // file's turn): its entry read through the pool, with its properties'
    // list for a raw file whose settings come from the file.
    // Without `thumbnail` the entry's thumbnail is left unread.
    std::unique_ptr<ReadAhead> readAhead(const std::string& path, bool thumbnail = true) const;
    // The entry of the file starting now: read ahead by the last worker, or
    // read here.
    std::unique_ptr<FImageFileListEntry> takeEntry();
    // The next file set up while the one in hand saves.
    struct Prepared
    {
        std::string source;
        // Its place in _saveImageList and its number in the run.
        std::size_t listIndex = 0;
        int ordinal = 0;
        // Its facts read ahead (entry and properties).
        std::unique_ptr<ReadAhead> facts;
        // m_spareReq, filled for its save.
        FIPManagerRequest* request = nullptr;
        Output output;
        std::unique_ptr<FReplacementFile> temporary;
        float width = 0.0f;
        float height = 0.0f;
        // The output may be there (the user said yes to all).
        bool overwriteAllowed = false;
        // The file after it, whose facts are read beside its save.
        std::optional<std::string> next;
    };
    // What a worker reports of the file it ended: saved, or failed (with the
    // engine's error code, or the errno of the output's write, when there is
    // one); and the file set up ahead that the save worker went on to.
    struct Ended
    {
        bool done = false;
        bool failed = false;
        int error = 0;
        int writeErrno = 0;
        std::unique_ptr<Prepared> wentOn;
    };
    // Sets up the next file of the list ahead while a raw file saves (main
    // thread), when its facts are read and nothing in it needs the main
    // thread at its turn.
    void prepareNext();
    // Whether the file set up ahead may start now, the file before it being
    // committed (save worker): what the commit or the time since may have
    // changed is checked again.
    bool preparedStillFits(const Prepared& prepared) const;
    // Removes the file set up ahead and its temporary output, keeping its
    // facts for its start (main thread, no save worker running).
    void dropPrepared();
    // Drops the file set up ahead and the facts read ahead: the run ended.
    void forgetReadAhead();
    // Makes the file the save worker went on to the file in hand (main thread).
    void advanceTo(Prepared& prepared);
    // The worker's end of a file, for the main thread.
    void reportEnded(Ended ended);
    // Shows _progressValue when it is the file in hand's.
    void showWorkerProgress();
    // Has the folder of an output just put in place flushed on the folder
    // thread (save worker).
    void syncFolderLater(std::unique_ptr<FReplacementFile> placed);
    // The folder thread's job: flushes the folders of the outputs handed
    // over until none is left, one flush for the outputs of a folder handed
    // over together.
    void syncFolders();
    void startJTRoad();
    // Releases the JPEG/TIFF source image.
    void releaseJTImage();
    // Writes the request's settings into the raw file (type 9), lifting a lock for it.
    void saveSettingsIntoRawFile(bool locked);
    // Makes the temporary output, starts the save worker and the watch.
    void beginSave();
    // Has watchSaveStatus run on the main thread at its next turn (from any
    // thread; one call waits at a time).
    void startWatch();
    // Has the bar show _progressValue at the main loop's next turn (from any
    // thread; one call waits at a time).
    void postProgress();
    // Runs `work` on the main thread unless the road has gone by then.
    void postToMain(std::function<void()> work);
    // The same, unless a post made with the same flag still waits.
    void postOnce(std::atomic<bool>& posted, std::function<void()> work);
    void stopTimer(FMainQueue::TimerId& timer);
    void joinWorker();
    // Cancels the file in hand, joins the worker, stops the timers and
    // clears the slot when it holds the save request.
    void haltWork();
    // The outcomes of the files the workers ended, in order, each followed
    // by the file set up ahead that the save worker went on to.
    void collectOutcomes();
    void applyOutcome(const Ended& ended);
    // The file in hand is not saved, for `reason`: named in the summary, or,
    // for a reason that dooms every later file, the run stops (stopRunFor).
    // `why` goes to the debug output.
    void skipFile(const std::string& why, ErrorSentences::Reason reason);
    // Ends the run after the file in hand for a full disk or a folder that
    // cannot be written to or is gone; true for those reasons.
    bool stopRunFor(ErrorSentences::Reason reason);
    // The output folder of the file in hand takes new files; else the run
    // stops (false).
    bool outputFolderWritable(const std::string& folder);
    void endRun();
    void reportFailures();
    void postComplete();
    // Waits for the program's slot in line, takes it for `request` (one of
    // m_records) and submits it; false when the road goes first.
    bool takeSlotAndSubmit(FIPManagerRequest& request);
    // Drives the submitted `request` to its end (worker thread), the bar
    // following it from `start` over `span` percent.
    void driveSaveRequest(FIPManagerRequest& request, double start, double span);

    double m_barValue = 0.0;
    // The workers' thread, kept for the road's runs, and the thread that
    // reads the next file's facts beside a save (handed its job by the
    // worker, which waits for it).
    FJobThread m_worker;
    FJobThread m_readAheadThread;
    // The two save records: the file in hand's and the one set up ahead.
    const std::unique_ptr<FIPManagerRequest> m_records[2];
    // The record that is not _saveIPReq (main thread).
    FIPManagerRequest* m_spareReq = nullptr;
    // Guards m_readAhead, m_prepared and m_ended.
    std::mutex m_handoff;
    // Written by the read-ahead thread; taken by the main thread.
    std::unique_ptr<ReadAhead> m_readAhead;
    // Set by the main thread, taken by the save worker or dropped.
    std::unique_ptr<Prepared> m_prepared;
    // Pushed by the workers, taken by the main thread, oldest first.
    std::deque<Ended> m_ended;
    // The number in the run of the file whose progress _progressValue is.
    std::atomic<int> m_workerFile{0};
    // The save worker (requestToSaveImage) runs (main thread).
    bool m_saveWorkerRunning = false;
    // The outputs put in place whose folders are still to be flushed, and
    // whether the folder thread is on them; the thread, which the save
    // worker waits for before it ends.
    std::mutex m_syncMutex;
    std::vector<std::unique_ptr<FReplacementFile>> m_toSync;
    bool m_syncing = false;
    FJobThread m_syncThread;
    FMainQueue::TimerId m_startTimer = 0;
    // What the posts check: gone when the road is.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::atomic<bool> m_watchPosted{false};
    std::atomic<bool> m_progressPosted{false};
    bool m_running = false;
    // Set first by the destructor and by stopRun: a worker waiting for the
    // slot gives up.
    std::atomic<bool> m_destroying{false};
    // The file being saved: the output's native path and the replacement
    // the engine writes (the worker's while a save runs).
    std::string m_finalPath;
    std::unique_ptr<FReplacementFile> m_output;
    // Whether the raw source was locked when its properties were read: the
    // settings written after an automatic adjustment unlock it for the write.
    bool m_sourceLocked = false;
    struct FailedFile
    {
        std::string name;
        ErrorSentences::Reason reason;
    };
    std::vector<FailedFile> m_failedFiles;
    int m_savedCount = 0;
    // What stopped the run before its end (kUnknown: nothing), and the
    // output folder it concerns.
    ErrorSentences::Reason m_stopReason = ErrorSentences::Reason::kUnknown;
    std::string m_stopFolder;
    JTFilterChain m_jtChain;
    std::unique_ptr<FFilter> m_scaleFilter;
    // The depth the JPEG/TIFF worker's file was first written with.
    int m_jtWrittenDepth = 8;
};
