/*
 * Saves a list of pictures one after another, each into a temporary file that takes its final name
 * only when complete. startSavingAsync checks the folder, startSaveAFile sends a raw file through
 * the manager's request and any other picture through a decode, filter and write road, and
 * watchSaveStatus, posted to the main queue after each file, goes on or ends the run. While one
 * raw file is saved, the next is read and set up, and the worker may go straight on to it. The
 * main thread owns the run's state; atomics and the data under m_handoff cross between threads.
 */
#include "ImageSavingRoad.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "ConvertColorPixmap.h"
#include "DoThreadedPix.h"
#include "ExifCarriedEntries.h"
#include "FFilter.h"
#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FFilterRegistry.h"
#include "FImage.h"
#include "FImageDestination.h"
#include "FImageSource.h"
#include "FPictureReader.h"
#include "FImagingColorSpace.h"
#include "JTAutoAdjustment.h"
#include "FAlert.h"
#include "FAsync.h"
#include "FAsyncSignal.h"
#include "FBundle.h"
#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFolder.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FImageFileListEntry.h"
#include "FInFlightWrites.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "FReplacementFile.h"
#include "SharedEngine.h"
#include "NotificationNames.h"
#include "RawFileSettings.h"
#include "RequestSlot.h"
#include "ReviewWindowRules.h"
#include "RunProgress.h"
#include "UnicodeTextConversion.h"
#include "VbnPathAddition.h"
#include "VisibleText.h"

namespace
{
// An empty function means that none is installed and the real one is called; each setter hands
// back the former one for restoring.
ImageSavingRoad::FreeSpaceFunction& InstalledFreeSpace()
{
    static ImageSavingRoad::FreeSpaceFunction freeSpace;
    return freeSpace;
}

ImageSavingRoad::PoolFunction& InstalledPool()
{
    static ImageSavingRoad::PoolFunction pool;
    return pool;
}

ImageSavingRoad::JTWriteFunction& InstalledJTWrite()
{
    static ImageSavingRoad::JTWriteFunction write;
    return write;
}

std::atomic<bool>& JTFirstWriteOtherDepth()
{
    static std::atomic<bool> other{false};
    return other;
}

std::atomic<double>& ThumbnailHold()
{
    static std::atomic<double> hold{ImageSavingRoad::kThumbnailHold};
    return hold;
}

bool WriteDestination(FImageDestination& destination)
{
    return InstalledJTWrite() ? InstalledJTWrite()(destination) : destination.Finalize();
}

std::uint64_t FreeSpace(const std::string& folder)
{
    return InstalledFreeSpace() ? InstalledFreeSpace()(folder) : ImageSavingRoad::FolderSpaceFree(folder);
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // existing output.
    struct stat info{};
    return lstat(path.c_str(), &info) == 0;
}

// An existing output can go when it is no folder and its folder lets
// entries be removed and added.
bool Replaceable(const std::string& file, const std::string& folder)
{
    struct stat info{};
    if (lstat(file.c_str(), &info) != 0)
        return true;
    return !S_ISDIR(info.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
}

// strtol reads the leading digits and stops at the first other character: "1 (4567)" gives 1, and
// text without digits gives 0.
int ToInt(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

using Reason = ErrorSentences::Reason;
} // namespace

ImageSavingRoad::ImageSavingRoad()
    : _saveIPReq(nullptr), m_records{std::make_unique<FIPManagerRequest>(), std::make_unique<FIPManagerRequest>()}
{
    // One record belongs to the file in hand, the other is filled for the file after it; advanceTo
    // swaps the two pointers when the worker has gone on, and m_records keeps owning both.
    _saveIPReq = m_records[0].get();
    m_spareReq = m_records[1].get();
    _ipMgr = InstalledPool() ? InstalledPool()() : FIPManager::CreatePool();
}

ImageSavingRoad::~ImageSavingRoad()
{
    haltWork();
}

void ImageSavingRoad::haltWork()
{
    // A worker between two files looks at these flags before it goes on, and one waiting for the
    // slot looks at m_destroying, so both are set before anything is cancelled or woken.
    m_destroying.store(true);
    _canceled.store(true);
    // The save worker may have gone on to the file set up ahead: both
    // records are cancelled.
    for (const auto& record : m_records)
        if (record->m_Async.m_eState.load() == FAsync::kStateWorking)
            record->m_Async.m_bCancel.store(true);
    // A worker waiting for the slot looks at m_destroying again.
    FAsyncSignal::Notify();
    joinWorker();
    collectOutcomes();
    dropPrepared();
    stopTimer(m_startTimer);
    // Work still queued for the main thread holds only a weak pointer to this token and does
    // nothing once it is gone.
    m_alive.reset();
    // The shared slot is emptied only when one of this road's two records is in it; another
    // window's request is left there.
    if (_sharedEngine != nullptr &&
        ReviewWindowRules::HoldsSlot(_sharedEngine->curIPReq(), {m_records[0].get(), m_records[1].get()}))
        _sharedEngine->setCurIPReq(nullptr);
}

void ImageSavingRoad::stopRun()
{
    if (!m_running)
        return;
    haltWork();
    // The worker is joined: the next run may wait for the slot again and
    // post its work under a fresh token.
    m_destroying.store(false);
    m_alive = std::make_shared<int>(0);
    m_running = false;
    forgetReadAhead();
    _sourceFilePath.reset();
    releaseJTImage();
    showImageEntry(nullptr);
    setIndexText("");
    setBarValue(0.0);
    closeWindow();
}

// --- Setters ---

void ImageSavingRoad::setSharedEngine(SharedEngine* engine)
{
    _sharedEngine = engine;
}

void ImageSavingRoad::setSaveImageList(const std::vector<std::string>& paths)
{
    _saveImageList = paths;
}

void ImageSavingRoad::setSaveFormat(int format)
{
    _fileFormat = format;
}

void ImageSavingRoad::setOutputImageSize(int size)
{
    _imageSize = size;
}

void ImageSavingRoad::setColorSpace(int space)
{
    _colorSpace = space;
}

void ImageSavingRoad::setJPEGQuality(int quality)
{
    _qualityVal = quality;
}

void ImageSavingRoad::setOutputFilePath(const std::string& path)
{
    _outputFilePath = path;
}

void ImageSavingRoad::setOUtputDirPath(const std::string& path)
{
    _outputDirPath = path;
    // outputFor prefers _outputFilePath, so a folder given here would have no effect while an
    // earlier file path stood. An empty folder path leaves the file path alone.
    if (!path.empty())
        _outputFilePath.clear();
}

void ImageSavingRoad::setAdjustMode(int mode)
{
    _adjMode = mode;
}

void ImageSavingRoad::setAdjustSettings(const FIPSettings* settings)
{
    if (settings == nullptr)
        return;
    _adjSettings = *settings;
    _needGetParamForEach = false;
}

void ImageSavingRoad::setAdjustNoiseSettings(const FNoiseSettings* settings)
{
    if (settings != nullptr)
        _adjNoiseSettings = *settings;
}

void ImageSavingRoad::setCustomSettings(const FIPSettings& settings)
{
    _customSettings = settings;
}

void ImageSavingRoad::setNeedSaveSettings(bool need)
{
    _needSaveSettings = need;
}

void ImageSavingRoad::setFilterValues(const float* values)
{
    // Null brings back neutral values, with contrast, saturation and scale at 1 and the rest at 0,
    // and lets each file find its own settings again. Otherwise values must point to at least nine
    // floats in the order read below.
    if (values == nullptr)
    {
        _rotateValue = 0.0f;
        _exposureValue = 0.0f;
        _highlightValue = 0.0f;
        _contrastValue = 1.0f;
        _shadowValue = 0.0f;
        _saturationValue = 1.0f;
        _sharpnessValue = 0.0f;
        _blurValue = 0.0f;
        _saveScale = 1.0f;
        _needGetParamForEach = true;
        return;
    }
    _rotateValue = values[0];
    _exposureValue = values[1];
    _highlightValue = values[2];
    _contrastValue = values[3];
    _shadowValue = values[4];
    _saturationValue = values[5];
    _sharpnessValue = values[6];
    _blurValue = values[7];
    _saveScale = values[8];
    _needGetParamForEach = false;
}

void ImageSavingRoad::setWhitePointColor(const FColorFloat& colour)
{
    _whitePointColor = colour;
}

void ImageSavingRoad::setWhitePointColor(std::nullopt_t)
{
    _whitePointColor.reset();
}

// --- Rules ---

FAppVersion ImageSavingRoad::ParseBundleVersion(const std::string& version)
{
    // The version is read as up to three dotted numbers and a build number in parentheses: "3.2.1
    // (4567)" gives 3, 2, 1 and build 4567. A field that is absent stays 0, and a negative one
    // becomes 0.
    FAppVersion parsed{0, 0, 0, 0};
    const std::size_t paren = version.find('(');
    std::uint32_t* fields[] = {&parsed.m_uiVersionMajor, &parsed.m_uiVersionMinor, &parsed.m_uiVersionSubMinor};
    std::size_t start = 0;
    for (std::uint32_t* field : fields)
    {
        if (start > version.size())
            break;
        const std::size_t dot = version.find('.', start);
        const std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        *field = static_cast<std::uint32_t>(std::max(0, ToInt(part)));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // At most four characters after the parenthesis are read, so "(12345)" gives build 1234.
    if (paren != std::string::npos)
        parsed.m_uiVersionBuildNum = static_cast<std::uint32_t>(std::max(0, ToInt(version.substr(paren + 1, 4))));
    return parsed;
}

namespace
{
// One row for each file format code: 0 JPEG, 1 TIFF with 8 bits, 2 TIFF with 16 bits. spaceFactor
// is the bytes reckoned for one pixel when free space is checked.
struct FormatRow
{
    FIPManagerRequest::FileKind kind;
    FIPManagerRequest::OutputFormat pixels;
    bool exif;
    float spaceFactor;
    const char* extension;
};
constexpr FormatRow kFormats[] = {
    {FIPManagerRequest::kFileKindJPEG, FIPManagerRequest::kRGB24, true, 0.33f, "jpg"},
    {FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, false, 3.0f, "tif"},
    {FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB48, false, 6.0f, "tif"},
};
constexpr float kScales[] = {1.0f, 0.5f, 2.0f};
constexpr FColorSpace kSpaces[] = {kColorSpaceSRGB, kColorSpaceAppleRGB, kColorSpaceAdobeRGB,
                                   kColorSpaceColorMatchRGB, kColorSpaceROMMRGB};

// Codes outside the table, such as -1 from a box without a selection, give the first row: JPEG,
// same size or sRGB.
template <typename T, std::size_t N>
const T& Row(const T (&table)[N], int code)
{
    return table[code >= 0 && code < static_cast<int>(N) ? code : 0];
}
} // namespace

double ImageSavingRoad::FillOutputOptions(FIPManagerRequest& request, int fileFormat, int imageSize, int colorSpace,
                                          int quality, float width, float height)
{
    const FormatRow& format = Row(kFormats, fileFormat);
    request.m_eFileKind = format.kind;
    request.m_eOutputFormat = format.pixels;
    // The flag is only ever set here, so the request must have been cleared first or a TIFF would
    // keep it from an earlier JPEG.
    if (format.exif)
        request.m_bWriteExif = true;
    const float scale = Row(kScales, imageSize);
    // Adding 0.5 before the cut rounds to the nearest whole pixel: a width of 4001 at half size is
    // 2000.5, and 2001 goes out.
    const int outHeight = static_cast<int>(static_cast<float>(scale * height) + 0.5f);
    const int outWidth = static_cast<int>(static_cast<float>(scale * width) + 0.5f);
    request.m_OutputSize = FSize{outWidth, outHeight};
    request.m_CropRect = FRect{0, 0, outWidth, outHeight};
    request.m_ColorSpace = Row(kSpaces, colorSpace);
    request.m_uiQuality = static_cast<std::uint32_t>(std::clamp(quality, 0, 12));
    return format.spaceFactor;
}

std::uint64_t ImageSavingRoad::NeededSpace(float width, float height, int fileFormat)
{
    // A 6000 by 4000 picture has 24,000,000 pixels, so a 16-bit TIFF needs 24,000,000 × 6 =
    // 144,000,000 bytes. An empty size needs 0.
    const float need = width * height * Row(kFormats, fileFormat).spaceFactor;
    return need > 0.0f ? static_cast<std::uint64_t>(need) : 0;
}

const char* ImageSavingRoad::OutputExtension(int fileFormat)
{
    return Row(kFormats, fileFormat).extension;
}

void ImageSavingRoad::TakeSettingsFromProps(FIPManagerRequest& request, const FPropList* props)
{
    RawFileSettings::Read(props, request);
}

// --- Seams ---

ImageSavingRoad::FreeSpaceFunction ImageSavingRoad::SetFreeSpaceFunction(FreeSpaceFunction freeSpace)
{
    return std::exchange(InstalledFreeSpace(), std::move(freeSpace));
}

ImageSavingRoad::PoolFunction ImageSavingRoad::SetPoolFunction(PoolFunction pool)
{
    return std::exchange(InstalledPool(), std::move(pool));
}

ImageSavingRoad::JTWriteFunction ImageSavingRoad::SetJTWriteFunction(JTWriteFunction write)
{
    return std::exchange(InstalledJTWrite(), std::move(write));
}

bool ImageSavingRoad::SetJTFirstWriteOtherDepth(bool other)
{
    return JTFirstWriteOtherDepth().exchange(other);
}

double ImageSavingRoad::SetThumbnailHold(double seconds)
{
    return ThumbnailHold().exchange(seconds);
}

std::uint64_t ImageSavingRoad::FolderSpaceFree(const std::string& folder)
{
    // Every way of failing ends in 0: a path that gives no URL, a null handle or an FException.
    // The raw road asks for more than the needed space, so a folder that cannot be asked counts as
    // full.
    const std::u16string url = convertPathToBrenikURLString(std::string_view(folder + "/"));
    if (url.empty())
        return 0;
    std::uint64_t space = 0;
    try
    {
        FUnicodeStr name;
        FIFolder* handle = FFileSpace::CreateFolderHandle(ToFUnicode(url).GetUnicodeString(), name, false);
        if (handle != nullptr)
        {
            space = handle->GetSpaceFree();
            handle->Close();
        }
    }
    catch (const FException&)
    {
        space = 0;
    }
    return space;
}

// --- The run ---

void ImageSavingRoad::convertPath(const std::string& path, FUnicodeStr& toURL)
{
    _isCameraImage = ReviewWindowRules::IsCameraPath(path);
    toURL = ReviewWindowRules::RequestURL(path, _isCameraImage);
}

void ImageSavingRoad::setImageURLToSaveIPReq(const std::optional<std::string>& path)
{
    if (!path)
    {
        _saveIPReq->m_usURL = FUnicodeStr();
        return;
    }
    convertPath(*path, _saveIPReq->m_usURL);
}

void ImageSavingRoad::startSavingAsync()
{
    if (m_running)
        return;
    _numOfImages = static_cast<int>(_saveImageList.size());
    // Taken here, on the main thread, for the worker that reads ahead too.
    _thumbnailPixels = thumbnailPixels();
    _canceled.store(false);
    _index = 0;
    // Handed-in settings mean no overwrite question: existing outputs are replaced. When each file
    // finds its own settings, the question is asked until the user answers yes to all.
    _allOverwriteOK = !_needGetParamForEach;
    m_failedFiles.clear();
    m_savedCount = 0;
    m_stopReason = Reason::kUnknown;
    m_stopFolder.clear();
    _sourceEnum = 0;
    _sourceFilePath.reset();
    // An empty list ends here, before m_running is set or any notification is posted.
    if (_saveImageList.empty())
        return;
    // A folder that takes no new file is refused before the run: every file
    // would fail alike.
    const std::string folder = outputFor(_saveImageList.front()).folder;
    // The first file's folder speaks for all: outputFor takes the folder from the output paths and
    // only the name from the source.
    if (const int refused = FPlatformFileOps::FolderWritable(folder))
    {
        FDebugPrintf("ImageSavingWindowController: the output folder %s takes no file: %s\n", folder.c_str(),
                     std::strerror(refused));
        m_stopReason = ErrorSentences::OfFolderRefusal(refused);
        m_stopFolder = folder;
        closeWindow();
        reportFailures();
        return;
    }
    // From here on _sourceEnum is the index of the file after the one in hand; prepareNext and
    // beginSave look ahead through it.
    _sourceFilePath = _saveImageList[_sourceEnum++];
    m_running = true;
    FNotificationCenter::Default().Post(kNote_SavingWillStart, this);
    // The timer's id is set to 0 as the timer fires, so haltWork does not cancel one that is
    // already spent.
    m_startTimer = FMainQueue::StartTimer(kStartDelay, false, [this] {
        m_startTimer = 0;
        startSaveAFile();
    });
}

void ImageSavingRoad::startSaveAFile()
{
    if (!_sourceFilePath)
        return;
    // Cancelled between two files (or before the first): the watch ends the
    // run without starting another save.
    if (_canceled.load())
    {
        startWatch();
        return;
    }
    _progressValue.store(0.0);
    ++_index;
    m_workerFile.store(_index);
    showFileProgress(0.0);
    flushWindow();
    _should8to16 = false;
    _should16to8 = false;
    setIndexText(std::to_string(_index) + " / " + std::to_string(_numOfImages));
    _saveIPReq->Clear();
    setImageURLToSaveIPReq(_sourceFilePath);
    _saveIPReq->m_eType = FIPManagerRequest::kRequestSave;

    // The entry lives only until this method returns, so the raw road copies what it needs later,
    // such as the lock state.
    const std::unique_ptr<FImageFileListEntry> entry = takeEntry();
    showImageEntry(entry.get());
    m_thumbnailShownAt.store(FMainQueue::Now());
    flushWindow();
    _imgWidth = static_cast<float>(entry->m_iCols);
    _imgHeight = static_cast<float>(entry->m_iRows);
    // A raw file is saved by the manager on the worker. Any other picture is decoded, filtered and
    // first written here on the main thread; its worker only corrects the bit depth.
    if (ReviewWindowRules::IsK7RPath(*_sourceFilePath))
        startRawRoad(*entry);
    else
        startJTRoad();
}

// Gathers the entry, and for raw files saved with their own settings also the properties. It runs
// on the read-ahead thread or on the main thread and touches no hand-off state itself; callers
// store the result under m_handoff.
std::unique_ptr<ImageSavingRoad::ReadAhead> ImageSavingRoad::readAhead(const std::string& path, bool thumbnail) const
{
    auto ahead = std::make_unique<ReadAhead>();
    ahead->path = path;
    ahead->entry = std::make_unique<FImageFileListEntry>();
    const FUnicodeStr url = ReviewWindowRules::RequestURL(path, ReviewWindowRules::IsCameraPath(path));
    ahead->entry->SetImageURL(url);
    // A raw saved with its own settings takes them from the entry's read of
    // its properties: nothing writes the file between that read and its
    // save's start (the settings written back go in after they are taken).
    const bool settingsFromFile = ReviewWindowRules::IsK7RPath(path) && _needGetParamForEach && _adjMode == 0;
    std::unique_ptr<FPropList>* props = settingsFromFile ? &ahead->props : nullptr;
    // Without the thumbnail, the answer of GetProps is kept in thumbnailDue, so takeEntry knows
    // whether one is still to be fetched.
    if (thumbnail)
        ahead->entry->GetPropsAndThumbnail(_ipMgr, _thumbnailPixels, _thumbnailPixels, props);
    else
        ahead->thumbnailDue = ahead->entry->GetProps(_ipMgr, props);
    return ahead;
}

std::unique_ptr<FImageFileListEntry> ImageSavingRoad::takeEntry()
{
    {
        std::lock_guard<std::mutex> lock(m_handoff);
        // Only facts read for this very path are used. The entry is moved out but the rest stays
        // in m_readAhead, since startRawRoad takes the properties from there.
        if (m_readAhead && m_readAhead->path == *_sourceFilePath && m_readAhead->entry)
        {
            // The file shows its own thumbnail at its turn.
            if (std::exchange(m_readAhead->thumbnailDue, false))
                m_readAhead->entry->GetIFLEThumbnail(_ipMgr, _thumbnailPixels, _thumbnailPixels);
            return std::move(m_readAhead->entry);
        }
        m_readAhead.reset();
    }
    // Read here; the properties read with the entry serve the save's
    // settings as those read ahead do.
    std::unique_ptr<ReadAhead> facts = readAhead(*_sourceFilePath);
    std::unique_ptr<FImageFileListEntry> entry = std::move(facts->entry);
    std::lock_guard<std::mutex> lock(m_handoff);
    // The properties go back to m_readAhead without the entry, to the same place as those read
    // ahead, and startRawRoad finds them there.
    m_readAhead = std::move(facts);
    return entry;
}

ImageSavingRoad::Output ImageSavingRoad::outputFor(const std::string& source) const
{
    if (!_outputFilePath.empty())
        return Output{FPlatformPath::ParentFolder(_outputFilePath), _outputFilePath};
    std::string folder = _outputDirPath;
    // Trailing slashes go, but a lone "/" stays: with the folder "/out//" and 8-bit TIFF,
    // "/pics/a.dng" is saved as "/out/a.tif".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string name =
        FPlatformPath::WithoutExtension(FPlatformPath::LastComponent(source)) + "." + OutputExtension(_fileFormat);
    return Output{folder, (folder == "/" ? "" : folder) + "/" + name};
}

// True lets the caller go on. Before false is returned the watch has been posted, so the caller
// must simply return, without calling skipFile, which would list the file as failed.
bool ImageSavingRoad::confirmOverwrite(const std::string& file)
{
    if (_allOverwriteOK || !Exists(file))
        return true;
    FAlert::Request question;
    question.style = FAlert::kWarningStyle;
    question.message = FLocalizedString::Get("OverWriteText");
    question.buttons = {FLocalizedString::Get("OverWriteYes"), FLocalizedString::Get("OverWriteNo"),
                        FLocalizedString::Get("OverWriteYesAll"), FLocalizedString::Get("OverWriteCancel")};
    switch (FAlert::Run(question))
    {
    case kOverwriteYes:
        return true;
    case kOverwriteYesToAll:
        _allOverwriteOK = true;
        return true;
    case kOverwriteCancel:
        _canceled.store(true);
        startWatch();
        closeWindow();
        return false;
    default:
        // A plain no leaves the old output and moves on; the file is not listed among the
        // failures.
        startWatch();
        return false;
    }
}

void ImageSavingRoad::startRawRoad(FImageFileListEntry& entry)
{
    FIPManagerRequest& request = *_saveIPReq;
    fillRawOutput(request, _imgWidth, _imgHeight);

    const Output output = outputFor(*_sourceFilePath);
    // Both checks have already seen to the next step when they answer false, through skipFile or
    // the watch.
    if (!outputFolderWritable(output.folder) || !confirmOverwrite(output.file))
        return;
    m_finalPath = output.file;
    // The free space must be larger than the estimate, so an answer of 0 always refuses the file.
    if (FreeSpace(output.folder) <= NeededSpace(_imgWidth, _imgHeight, _fileFormat))
    {
        skipFile("too little free space", Reason::kDiskFull);
        return;
    }
    // An output that cannot be replaced is kept, and the file skipped; one
    // that can stays until the new file is complete.
    if (!Replaceable(output.file, output.folder))
    {
        skipFile("output cannot be replaced", Reason::kTargetInTheWay);
        return;
    }

    if (_needGetParamForEach && _adjMode == 1)
    {
        // Automatic adjustment takes two passes over the same record: this one asks for the
        // values, and getAutoAdjustmentSettings later turns the record into the save.
        takeRawSettings(request, nullptr);
        request.m_eType = FIPManagerRequest::kRequestAutoSettings;
        // Remembered because the entry is gone by the time the settings may be written back.
        m_sourceLocked = entry.m_bLocked;
        joinWorker();
        m_worker.Run([this] { autoAdjustmentProgress(); });
        return;
    }
    if (_needGetParamForEach && _adjMode == 0)
    {
        std::unique_ptr<FPropList> readAhead;
        {
            std::lock_guard<std::mutex> lock(m_handoff);
            if (m_readAhead && m_readAhead->path == *_sourceFilePath)
                readAhead = std::move(m_readAhead->props);
        }
        if (readAhead)
        {
            // Read with the file's entry.
            takeRawSettings(request, readAhead.get());
        }
        else
        {
            // Nothing was read ahead, so the properties are asked for now and the main thread
            // waits. A failure is shown to the user, and the save still goes on with what
            // m_pImageProps holds.
            FIPManagerRequest properties;
            properties.m_usURL = request.m_usURL;
            properties.m_eType = FIPManagerRequest::kRequestProperties;
            if (FIPRequestWait::Run(*_ipMgr, properties) != FIPRequestWait::Outcome::kDone)
            {
                const int error = properties.m_Async.m_eError.load();
                FDebugPrintf("[ImageSavingWindowController startSaveAFile] getting property: IPManager returned %d (%s)\n",
                             error, properties.m_Async.m_sErrorStr.GetASCIIString());
                brenikAsyncAlertSheet(error);
            }
            takeRawSettings(request, properties.m_pImageProps);
        }
    }
    else
        takeRawSettings(request, nullptr);
    // The write-back copies its values from the request, so takeRawSettings must have filled it
    // first.
    if (_needSaveSettings)
        saveSettingsIntoRawFile(entry.m_bLocked);
    beginSave();
}

void ImageSavingRoad::fillRawOutput(FIPManagerRequest& request, float width, float height) const
{
    // Used both for the file in hand and by prepareNext, so a file set up ahead goes out with the
    // same options as one started at its turn.
    request.m_usSoftware = FUnicodeStr(kSoftwareName);
    request.m_AppVersion = ParseBundleVersion(FBundle::Version());
    FillOutputOptions(request, _fileFormat, _imageSize, _colorSpace, _qualityVal, width, height);
}

void ImageSavingRoad::takeRawSettings(FIPManagerRequest& request, const FPropList* fileProps) const
{
    switch (_adjMode)
    {
    case 0: request.m_eSettingMode = FIPManagerRequest::kSettingModeFile; break;
    case 1: request.m_eSettingMode = FIPManagerRequest::kSettingModeAuto; break;
    default: request.m_eSettingMode = FIPManagerRequest::kSettingModeCustom; break;
    }
    request.m_usSettingName = FUnicodeStr("");

    auto takeSettings = [&request](const FIPSettings& s) {
        request.m_fExposure = s.m_fExposure;
        request.m_fContrast = s.m_fContrast;
        request.m_fBlackness = s.m_fBlackness;
        request.m_fHighlight = s.m_fHighlight;
        request.m_fSharpness = s.m_fSharpness;
        request.m_fSaturation = s.m_fSaturation;
        request.m_fRetinex = s.m_fRetinex;
        request.m_cfColorAdjust = s.m_cfColorAdjust;
    };
    // Handed-in settings come before everything else and are the only ones that bring noise values
    // from _adjNoiseSettings. Mode 1 copies nothing here; the record keeps what the automatic pass
    // left in it.
    if (!_needGetParamForEach)
    {
        takeSettings(_adjSettings);
        request.m_fChromaNoise = _adjNoiseSettings.m_fChroma;
        request.m_fLumaNoise = _adjNoiseSettings.m_fLuma;
    }
    else if (_adjMode == 0)
        TakeSettingsFromProps(request, fileProps);
    else if (_adjMode != 1)
        takeSettings(_customSettings.value_or(FIPSettings()));
}

void ImageSavingRoad::saveSettingsIntoRawFile(bool locked)
{
    const FIPManagerRequest& source = *_saveIPReq;
    const std::u16string url = ToU16(source.m_usURL);
    // A locked file is unlocked for the write and locked again after it, whatever the write's
    // outcome.
    if (locked)
        lockImage(false, url);
    FIPManagerRequest write;
    write.m_usURL = source.m_usURL;
    write.m_eType = FIPManagerRequest::kRequestModify;
    RawFileSettings::Write(source, *write.m_pImageProps);
    FIPRequestWait::Run(*_ipMgr, write);
    if (locked)
        lockImage(true, url);
}

void ImageSavingRoad::beginSave()
{
    // m_finalPath must be set before this. The picture goes to a temporary file, and the name in
    // m_finalPath is taken only when requestToSaveImage commits it.
    m_output = std::make_unique<FReplacementFile>(m_finalPath);
    if (!m_output->IsOpen())
    {
        // Read before the reset, which destroys the object holding it.
        const int error = m_output->Error();
        m_output.reset();
        skipFile("no temporary file", ErrorSentences::OfWriteErrno(error));
        return;
    }
    _saveIPReq->m_usOutputPath = ToFUnicode(convertPathToBrenikURLString(std::string_view(m_output->Path())));
    joinWorker();
    {
        std::lock_guard<std::mutex> lock(m_handoff);
        m_readAhead.reset();
    }
    // Set before the worker starts, or a watch running early would take the save as ended.
    // m_saveWorkerRunning belongs to the main thread and tells prepareNext that this is a save,
    // not an automatic adjustment.
    _aFileSaving.store(true);
    m_saveWorkerRunning = true;
    // The file after this one, read beside its save (not a camera's: the
    // camera answers one request at a time).
    std::optional<std::string> next;
    if (_sourceEnum < _saveImageList.size() && !ReviewWindowRules::IsCameraPath(_saveImageList[_sourceEnum]))
        next = _saveImageList[_sourceEnum];
    m_worker.Run([this, next] { requestToSaveImage(next); });
}

bool ImageSavingRoad::takeSlotAndSubmit(FIPManagerRequest& request)
{
    FIPManagerRequest* own = &request;
    if (_sharedEngine == nullptr)
    {
        if (m_destroying.load())
            return false;
        _ipMgr->Request(own);
        return true;
    }
    return _sharedEngine->requestSlot().Take(
               own, {m_records[0].get(), m_records[1].get()}, [this] { return m_destroying.load(); }, -1.0,
               [this, own] { _ipMgr->Request(own); }) == RequestSlot::Taken::kTaken;
}

void ImageSavingRoad::requestToSaveImage(const std::optional<std::string>& next)
{
    // A quit waits for this file until its temporary file is in place or gone.
    FInFlightWrites::Hold hold;
    // The main thread set _saveIPReq before handing over the job and changes
    // it only once told of a file this worker went on to.
    FIPManagerRequest* request = _saveIPReq;
    // Each pass of the loop saves one file: request is its record and after is the file to read
    // ahead beside it. Both move on when the worker takes over a file set up by prepareNext.
    std::optional<std::string> after = next;
    for (;;)
    {
        if (!takeSlotAndSubmit(*request))
        {
            // A run being torn down ends here without an outcome and without the watch; haltWork
            // is joining this thread and sees to the rest.
            m_output.reset();
            m_syncThread.Wait();
            _aFileSaving.store(false);
            return;
        }
        // The next file's facts, read on a thread of their own while this
        // one drives the save: the pool's managers work on both at the same
        // time. A manager that is busy with the save (one that is no pool)
        // takes nothing more now. The main thread sets that file up once
        // they are read.
        if (after && !_canceled.load() && !_ipMgr->IsBusy())
        {
            // Its thumbnail, unless the one shown is to stay.
            const bool thumbnail = FMainQueue::Now() - m_thumbnailShownAt.load() >= ThumbnailHold().load();
            try
            {
                // The path is captured by value, because after changes when the loop goes on.
                m_readAheadThread.Run([this, path = *after, thumbnail] {
                    std::unique_ptr<ReadAhead> facts = readAhead(path, thumbnail);
                    {
                        std::lock_guard<std::mutex> lock(m_handoff);
                        m_readAhead = std::move(facts);
                    }
                    postToMain([this] { prepareNext(); });
                });
            }
            catch (const std::system_error&)
            {
                // No thread: the main thread reads them when that file starts.
            }
        }
        // After an automatic adjustment the save fills the bar's last fifth.
        if (request->m_eSettingMode == FIPManagerRequest::kSettingModeAuto)
            driveSaveRequest(*request, 80.0, 20.0);
        else
            driveSaveRequest(*request, 0.0, 100.0);
        m_readAheadThread.Wait();
        Ended ended;
        const FAsync::State end = request->m_Async.m_eState.load();
        // A cancelled save is neither done nor failed, so it is not counted and not listed for the
        // user.
        ended.failed = end != FAsync::kStateDone && end != FAsync::kStateCancelled;
        if (ended.failed)
        {
            // A refused write says why by its errno (a full disk, a folder
            // that refuses writing, a failing disk...).
            ended.error = request->m_Async.m_eError.load();
            ended.writeErrno = request->m_Async.m_iWriteErrno.load();
        }
        // The output takes its name only once complete and synced; else the
        // old output stays as it was. Its folder is flushed beside the next
        // file's save.
        ended.done = end == FAsync::kStateDone;
        if (ended.done && !m_output->Commit(-1, FReplacementFile::Placement::kReplace, FReplacementFile::FolderSync::kLater))
        {
            ended.done = false;
            ended.failed = true;
            ended.writeErrno = m_output->Error();
        }
        // The placed output is kept alive for the folder flush; one that was not committed is
        // destroyed by the reset below, and its temporary file goes with it.
        if (ended.done)
            syncFolderLater(std::move(m_output));
        m_output.reset();
        // On to the file set up ahead, unless this one was not saved, the
        // run is cancelled or the set-up no longer holds: the main thread
        // then starts the next file itself.
        std::unique_lock<std::mutex> lock(m_handoff);
        if (ended.done && m_prepared && !_canceled.load() && !m_destroying.load() && preparedStillFits(*m_prepared))
        {
            // The checks held, so the worker takes over the temporary file, the record and the
            // next path. prepared itself travels to the main thread in wentOn, where advanceTo
            // makes this file the one in hand.
            std::unique_ptr<Prepared> prepared = std::move(m_prepared);
            m_output = std::move(prepared->temporary);
            request = prepared->request;
            after = prepared->next;
            // The file number is stored before the progress is set back. showWorkerProgress reads
            // number, value and number again, so a value of the new file cannot pass as the old
            // one's.
            m_workerFile.store(prepared->ordinal);
            _progressValue.store(0.0);
            ended.wentOn = std::move(prepared);
            // Pushed directly rather than through reportEnded, which would lock m_handoff a second
            // time in this thread.
            m_ended.push_back(std::move(ended));
            lock.unlock();
            startWatch();
            continue;
        }
        lock.unlock();
        // The run's end comes after the renames are durable.
        m_syncThread.Wait();
        // The order matters: the outcome is queued, then the flag drops, then the watch is posted.
        // A watch that sees the flag down can therefore collect every outcome.
        reportEnded(std::move(ended));
        _aFileSaving.store(false);
        startWatch();
        return;
    }
}

void ImageSavingRoad::syncFolderLater(std::unique_ptr<FReplacementFile> placed)
{
    {
        // One thread at a time flushes. If it is still running, the entry just queued is enough,
        // because syncFolders looks at the list again before it stops.
        std::lock_guard<std::mutex> lock(m_syncMutex);
        m_toSync.push_back(std::move(placed));
        if (m_syncing)
            return;
        m_syncing = true;
    }
    try
    {
        m_syncThread.Run([this] { syncFolders(); });
    }
    catch (const std::system_error&)
    {
        // No thread: flushed here.
        syncFolders();
    }
}

void ImageSavingRoad::syncFolders()
{
    for (;;)
    {
        std::vector<std::unique_ptr<FReplacementFile>> placed;
        {
            std::lock_guard<std::mutex> lock(m_syncMutex);
            // Empty list and cleared flag are settled under one lock, so an output queued at this
            // moment either is found here or starts a new flush.
            if (m_toSync.empty())
            {
                m_syncing = false;
                return;
            }
            placed.swap(m_toSync);
        }
        // A folder's flush makes every rename in it before the flush
        // durable: the last output of each folder is flushed.
        for (std::size_t i = 0; i < placed.size(); ++i)
        {
            // With outputs /a/1, /b/2 and /a/3, the first is passed over because /a/3 comes later,
            // and the flushes for /b/2 and /a/3 cover all three.
            bool laterInFolder = false;
            for (std::size_t j = i + 1; j < placed.size() && !laterInFolder; ++j)
                laterInFolder = placed[j]->Target().size() > 0 &&
                                FPlatformPath::ParentFolder(placed[j]->Target()) == FPlatformPath::ParentFolder(placed[i]->Target());
            if (!laterInFolder)
                placed[i]->SyncFolder();
        }
    }
}

void ImageSavingRoad::prepareNext()
{
    // Setting up ahead makes sense only while a save worker runs that could take the file over.
    // This is called when facts arrive and again from the watch; when it gives up, the file is
    // simply started at its turn.
    if (!m_running || !m_saveWorkerRunning || !_aFileSaving.load() || _canceled.load() ||
        _sourceEnum >= _saveImageList.size())
        return;
    // What needs the main thread at the file's turn: the automatic
    // adjustment, the settings written into the raw file.
    if (_needSaveSettings || (_needGetParamForEach && _adjMode == 1))
        return;
    const std::string& source = _saveImageList[_sourceEnum];
    if (!ReviewWindowRules::IsK7RPath(source) || ReviewWindowRules::IsCameraPath(source))
        return;
    std::unique_lock<std::mutex> lock(m_handoff);
    // One file at most is set up. The path check also holds back facts that are a step too far:
    // when the worker has gone on and the main thread has not caught up, _sourceEnum still names
    // the file already being saved.
    if (m_prepared || !m_readAhead || m_readAhead->path != source || !m_readAhead->entry)
        return;
    // Properties that could not be read are said at the file's turn.
    if (_needGetParamForEach && _adjMode == 0 && !m_readAhead->props)
        return;
    // The facts are moved out and the lock is let go, so the worker is not held up while files are
    // checked and the temporary file is made. It cannot take this set-up before m_prepared is
    // stored.
    auto prepared = std::make_unique<Prepared>();
    prepared->facts = std::move(m_readAhead);
    lock.unlock();
    prepared->source = source;
    prepared->listIndex = _sourceEnum;
    prepared->ordinal = _index + 1;
    prepared->output = outputFor(source);
    prepared->overwriteAllowed = _allOverwriteOK;
    // An output that is there is asked about at its turn; one of the name
    // of the file in hand's output will be there then.
    const bool fits = prepared->output.file != m_finalPath &&
                      (prepared->overwriteAllowed || !Exists(prepared->output.file));
    if (fits)
        prepared->temporary = std::make_unique<FReplacementFile>(prepared->output.file);
    if (!fits || !prepared->temporary->IsOpen())
    {
        lock.lock();
        // The facts go back so that the file need not be read again at its turn, unless newer ones
        // have come in.
        if (!m_readAhead)
            m_readAhead = std::move(prepared->facts);
        return;
    }
    const FImageFileListEntry& entry = *prepared->facts->entry;
    prepared->width = static_cast<float>(entry.m_iCols);
    prepared->height = static_cast<float>(entry.m_iRows);
    FIPManagerRequest& request = *m_spareReq;
    request.Clear();
    request.m_usURL = ReviewWindowRules::RequestURL(source, false);
    request.m_eType = FIPManagerRequest::kRequestSave;
    fillRawOutput(request, prepared->width, prepared->height);
    takeRawSettings(request, prepared->facts->props.get());
    request.m_usOutputPath = ToFUnicode(convertPathToBrenikURLString(std::string_view(prepared->temporary->Path())));
    prepared->request = &request;
    if (prepared->listIndex + 1 < _saveImageList.size() &&
        !ReviewWindowRules::IsCameraPath(_saveImageList[prepared->listIndex + 1]))
        prepared->next = _saveImageList[prepared->listIndex + 1];
    lock.lock();
    m_prepared = std::move(prepared);
}

bool ImageSavingRoad::preparedStillFits(const Prepared& prepared) const
{
    // The same conditions as at a raw file's start, looked at again because the folder, the disk
    // or the output may have changed since prepareNext. The caller holds m_handoff.
    const Output& output = prepared.output;
    return FPlatformFileOps::FolderWritable(output.folder) == 0 &&
           (prepared.overwriteAllowed || !Exists(output.file)) &&
           FreeSpace(output.folder) > NeededSpace(prepared.width, prepared.height, _fileFormat) &&
           Replaceable(output.file, output.folder);
}

void ImageSavingRoad::dropPrepared()
{
    // Declared outside the locked block so that the temporary file is removed after the lock is
    // released.
    std::unique_ptr<Prepared> prepared;
    {
        std::lock_guard<std::mutex> lock(m_handoff);
        prepared = std::move(m_prepared);
        // Its facts serve its start.
        if (prepared && !m_readAhead)
            m_readAhead = std::move(prepared->facts);
    }
    // Its temporary output goes with it.
}

void ImageSavingRoad::forgetReadAhead()
{
    // dropPrepared may put facts back into m_readAhead, so the reset has to come after it.
    dropPrepared();
    std::lock_guard<std::mutex> lock(m_handoff);
    m_readAhead.reset();
}

void ImageSavingRoad::advanceTo(Prepared& prepared)
{
    // Brings the main thread to the file the worker is already saving. _index reaches the ordinal
    // set in prepareNext, and _sourceEnum again points one past the file in hand.
    ++_index;
    _sourceEnum = prepared.listIndex + 1;
    _sourceFilePath = prepared.source;
    _isCameraImage = false;
    // The record in use becomes _saveIPReq, and the finished one is free for the next set-up.
    std::swap(_saveIPReq, m_spareReq);
    m_finalPath = prepared.output.file;
    _imgWidth = prepared.width;
    _imgHeight = prepared.height;
    _should8to16 = false;
    _should16to8 = false;
    // After a cancel the window has been emptied and must stay so; the fields above are still
    // needed to name this file if it failed.
    if (_canceled.load())
        return;
    setIndexText(std::to_string(_index) + " / " + std::to_string(_numOfImages));
    if (!prepared.facts->thumbnailDue)
    {
        showImageEntry(prepared.facts->entry.get());
        m_thumbnailShownAt.store(FMainQueue::Now());
    }
    showWorkerProgress();
    flushWindow();
}

void ImageSavingRoad::driveSaveRequest(FIPManagerRequest& request, double start, double span)
{
    FIPRequestWait::Options options;
    options.betweenTurns = [&] {
        // With start 80 and span 20, progress 0.5 shows as 80 + 20 × 0.5 = 90. A negative progress
        // counts as 0.
        const double value = start + span * std::max(0.0, request.m_Async.m_fProgress.load());
        // Only a changed value is posted, so a manager turning without progress does not fill the
        // main queue.
        if (_progressValue.exchange(value) != value)
            postProgress();
    };
    // The bar reads the request's progress before each turn of the manager.
    options.betweenTurns();
    FIPRequestWait::Drive(*_ipMgr, request, options);
}

// Runs on the worker. The values land in the record, and the main thread then goes on to the save
// in getAutoAdjustmentSettings, which the worker posts as its last act.
void ImageSavingRoad::autoAdjustmentProgress()
{
    FIPManagerRequest& request = *_saveIPReq;
    if (!takeSlotAndSubmit(request))
        return;
    // The adjustment fills the bar's first four fifths.
    driveSaveRequest(request, 0.0, 80.0);
    postToMain([this] { getAutoAdjustmentSettings(); });
}

void ImageSavingRoad::getAutoAdjustmentSettings()
{
    FIPManagerRequest& request = *_saveIPReq;
    switch (request.m_Async.m_eState.load())
    {
    case FAsync::kStateDone:
        joinWorker();
        if (_canceled.load())
        {
            endRun();
            return;
        }
        // The auto mode stays set for the save, which is how requestToSaveImage knows to fill only
        // the last fifth of the bar.
        request.m_eSettingMode = FIPManagerRequest::kSettingModeAuto;
        request.m_eType = FIPManagerRequest::kRequestSave;
        if (_needSaveSettings)
            saveSettingsIntoRawFile(m_sourceLocked);
        beginSave();
        return;
    case FAsync::kStateFailed:
    {
        const int error = request.m_Async.m_eError.load();
        FDebugPrintf("[ImageSavingWindowController getAutoAdjustmentSettings:]: IPManager returned %d (%s)\n", error,
                     request.m_Async.m_sErrorStr.GetASCIIString());
        brenikAsyncAlertSheet(error);
        joinWorker();
        if (_canceled.load())
            endRun();
        else
            skipFile("automatic adjustment failed", ErrorSentences::OfCode(error, _isCameraImage));
        return;
    }
    case FAsync::kStateCancelled:
        // No watch is posted by the adjustment worker, so the run is ended here directly.
        joinWorker();
        endRun();
        return;
    default:
        showFileProgress(_progressValue.load());
        return;
    }
}

void ImageSavingRoad::skipFile(const std::string& why, Reason reason)
{
    if (_sourceFilePath)
    {
        FDebugPrintf("ImageSavingWindowController: %s not saved: %s\n", FPlatformPath::LastComponent(*_sourceFilePath).c_str(),
                     why.c_str());
        // A reason that would hit every later file becomes the run's stop reason and is told once,
        // instead of as one file's failure.
        if (!stopRunFor(reason))
            m_failedFiles.push_back({FPlatformPath::LastComponent(*_sourceFilePath), reason});
    }
    startWatch();
}

bool ImageSavingRoad::stopRunFor(Reason reason)
{
    if (!ErrorSentences::StopsEveryLaterWrite(reason))
        return false;
    m_stopReason = reason;
    if (m_stopFolder.empty() && _sourceFilePath)
        m_stopFolder = outputFor(*_sourceFilePath).folder;
    // No further file starts; the watch ends the run and reports it.
    _canceled.store(true);
    closeWindow();
    return true;
}

bool ImageSavingRoad::outputFolderWritable(const std::string& folder)
{
    const int refused = FPlatformFileOps::FolderWritable(folder);
    if (refused == 0)
        return true;
    // Noted before skipFile, since stopRunFor fills in a folder only when none is set.
    m_stopFolder = folder;
    skipFile(std::string("the output folder takes no file: ") + std::strerror(refused), ErrorSentences::OfFolderRefusal(refused));
    return false;
}

std::vector<std::string> ImageSavingRoad::failedFiles() const
{
    std::vector<std::string> names;
    for (const FailedFile& file : m_failedFiles)
        names.push_back(file.name);
    return names;
}

void ImageSavingRoad::postToMain(std::function<void()> work)
{
    // The token is checked when the work runs, not when it is posted: work queued before haltWork
    // dropped the token does nothing afterwards, and so does not touch a destroyed object.
    FMainQueue::Post([alive = std::weak_ptr<int>(m_alive), work = std::move(work)] {
        if (!alive.expired())
            work();
    });
}

void ImageSavingRoad::postOnce(std::atomic<bool>& posted, std::function<void()> work)
{
    if (posted.exchange(true))
        return;
    postToMain([&posted, work = std::move(work)] {
        // Cleared before the work runs, so that a change made meanwhile is posted again and not
        // lost. Posts made while one waits are folded into it.
        posted.store(false);
        work();
    });
}

void ImageSavingRoad::startWatch()
{
    postOnce(m_watchPosted, [this] { watchSaveStatus(); });
}

void ImageSavingRoad::postProgress()
{
    postOnce(m_progressPosted, [this] { showWorkerProgress(); });
}

void ImageSavingRoad::showWorkerProgress()
{
    // The save worker may go on to the next file before the main thread
    // makes it the file in hand: a value that is not the file in hand's, or
    // that may have become the next file's while it was read, waits.
    if (m_workerFile.load() != _index)
        return;
    const double value = _progressValue.load();
    if (m_workerFile.load() != _index)
        return;
    showFileProgress(value);
}

void ImageSavingRoad::showFileProgress(double fileValue)
{
    // File 2 of 4 at 50 percent puts the bar at 25 + 12.5 = 37.5.
    const double value = RunProgressPercent(_index, _numOfImages, fileValue);
    if (barValue() != value)
        setBarValue(value);
}

void ImageSavingRoad::stopTimer(FMainQueue::TimerId& timer)
{
    if (timer != 0)
        FMainQueue::Cancel(timer);
    timer = 0;
}

void ImageSavingRoad::joinWorker()
{
    m_worker.Wait();
}

void ImageSavingRoad::reportEnded(Ended ended)
{
    std::lock_guard<std::mutex> lock(m_handoff);
    m_ended.push_back(std::move(ended));
}

void ImageSavingRoad::collectOutcomes()
{
    for (;;)
    {
        Ended ended;
        {
            std::lock_guard<std::mutex> lock(m_handoff);
            if (m_ended.empty())
                return;
            ended = std::move(m_ended.front());
            m_ended.pop_front();
        }
        // applyOutcome judges the file still in hand, so it must come before advanceTo puts the
        // next one in its place.
        applyOutcome(ended);
        if (ended.wentOn)
        {
            if (!_canceled.load())
                showFileProgress(100.0);
            advanceTo(*ended.wentOn);
        }
    }
}

void ImageSavingRoad::applyOutcome(const Ended& ended)
{
    if (ended.done)
        ++m_savedCount;
    if (!ended.failed || !_sourceFilePath)
        return;
    Reason reason = Reason::kFileUnwritable;
    // A write errno names the cause best and comes first; the manager's error code is the
    // fallback, and with neither the file counts as unwritable.
    if (ended.writeErrno != 0)
        reason = ErrorSentences::OfWriteErrno(ended.writeErrno);
    else if (ended.error != 0)
        reason = ErrorSentences::OfCode(ended.error, _isCameraImage);
    if (!stopRunFor(reason))
        m_failedFiles.push_back({FPlatformPath::LastComponent(*_sourceFilePath), reason});
}

void ImageSavingRoad::watchSaveStatus()
{
    // The files the save worker ended and went on from, in order.
    collectOutcomes();
    if (_aFileSaving.load())
    {
        showWorkerProgress();
        // The facts of the next file may have come in before advanceTo had caught up, when
        // prepareNext turned them away; this is the second try.
        prepareNext();
        return;
    }
    joinWorker();
    m_saveWorkerRunning = false;
    // The worker may have reported its last outcome between the first collection and the look at
    // the flag; now that it is joined, nothing more can come.
    collectOutcomes();
    // A file set up ahead that the worker did not go on to is set up again
    // at its turn, with its checks and questions.
    dropPrepared();
    if (_canceled.load())
    {
        showImageEntry(nullptr);
        setIndexText("");
        setBarValue(0.0);
        endRun();
        return;
    }
    showFileProgress(100.0);
    flushWindow();
    if (_sourceEnum < _saveImageList.size())
    {
        _sourceFilePath = _saveImageList[_sourceEnum++];
        // The watch itself runs at a turn of the main loop: input has been
        // handled before it, and the window is drawn at the next turn.
        startSaveAFile();
        return;
    }
    _sourceFilePath.reset();
    showImageEntry(nullptr);
    setIndexText("");
    setBarValue(0.0);
    // The window closes before endRun, whose summary would otherwise stand over a window still
    // open.
    closeWindow();
    endRun();
}

void ImageSavingRoad::endRun()
{
    // m_running falls before the completion is posted, so a listener that looks sees the run as
    // over; the summary of failures comes last, as its alert waits for the user.
    m_running = false;
    forgetReadAhead();
    postComplete();
    releaseJTImage();
    reportFailures();
}

void ImageSavingRoad::postComplete()
{
    FNotificationUserInfo info;
    if (!_outputDirPath.empty())
        info[kInfo_outputDirPath] = FPlatformPath::DecodeName(_outputDirPath);
    FNotificationCenter::Default().Post(kNote_ImageSaveingCompleteNotification, this, info);
}

void ImageSavingRoad::reportFailures()
{
    // One line a file: its name and why it was not saved.
    std::u16string lines;
    for (const FailedFile& file : m_failedFiles)
    {
        if (!lines.empty())
            lines.push_back(u'\n');
        lines += VisibleText::FileName(file.name) + u": " + ErrorSentences::Sentence(file.reason);
    }
    std::u16string message;
    std::u16string informative;
    // A stopped run gets a headline with the cause and the number saved, and the files that failed
    // before it follow in the detail text. Without a stop the failed files alone make the message,
    // and without either no alert appears.
    if (m_stopReason != Reason::kUnknown)
    {
        const std::u16string count = ErrorSentences::SavedCount(m_savedCount, _numOfImages);
        const std::u16string folder = VisibleText::FileName(m_stopFolder);
        using ErrorSentences::Filled;
        if (m_stopReason == Reason::kDiskFull)
        {
            message = Filled(FLocalizedString::Get("SaveStoppedDiskFull"), {count});
            informative = FLocalizedString::Get("SaveStoppedDiskFullAdvice");
        }
        else
        {
            // Every stop reason other than a full disk or a vanished folder is told as a read-only
            // folder.
            const bool gone = m_stopReason == Reason::kFolderGone;
            message = Filled(FLocalizedString::Get(gone ? "SaveStoppedFolderGone" : "SaveStoppedFolderReadOnly"),
                             {folder, count});
            informative = FLocalizedString::Get("SaveStoppedFolderAdvice");
        }
        if (!lines.empty())
            informative += u"\n\n" + FLocalizedString::Get("SaveFailedTitle") + u"\n" + lines;
    }
    else if (!lines.empty())
    {
        message = FLocalizedString::Get("SaveFailedTitle");
        informative = lines;
    }
    else
        return;
    FAlert::Run(FAlert::kWarningStyle, message, informative, {FLocalizedString::Get("OK")});
}

void ImageSavingRoad::canceled(void*)
{
    // Only marks the run as cancelled and empties the window. The watch, posted by the worker as
    // it ends, or startSaveAFile before its next file, brings the run to its close.
    _canceled.store(true);
    showImageEntry(nullptr);
    setIndexText("");
    setBarValue(0.0);
    // The file in hand's save, or the next one's that the save worker has
    // gone on to.
    for (const auto& record : m_records)
        if (record->m_Async.m_eState.load() == FAsync::kStateWorking)
            record->m_Async.m_bCancel.store(true);
    closeWindow();
}

void ImageSavingRoad::brenikAsyncAlertSheet(int errorCode)
{
    FAlert::Request alert;
    alert.style = FAlert::kWarningStyle;
    alert.message = _sourceFilePath ? ErrorSentences::Filled(FLocalizedString::Get("FileCouldNotBeProcessed"),
                                                             {VisibleText::FileName(*_sourceFilePath)})
                                    : FLocalizedString::Get("GeneralErrorMsg");
    alert.informative = ErrorSentences::OfCodeSentence(errorCode, _isCameraImage);
    alert.buttons = {FLocalizedString::Get("OK")};
    alert.window = sheetWindow();
    FAlert::RunSheet(alert, [this](int code) { alertSheedDidEnd(code); });
}

void ImageSavingRoad::alertSheedDidEnd(int)
{
    // The alert is the presenter's and goes with its sheet.
}

// --- The JPEG/TIFF road ---

namespace
{
constexpr FColorSpace kJTSpaces[] = {kColorSpaceSRGB, kColorSpaceAppleRGB, kColorSpaceAdobeRGB,
                                     kColorSpaceColorMatchRGB, kColorSpaceROMMRGB};
constexpr float kJTScales[] = {1.0f, 0.5f, 2.0f};

// The TIFF reader's URL of a native path.
FUnicodeStr DiskURLOf(const std::string& path)
{
    return ToFUnicode(convertPathToBrenikURLString(std::string_view(path)));
}

// Holds one reference to an image and gives it back when the scope ends, also when the reader or
// the conversion throws.
struct ImageRef
{
    FImage* image = nullptr;
    ~ImageRef()
    {
        if (image != nullptr)
            image->RemoveRef();
    }
};
} // namespace

std::string ImageSavingRoad::SoftwareText(const std::string& getInfo)
{
    // The text up to the first comma: "App 2.1, rights" gives "App 2.1"; text without a comma is
    // used whole.
    const std::size_t comma = getInfo.find(',');
    return comma == std::string::npos ? getInfo : getInfo.substr(0, comma);
}

void ImageSavingRoad::makeFilterValuesFromAdjustSettings(const FIPSettings& settings)
{
    // The chain works the values out, and they are copied here because filteredImage writes this
    // object's values back into the chain. The white point comes straight from the settings.
    m_jtChain.makeFilterValuesFromAdjustSettings(settings);
    _exposureValue = m_jtChain._exposureValue;
    _highlightValue = m_jtChain._highlightValue;
    _contrastValue = m_jtChain._contrastValue;
    _shadowValue = m_jtChain._shadowValue;
    _saturationValue = m_jtChain._saturationValue;
    _sharpnessValue = m_jtChain._sharpnessValue;
    _blurValue = m_jtChain._blurValue;
    _whitePointColor = settings.m_cfColorAdjust;
}

std::shared_ptr<const FFilterImage> ImageSavingRoad::filteredImage(const std::shared_ptr<const FFilterImage>& source)
{
    if (!source)
        return nullptr;
    // Quarter turns only: the chain turns by 0, 90, 180 or 270 degrees.
    const int quarter = static_cast<int>(std::lround(_rotateValue / 90.0f));
    // Turns are brought into 0 to 3 also when negative: -90 gives -1, then (-1 + 4) % 4 = 3, which
    // is 270 degrees.
    m_jtChain._rotateValue = ((quarter % 4) + 4) % 4 * 90;
    m_jtChain._exposureValue = _exposureValue;
    m_jtChain._highlightValue = _highlightValue;
    m_jtChain._contrastValue = _contrastValue;
    m_jtChain._shadowValue = _shadowValue;
    m_jtChain._saturationValue = _saturationValue;
    m_jtChain._sharpnessValue = _sharpnessValue;
    m_jtChain._blurValue = _blurValue;
    const FColorFloat white = _whitePointColor.value_or(FColorFloat{1.0, 1.0, 1.0});
    m_jtChain._whitePointColor =
        FFilterColor(static_cast<float>(white.R), static_cast<float>(white.G), static_cast<float>(white.B));
    std::shared_ptr<const FFilterImage> image = m_jtChain.filteredImage(source);
    // At scale 1 the chain's own image is returned, so that startJTRoad can tell by the pointer
    // whether anything was changed.
    if (_saveScale != 1.0f && image)
    {
        if (!m_scaleFilter)
            m_scaleFilter = FFilterRegistry::Shared().Make("CILanczosScaleTransform");
        if (m_scaleFilter)
        {
            m_scaleFilter->SetValue("inputImage", image);
            m_scaleFilter->SetValue("inputScale", static_cast<double>(_saveScale));
            m_scaleFilter->SetValue("inputAspectRatio", 1.0);
            std::shared_ptr<const FFilterImage> scaled = m_scaleFilter->OutputImage();
            // The filter is kept for the next file, so its input is emptied; otherwise it would
            // hold on to this picture's memory.
            m_scaleFilter->SetValue("inputImage", FFilterValue{});
            if (scaled)
                image = std::move(scaled);
        }
    }
    return image;
}

void ImageSavingRoad::getAutoAdjustmentSettingsForJT()
{
    FIPSettings settings;
    if (_jtImage)
    {
        const FRectF extent = _jtImage->Extent();
        const int w = static_cast<int>(extent.width);
        const int h = static_cast<int>(extent.height);
        // Four bytes a pixel, with the product formed in size_t so that large pictures do not
        // overflow an int.
        _jtImgNonFilteredBuf.assign(static_cast<std::size_t>(w) * h * 4, 0);
        const FFilterContext context(FImagingColorSpace::SRGB(), FPixelProc2::kThreadedPixBands);
        if (w > 0 && h > 0 &&
            context.Render(*_jtImage, FRectF{extent.x, extent.y, double(w), double(h)}, FFilterContext::Format::kARGB8,
                           _jtImgNonFilteredBuf.data(), static_cast<std::size_t>(w) * 4))
        {
            JTAutoAdjustment::Source source;
            source.pixels = _jtImgNonFilteredBuf.data();
            source.width = w;
            source.height = h;
            source.format = FFilterContext::Format::kARGB8;
            try
            {
                JTAutoAdjustment::calcAutoAdjustSettingsForJT(source, settings);
            }
            catch (const FException& e)
            {
                FDebugPrintf("ImageSavingWindowController: automatic values failed: %s\n", e.Why());
            }
        }
    }
    // When there is no image or it cannot be rendered, settings still holds its defaults, and the
    // file is saved with those.
    makeFilterValuesFromAdjustSettings(settings);
}

ImageSavingRoad::JTOutputProperties ImageSavingRoad::makeJTOutputProperties(const FImageSource& source) const
{
    const FImageSource::Properties& in = source.GetProperties();
    JTOutputProperties out;
    out.list = std::make_shared<FPropList>(nullptr, "ImageProps");
    if (in.readerProperties)
        out.list->CopyPropPairs(in.readerProperties.get());
    // The source's EXIF facts go out as they came in; a source without any
    // gets none made up, only the saved picture's own (its size and colour
    // space).
    ExifCarriedEntries::KeepNoneWhenAbsent(*out.list);
    out.tiff = _fileFormat == 1 || _fileFormat == 2;
    // The output shows as the source showed: the source is read upright and
    // its pixels are written as the windows show them (with any quarter turn
    // of the review window), so an orientation the source had becomes 1.
    const auto kept = [](int orientation) { return orientation == 0 ? 0 : 1; };
    out.orientation = kept(in.orientation);
    out.tiffPresent = true;
    out.tiffOrientation = kept(in.tiff.orientation);
    out.tiffCompression = in.tiff.compression;
    if (in.tiff.orientation != 0 && out.tiff)
        out.tiffCompression = 0;  // no compression
    // The general orientation goes first and the TIFF one is used only when that is 0, so the
    // field is 0 or 1.
    out.orientationField = out.orientation != 0 ? out.orientation : out.tiffOrientation;
    // The slider's 0 to 12 becomes 0.5 to 1: quality 6 gives 6 / 24 + 0.5 = 0.75.
    out.lossyQuality = static_cast<float>(_qualityVal) / 24.0f + 0.5f;
    out.depth = _fileFormat == 2 ? 16 : 8;
    out.tiffSoftware = SoftwareText(FBundle::GetInfoString());
    out.list->SetStrPropValue(FUnicodeStr("rpSoftware"), FUnicodeStr(out.tiffSoftware.c_str()));
    out.colorSpace = Row(kJTSpaces, _colorSpace);
    out.list->SetIntPropValue(FUnicodeStr("rpColorSpace"), static_cast<unsigned int>(out.colorSpace));
    // EXIF knows 1 for sRGB and 65535 for uncalibrated, which stands for every other space here.
    out.exifColorSpace = out.colorSpace == kColorSpaceSRGB ? 1 : 65535;
    return out;
}

void ImageSavingRoad::releaseJTImage()
{
    _jtImage.reset();
    _filteredImage.reset();
}

void ImageSavingRoad::startJTRoad()
{
    // 1. The source, decoded whole before anything is written.
    _cgColorSpace.reset();
    _fileURL = ToU16(_saveIPReq->m_usURL);
    std::unique_ptr<FImageSource> source = FImageSource::Create(_fileURL);
    // The former file's pictures are let go before this one is decoded, so that two are not in
    // memory together.
    releaseJTImage();
    if (!source)
    {
        // A missing file is told apart from a damaged one. A camera path is not looked up on disk,
        // so it counts as unreadable.
        const bool gone = !_isCameraImage && !Exists(*_sourceFilePath);
        skipFile("the source cannot be read", gone ? Reason::kFileGone : Reason::kFileUnreadable);
        return;
    }
    _jtImage = source->CreateImage();
    if (!_jtImage)
    {
        skipFile("the source cannot be decoded", Reason::kFileUnreadable);
        return;
    }
    // 2 to 5. Output properties, type, scale, quality, depth, software and space.
    const JTOutputProperties properties = makeJTOutputProperties(*source);
    const bool sixteenBitSource = source->GetProperties().depth == 16;
    source.reset();
    // Replaces any scale given through setFilterValues: the output size decides for this road.
    _saveScale = Row(kJTScales, _imageSize);
    _cgColorSpace = FImagingColorSpace::Builtin(properties.colorSpace);

    // 6. The output file and the question.
    const Output output = outputFor(*_sourceFilePath);
    if (!outputFolderWritable(output.folder) || !confirmOverwrite(output.file))
        return;
    if (!Replaceable(output.file, output.folder))
    {
        skipFile("output cannot be replaced", Reason::kTargetInTheWay);
        return;
    }
    _jtSaveFilePath = output.file;

    // 7. The chain values of this file.
    if (_needGetParamForEach)
    {
        // A JPEG or TIFF in mode 0 gets the default settings; they are set afresh, as the values
        // of the former file would otherwise stay.
        if (_adjMode == 0)
            makeFilterValuesFromAdjustSettings(FIPSettings());
        else if (_adjMode == 1)
            getAutoAdjustmentSettingsForJT();
        else
            makeFilterValuesFromAdjustSettings(_customSettings.value_or(FIPSettings()));
    }
    // 8. The chain.
    _filteredImage = filteredImage(_jtImage);
    const bool unchanged = _filteredImage == _jtImage;

    // 11. The bit-depth flags.
    if (sixteenBitSource && unchanged && _fileFormat == 1)
        _should16to8 = true;
    else if (_fileFormat == 2)
        _should8to16 = true;

    // 9 and 12. Rendered into the output space and written to a fresh
    // temporary file, which takes the output's name only once complete.
    FImageDestination::Type type = properties.tiff ? FImageDestination::Type::kTIFF : FImageDestination::Type::kJPEG;
    int depth = properties.depth;
    // Normally the depth asked for is written; the switch set through SetJTFirstWriteOtherDepth
    // makes the first write use the other one, so that the worker has to rewrite the file.
    if (properties.tiff && JTFirstWriteOtherDepth().load())
        depth = depth == 16 ? 8 : 16;
    m_finalPath = output.file;
    FReplacementFile replacement(m_finalPath);
    if (!replacement.IsOpen())
    {
        skipFile("no temporary file", ErrorSentences::OfWriteErrno(replacement.Error()));
        return;
    }
    bool written = false;
    int writeErrno = 0;
    {
        FImageDestination destination(ToU16(DiskURLOf(replacement.Path())), type);
        destination.SetProperties(properties.list.get());
        destination.SetColorSpace(properties.colorSpace);
        destination.SetLossyQuality(properties.lossyQuality);
        destination.SetDepth(depth);
        destination.SetOrientation(properties.orientationField);
        // Rendered with 16 bits when the source has them or the output keeps them, so that
        // precision is lost only at the final write.
        const bool sixteenBitRender = sixteenBitSource || (properties.tiff && properties.depth == 16);
        written = _filteredImage && destination.AddImage(_filteredImage, sixteenBitRender, FPixelProc2::kThreadedPixBands) &&
                  WriteDestination(destination);
        if (!written)
        {
            FDebugPrintf("ImageSavingWindowController: %s\n", destination.Error().c_str());
            writeErrno = destination.WriteErrno();
        }
    }
    _filteredImage.reset();
    if (written && !replacement.Commit())
    {
        written = false;
        writeErrno = replacement.Error();
    }
    if (!written)
    {
        skipFile("the file could not be written",
                 writeErrno != 0 ? ErrorSentences::OfWriteErrno(writeErrno) : Reason::kFileUnwritable);
        return;
    }
    // JPEG counts as 8 bits; the worker compares this with the wanted depth to see whether a
    // rewrite is needed.
    m_jtWrittenDepth = type == FImageDestination::Type::kTIFF ? depth : 8;
    joinWorker();
    _aFileSaving.store(true);
    m_worker.Run([this, properties] { requestToSaveImageJT(properties); });
}

void ImageSavingRoad::requestToSaveImageJT(const JTOutputProperties& properties)
{
    // A quit waits until the rewritten file is in place or removed.
    FInFlightWrites::Hold hold;
    Ended ended;
    _progressValue.store(50.0);
    postProgress();
    // A 16-bit TIFF first written with 16 bits needs no rewrite, and the worker then only reports
    // the file as done.
    const int wanted = _should8to16 ? 16 : 8;
    if ((_should8to16 || _should16to8) && m_jtWrittenDepth != wanted)
    {
        FReplacementFile replacement(_jtSaveFilePath);
        bool done = false;
        try
        {
            const FUnicodeStr url = DiskURLOf(_jtSaveFilePath);
            // The file as written: its rows as stored.
            std::unique_ptr<FPictureReader> reader = std::make_unique<FPictureReader>(url.GetUnicodeString());
            reader->SetAppliedOrientation(1);
            int cols = 0, rows = 0;
            FPixmap::Type type = 0;
            reader->GetDimensions(cols, rows, type);
            ImageRef read{new FImage(cols, rows, type, 4)};
            reader->ReadImage(*read.image->GetPixmap());
            reader.reset();
            ImageRef converted{new FImage(cols, rows, wanted == 16 ? FPixelClass48RGB::Type() : FPixelClass24RGB::Type(), 4)};
            FPixelProc2::ConvertColorPixmap(read.image->GetPixmap(), converted.image->GetPixmap(), nullptr);
            if (replacement.IsOpen())
            {
                FImageDestination destination(ToU16(DiskURLOf(replacement.Path())), FImageDestination::Type::kTIFF);
                destination.SetProperties(properties.list.get());
                destination.SetColorSpace(properties.colorSpace);
                destination.SetDepth(wanted);
                destination.SetOrientation(properties.orientationField);
                done = destination.AddPixmap(*converted.image->GetPixmap()) && WriteDestination(destination);
                if (!done)
                    FDebugPrintf("ImageSavingWindowController: rewrite failed: %s\n", destination.Error().c_str());
            }
        }
        catch (const FException& e)
        {
            FDebugPrintf("ImageSavingWindowController: rewrite failed: %s (%s)\n", e.What(), e.Why());
        }
        catch (const std::exception& e)
        {
            FDebugPrintf("ImageSavingWindowController: rewrite failed: %s\n", e.what());
        }
        // The file stays as first written unless the new one is complete and
        // in place; a file left in the other depth is a failed save, named
        // in the summary.
        if (done && !replacement.Commit())
        {
            done = false;
            ended.writeErrno = replacement.Error();
        }
        if (!done)
            ended.failed = true;
    }
    ended.done = !ended.failed;
    // Outcome first, then the flag, then the watch, as in requestToSaveImage.
    reportEnded(std::move(ended));
    _progressValue.store(100.0);
    // Cleared while the flag is still up, so the main thread does not set the next file's path at
    // the same time.
    _jtSaveFilePath.clear();
    _aFileSaving.store(false);
    startWatch();
}
