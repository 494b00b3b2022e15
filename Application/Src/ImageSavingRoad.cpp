/*
 * Saves a list of images one after another without blocking the caller for the whole run. Timers
 * on the main queue start each file and watch its progress, while a worker thread waits for the
 * shared request slot, drives the image pool and moves the finished file into place. The two sides
 * meet in a few atomics, and other results of the worker are read only after it has been joined. A
 * single request object is reused for each file, first for automatic settings where that mode asks
 * for it, then for the save. Options must be set before startSavingAsync; every way through a file
 * leads back to the watch timer or to endRun.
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
#include <random>

#include "ColorCompensation.h"
#include "FAlert.h"
#include "FAsync.h"
#include "FBundle.h"
#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFolder.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FImageFileListEntry.h"
#include "FInFlightWrites.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "MainWindowServices.h"
#include "NotificationNames.h"
#include "ReviewWindowRules.h"
#include "UnicodeTextConversion.h"
#include "VbnPathAddition.h"

namespace
{
ImageSavingRoad::SleepFunction& InstalledSleep()
{
    static ImageSavingRoad::SleepFunction sleep;
    return sleep;
}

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

void Sleep(double seconds)
{
    if (InstalledSleep())
        InstalledSleep()(seconds);
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::uint64_t FreeSpace(const std::string& folder)
{
    return InstalledFreeSpace() ? InstalledFreeSpace()(folder) : ImageSavingRoad::FolderSpaceFree(folder);
}

std::string LastComponent(const std::string& path)
{
    // "/in/a.tif" gives "a.tif", a name without a slash comes back whole, and a path ending in a
    // slash gives an empty name.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutExtension(const std::string& name)
{
    const std::size_t dot = name.find_last_of('.');
    // Only the last extension goes: "a.b.tif" becomes "a.b". A name whose only dot is its first
    // character, such as ".hidden", is kept, since cutting it would leave nothing.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ParentFolder(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // A bare file name lies in the current folder, and "/a.jpg" lies in "/", where cutting at the
    // slash would give an empty path.
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path)
{
    struct stat info{};
    // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
    // existing and is asked about.
    return lstat(path.c_str(), &info) == 0;
}

// An existing output can go when it is no folder and its folder lets
// entries be removed and added.
bool Replaceable(const std::string& file, const std::string& folder)
{
    struct stat info{};
    if (lstat(file.c_str(), &info) != 0)
        return true;
    // Folder rights matter here, not the file's own, because the old output is replaced by a
    // rename, which changes the folder's entries.
    return !S_ISDIR(info.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
}

// Makes "~~~" + name + a suffix nobody can guess in the folder, exclusively;
// "" when none can be made.
std::string MakeTemporaryFile(const std::string& folder, const std::string& name)
{
    // Static, so the generator is seeded once and goes on from one file to the next instead of
    // starting again.
    static std::mt19937_64 generator{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 32; ++attempt)
    {
        std::string suffix = ".";
        std::uint64_t bits = generator();
        for (int i = 0; i < 10; ++i, bits /= 36)
            suffix += kDigits[bits % 36];
        const std::string path = folder + "/" + ImageSavingRoad::kTemporaryPrefix + name + suffix;
        // O_EXCL makes the call fail when the name is taken, so an existing file is never opened
        // or emptied. The descriptor is closed at once; the file stays behind empty to hold the
        // name for the save.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            close(fd);
            return path;
        }
        // Only a name clash is worth another try with a new suffix. Any other error, such as a
        // missing folder or no write permission, would come back each time.
        if (errno != EEXIST)
            return "";
    }
    return "";
}

int ToInt(const std::string& text)
{
    // strtol stops at the first character that is no digit, so "3 (45)" gives 3, and text without
    // a leading number gives 0.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}
} // namespace

ImageSavingRoad::ImageSavingRoad() : _saveIPReq(std::make_unique<FIPManagerRequest>())
{
    _ipMgr = InstalledPool() ? InstalledPool()() : FIPManager::CreatePool();
}

ImageSavingRoad::~ImageSavingRoad()
{
    // The flags go up before the join: m_destroying ends the worker's wait for the slot and the
    // cancel flag asks a running request to stop. Joining first could wait as long as another
    // request holds the slot.
    m_destroying.store(true);
    _canceled.store(true);
    if (_saveIPReq->m_Async.m_eState.load() == FAsync::kStateWorking)
        _saveIPReq->m_Async.m_bCancel.store(true);
    joinWorker();
    if (m_outcomePending)
        collectOutcome();
    stopTimer(m_startTimer);
    stopTimer(m_watchTimer);
    stopTimer(m_autoTimer);
    // The slot is emptied only when it holds this object's request, which is about to be
    // destroyed. Another owner's request stays where it is.
    if (_mainWindowController != nullptr &&
        ReviewWindowRules::HoldsSlot(_mainWindowController->curIPReq(), {_saveIPReq.get()}))
        _mainWindowController->setCurIPReq(nullptr);
}

// --- Setters ---

void ImageSavingRoad::setMainWindowController(MainWindowServices* controller)
{
    _mainWindowController = controller;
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
    // outputFor prefers a single output file to a folder, so choosing a folder has to drop an
    // earlier file path or it would have no effect.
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
    // With fixed settings the files are no longer asked for their own. This also makes
    // startSavingAsync begin with overwriting allowed, so no question is put for existing outputs.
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
    if (values == nullptr)
    {
        // Null goes back to settings taken per file, even if setAdjustSettings was called before,
        // so the order of these two setters matters.
        _filterValues.reset();
        _needGetParamForEach = true;
        return;
    }
    // Exactly nine floats are read, so the caller's array must hold at least that many.
    _filterValues = std::vector<float>(values, values + 9);
    _needGetParamForEach = false;
}

void ImageSavingRoad::setWhitePointColor(const FColorFloat& colour)
{
    _whitePointColor = colour;
}

// --- Rules ---

FAppVersion ImageSavingRoad::ParseBundleVersion(const std::string& version)
{
    // "1.2.3 (45)" becomes 1, 2, 3 and build 45: the parts are cut at the dots, and the third, "3
    // (45)", is read only up to the space. Fields that are missing stay 0.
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
    // At most four characters after the parenthesis are read, so "(45)" gives 45 while "(12345)"
    // gives 1234.
    if (paren != std::string::npos)
        parsed.m_uiVersionBuildNum = static_cast<std::uint32_t>(std::max(0, ToInt(version.substr(paren + 1, 4))));
    return parsed;
}

namespace
{
struct FormatRow
{
    FIPManagerRequest::FileKind kind;
    FIPManagerRequest::OutputFormat pixels;
    bool exif;
    // Estimated bytes in the output for each pixel, used by NeededSpace: 3 and 6 match
    // uncompressed 24 and 48 bit pixels, and 0.33 allows for JPEG compression.
    float spaceFactor;
    const char* extension;
};
// The rows are picked by the file format code, so their order is part of the interface: 0 is JPEG,
// 1 is TIFF with 24 bits and 2 is TIFF with 48 bits.
constexpr FormatRow kFormats[] = {
    {FIPManagerRequest::kFileKindJPEG, FIPManagerRequest::kRGB24, true, 0.33f, "jpg"},
    {FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, false, 3.0f, "tif"},
    {FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB48, false, 6.0f, "tif"},
};
constexpr float kScales[] = {1.0f, 0.5f, 2.0f};
constexpr FColorSpace kSpaces[] = {kColorSpaceSRGB, kColorSpaceAppleRGB, kColorSpaceAdobeRGB,
                                   kColorSpaceColorMatchRGB, kColorSpaceROMMRGB};

template <typename T, std::size_t N>
const T& Row(const T (&table)[N], int code)
{
    // A code outside the table, negative ones included, falls back to row 0 instead of reading
    // past the array. For formats that means JPEG, for scales full size and for colour spaces
    // sRGB.
    return table[code >= 0 && code < static_cast<int>(N) ? code : 0];
}
} // namespace

double ImageSavingRoad::FillOutputOptions(FIPManagerRequest& request, int fileFormat, int imageSize, int colorSpace,
                                          int quality, float width, float height)
{
    const FormatRow& format = Row(kFormats, fileFormat);
    request.m_eFileKind = format.kind;
    request.m_eOutputFormat = format.pixels;
    // The flag is only switched on here, never off, so a reused request has to be cleared before
    // it comes in.
    if (format.exif)
        request.m_bWriteExif = true;
    const float scale = Row(kScales, imageSize);
    // Adding 0.5 before the cut rounds to the nearest pixel: a height of 2001 at half size is
    // 1000.5, then 1001.0, and gives 1001.
    const int outHeight = static_cast<int>(static_cast<float>(scale * height) + 0.5f);
    const int outWidth = static_cast<int>(static_cast<float>(scale * width) + 0.5f);
    request.m_OutputSize = FSize{outWidth, outHeight};
    request.m_CropRect = FRect{0, 0, outWidth, outHeight};
    request.m_ColorSpace = Row(kSpaces, colorSpace);
    // Quality is held to 0 to 12, so 15 becomes 12 and -1 becomes 0.
    request.m_uiQuality = static_cast<std::uint32_t>(std::clamp(quality, 0, 12));
    return format.spaceFactor;
}

std::uint64_t ImageSavingRoad::NeededSpace(float width, float height, int fileFormat)
{
    // 4000 by 3000 pixels in format 2 give 12,000,000 * 6 = 72,000,000 bytes. A size of zero or
    // less needs 0, which also avoids converting a negative float to an unsigned number.
    const float need = width * height * Row(kFormats, fileFormat).spaceFactor;
    return need > 0.0f ? static_cast<std::uint64_t>(need) : 0;
}

const char* ImageSavingRoad::OutputExtension(int fileFormat)
{
    return Row(kFormats, fileFormat).extension;
}

void ImageSavingRoad::TakeSettingsFromProps(FIPManagerRequest& request, const FPropList* props)
{
    // A missing list and a missing key end the same way, with the fallback. The request therefore
    // always gets a full set of values: 0 for the adjustments and 0.5 for both kinds of noise.
    auto number = [props](const char* key, double fallback) {
        return props != nullptr ? props->GetFloatPropValue(FUnicodeStr(key), fallback) : fallback;
    };
    request.m_fExposure = number("rpExposureCompensation", 0.0);
    request.m_fContrast = number("rpContrast", 0.0);
    request.m_fBlackness = number("rpShadow", 0.0);
    request.m_fHighlight = number("rpHighlight", 0.0);
    request.m_fSharpness = number("rpSharpness", 0.0);
    request.m_fSaturation = number("rpSaturation", 0.0);
    request.m_fRetinex = number("rpFillFlash", 0.0);
    request.m_fChromaNoise = number("rpChromaNoise", 0.5);
    request.m_fLumaNoise = number("rpLumaNoise", 0.5);
    bool found = false;
    // A named object, because text may be a reference to it and is used further down.
    const FUnicodeStr empty;
    const FUnicodeStr& text =
        props != nullptr ? props->GetStrPropValue(FUnicodeStr("rpColorAdjust"), empty, &found) : empty;
    // Without a stored colour each gain is 1.0, which leaves the channels as they are.
    request.m_cfColorAdjust = found ? CCStringToRGBGains(text.GetASCIIString()) : FColorFloat{1.0, 1.0, 1.0};
}

// --- Seams ---

ImageSavingRoad::SleepFunction ImageSavingRoad::SetSleepFunction(SleepFunction sleep)
{
    // Returns the earlier function so that it can be put back. The worker calls the sleep function
    // without a lock, so it should be exchanged only while no run is going.
    return std::exchange(InstalledSleep(), std::move(sleep));
}

ImageSavingRoad::FreeSpaceFunction ImageSavingRoad::SetFreeSpaceFunction(FreeSpaceFunction freeSpace)
{
    return std::exchange(InstalledFreeSpace(), std::move(freeSpace));
}

ImageSavingRoad::PoolFunction ImageSavingRoad::SetPoolFunction(PoolFunction pool)
{
    return std::exchange(InstalledPool(), std::move(pool));
}

std::uint64_t ImageSavingRoad::FolderSpaceFree(const std::string& folder)
{
    const std::u16string url = convertPathToBrenikURLString(std::string_view(folder + "/"));
    // Each failure here, be it a path that cannot be converted, no handle or an exception, reports
    // 0 bytes. startRawRoad then skips the file, because 0 is never more than the space needed.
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
    // Besides filling the URL this remembers whether the image lies on a camera, and the URL is
    // built from that answer.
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
    // A second start during a run is ignored, which keeps the list position and the failure list
    // of the running one intact.
    if (m_running)
        return;
    _numOfImages = static_cast<int>(_saveImageList.size());
    _canceled.store(false);
    _index = 0;
    _allOverwriteOK = !_needGetParamForEach;
    m_failedFiles.clear();
    _sourceEnum = 0;
    _sourceFilePath.reset();
    // An empty list ends here, before m_running is set and before any notification, so listeners
    // get neither a start nor a completion.
    if (_saveImageList.empty())
        return;
    // _sourceEnum is the index of the next file, not of the current one. With three files it is 1
    // while the first is being saved.
    _sourceFilePath = _saveImageList[_sourceEnum++];
    m_running = true;
    FNotificationCenter::Default().Post(kNote_SavingWillStart, this);
    m_startTimer = FMainQueue::StartTimer(kStartDelay, false, [this] {
        // The one-shot timer is spent once it fires. Its id is cleared first so that a later
        // stopTimer does not cancel an id that is no longer ours.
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
    setBarValue(0.0);
    flushWindow();
    ++_index;
    _is16BitTiff = false;
    _needConvert16Bit = false;
    setIndexText(std::to_string(_index) + " / " + std::to_string(_numOfImages));
    // The request still holds the previous file's values. It must be cleared before the URL and
    // the type are set, or they would be lost again.
    _saveIPReq->Clear();
    setImageURLToSaveIPReq(_sourceFilePath);
    _saveIPReq->m_eType = FIPManagerRequest::kRequestSave;

    // The entry lives only until this method returns, which is why the automatic mode reads the
    // file's properties afresh later on.
    FImageFileListEntry entry;
    entry.SetImageURL(_saveIPReq->m_usURL);
    entry.GetPropsAndThumbnail(_ipMgr, kThumbnailSide, kThumbnailSide);
    showImageEntry(&entry);
    flushWindow();
    _imgWidth = static_cast<float>(entry.m_iCols);
    _imgHeight = static_cast<float>(entry.m_iRows);
    if (ReviewWindowRules::IsK7RPath(*_sourceFilePath))
        startRawRoad(entry);
    else
        startJTRoad();
}

ImageSavingRoad::Output ImageSavingRoad::outputFor(const std::string& source) const
{
    // A fixed output file wins over the folder and is used for whatever source comes in.
    if (!_outputFilePath.empty())
        return Output{ParentFolder(_outputFilePath), _outputFilePath};
    std::string folder = _outputDirPath;
    // Trailing slashes go, but a lone "/" stays. "/out//" with the source "/in/a.dng" and format 0
    // gives "/out/a.jpg"; the folder "/" gives "/a.jpg" and not "//a.jpg".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string name = WithoutExtension(LastComponent(source)) + "." + OutputExtension(_fileFormat);
    return Output{folder, (folder == "/" ? "" : folder) + "/" + name};
}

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
        // The answer holds for the rest of the run; startSavingAsync sets the flag anew for the
        // next one.
        _allOverwriteOK = true;
        return true;
    case kOverwriteCancel:
        // The flag must be up before the watch next fires, since the watch then ends the run
        // instead of going on to the next file.
        _canceled.store(true);
        startWatch();
        closeWindow();
        return false;
    default:
        // "No", or any other answer, moves on to the next file through the watch. The file is not
        // listed as failed, because leaving it out was the user's choice. The caller only has to
        // return.
        startWatch();
        return false;
    }
}

void ImageSavingRoad::startRawRoad(FImageFileListEntry& entry)
{
    FIPManagerRequest& request = *_saveIPReq;
    request.m_usSoftware = FUnicodeStr(kSoftwareName);
    request.m_AppVersion = ParseBundleVersion(FBundle::Version());
    FillOutputOptions(request, _fileFormat, _imageSize, _colorSpace, _qualityVal, _imgWidth, _imgHeight);

    const Output output = outputFor(*_sourceFilePath);
    if (!confirmOverwrite(output.file))
        return;
    m_finalPath = output.file;
    // Equal is not enough: the free space must exceed the estimate, so a file needing 72,000,000
    // bytes is skipped when exactly that many are free.
    if (FreeSpace(output.folder) <= NeededSpace(_imgWidth, _imgHeight, _fileFormat))
    {
        skipFile("too little free space");
        return;
    }
    // An output that cannot be replaced is kept, and the file skipped; one
    // that can stays until the new file is complete.
    if (!Replaceable(output.file, output.folder))
    {
        skipFile("output cannot be replaced");
        return;
    }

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
    if (_needGetParamForEach)
    {
        if (_adjMode == 0)
        {
            FIPManagerRequest properties;
            properties.m_usURL = request.m_usURL;
            properties.m_eType = FIPManagerRequest::kRequestProperties;
            _ipMgr->Request(&properties);
            // This wait runs on the main queue and drives the pool itself through Idle until the
            // request leaves the working state.
            while (properties.m_Async.m_eState.load() == FAsync::kStateWorking)
                _ipMgr->Idle();
            if (properties.m_Async.m_eState.load() != FAsync::kStateDone)
            {
                const int error = properties.m_Async.m_eError.load();
                FDebugPrintf("[ImageSavingWindowController startSaveAFile] getting property: IPManager returned %d (%s)\n",
                             error, properties.m_Async.m_sErrorStr.GetASCIIString());
                brenikAsyncAlertSheet(error);
            }
            // After a failed request the error is shown, but the file is still saved, with the
            // fallback for each property that is missing.
            TakeSettingsFromProps(request, properties.m_pImageProps);
        }
        else if (_adjMode == 1)
        {
            request.m_eType = FIPManagerRequest::kRequestAutoSettings;
            // Assigning to a std::thread that is still joinable ends the program, so the previous
            // worker is joined first.
            joinWorker();
            m_worker = std::thread([this] { autoAdjustmentProgress(); });
            m_autoTimer = FMainQueue::StartTimer(kAutoAdjustInterval, true, [this] { getAutoAdjustmentSettings(); });
            // The save cannot start yet. getAutoAdjustmentSettings polls the request and calls
            // beginSave once the settings have been worked out.
            return;
        }
        else
            takeSettings(_customSettings.value_or(FIPSettings()));
    }
    else
    {
        // The same values serve each file of the run. Only this branch uses the noise settings
        // given to the setter.
        takeSettings(_adjSettings);
        request.m_fChromaNoise = _adjNoiseSettings.m_fChroma;
        request.m_fLumaNoise = _adjNoiseSettings.m_fLuma;
    }
    if (_needSaveSettings)
        saveSettingsIntoRawFile(entry.m_bLocked);
    beginSave();
}

void ImageSavingRoad::startJTRoad()
{
    // JPEG and TIFF sources are not saved yet: the run names them.
    skipFile("not a raw file");
}

void ImageSavingRoad::saveSettingsIntoRawFile(bool locked)
{
    const FIPManagerRequest& source = *_saveIPReq;
    const std::u16string url = ToU16(source.m_usURL);
    // A locked image is unlocked for the write and locked again once the request has ended, so the
    // user's lock survives.
    if (locked)
        lockImage(false, url);
    FIPManagerRequest write;
    write.m_usURL = source.m_usURL;
    write.m_eType = FIPManagerRequest::kRequestModify;
    // The same keys that TakeSettingsFromProps reads, so settings written here come back in a
    // later run that uses the file's own. A key changed in one place must change in the other.
    const std::pair<const char*, double> numbers[] = {
        {"rpExposureCompensation", source.m_fExposure}, {"rpContrast", source.m_fContrast},
        {"rpShadow", source.m_fBlackness},              {"rpHighlight", source.m_fHighlight},
        {"rpSharpness", source.m_fSharpness},           {"rpSaturation", source.m_fSaturation},
        {"rpFillFlash", source.m_fRetinex},             {"rpChromaNoise", source.m_fChromaNoise},
        {"rpLumaNoise", source.m_fLumaNoise},
    };
    for (const auto& [key, value] : numbers)
        write.m_pImageProps->SetFloatPropValue(FUnicodeStr(key), value);
    char colour[32] = {};
    RGBGainsToCCString(source.m_cfColorAdjust, colour);
    write.m_pImageProps->SetStrPropValue(FUnicodeStr("rpColorAdjust"), FUnicodeStr(colour));
    _ipMgr->Request(&write);
    while (write.m_Async.m_eState.load() == FAsync::kStateWorking)
        _ipMgr->Idle();
    if (locked)
        lockImage(true, url);
}

void ImageSavingRoad::beginSave()
{
    const std::string folder = ParentFolder(m_finalPath);
    // The temporary file is made in the folder of the final one because rename only works within
    // one file system. There it replaces an old output in a single step.
    m_temporaryPath = MakeTemporaryFile(folder, LastComponent(m_finalPath));
    if (m_temporaryPath.empty())
    {
        skipFile("no temporary file");
        return;
    }
    _saveIPReq->m_usOutputPath = ToFUnicode(convertPathToBrenikURLString(std::string_view(m_temporaryPath)));
    joinWorker();
    // These fields are set before the thread starts, since the worker writes m_saveFailed itself.
    // _aFileSaving must also be true before the first tick of the watch, which would otherwise
    // take the file for finished.
    m_saveFailed = false;
    m_outcomePending = true;
    _aFileSaving.store(true);
    m_worker = std::thread([this] { requestToSaveImage(); });
    startWatch();
}

void ImageSavingRoad::waitForSlot()
{
    // Without a main window there is no slot to share, and the save goes ahead at once.
    if (_mainWindowController == nullptr)
        return;
    // The slot is polled with a pause in between. m_destroying is part of the condition so that
    // the destructor can join this thread even when the other request goes on for long.
    while (!m_destroying.load() &&
           ReviewWindowRules::MustWaitForSlot(_mainWindowController->curIPReq(), {_saveIPReq.get()}))
        Sleep(kSlotPollSeconds);
}

void ImageSavingRoad::takeSlot()
{
    if (_mainWindowController != nullptr)
        _mainWindowController->setCurIPReq(_saveIPReq.get());
}

void ImageSavingRoad::requestToSaveImage()
{
    // A quit waits for this file until its temporary file is in place or gone.
    FInFlightWrites::Hold hold;
    FIPManagerRequest& request = *_saveIPReq;
    waitForSlot();
    // The wait may have ended because the object is going away. Nothing has been requested yet, so
    // the empty temporary file is all there is to remove.
    if (m_destroying.load())
    {
        std::remove(m_temporaryPath.c_str());
        _aFileSaving.store(false);
        return;
    }
    takeSlot();
    _ipMgr->Request(&request);
    const bool automatic = request.m_eSettingMode == FIPManagerRequest::kSettingModeAuto;
    while (request.m_Async.m_eState.load() == FAsync::kStateWorking)
    {
        const double progress = std::max(0.0, request.m_Async.m_fProgress.load());
        // In automatic mode the first 80 percent of the bar belong to working out the settings, so
        // the save fills the rest: a progress of 0.5 shows 90 there and 50 in the other modes.
        // Negative progress counts as 0.
        const double value = automatic ? 20.0 * progress + 80.0 : 100.0 * progress;
        _progressValue.store(value);
        _ipMgr->Idle();
    }
    const FAsync::State end = request.m_Async.m_eState.load();
    // A cancelled save is no failure and is not reported, though its temporary file goes all the
    // same.
    bool failed = end != FAsync::kStateDone && end != FAsync::kStateCancelled;
    if (end == FAsync::kStateDone)
    {
        // Only a finished save touches the final path. Until this rename an older output stays
        // whole, and a failed rename leaves it in place too.
        if (std::rename(m_temporaryPath.c_str(), m_finalPath.c_str()) != 0)
        {
            failed = true;
            std::remove(m_temporaryPath.c_str());
        }
    }
    else
        std::remove(m_temporaryPath.c_str());
    m_saveFailed = failed;
    // Last of all: once this is false the watch joins the thread and reads m_saveFailed, so the
    // result must have been written by then.
    _aFileSaving.store(false);
}

void ImageSavingRoad::autoAdjustmentProgress()
{
    FIPManagerRequest& request = *_saveIPReq;
    waitForSlot();
    if (m_destroying.load())
        return;
    takeSlot();
    _ipMgr->Request(&request);
    while (request.m_Async.m_eState.load() == FAsync::kStateWorking)
    {
        // Fills the bar from 0 to 80, so a progress of 0.5 shows 40; requestToSaveImage carries on
        // from 80.
        const double value = 80.0 * std::max(0.0, request.m_Async.m_fProgress.load());
        _progressValue.store(value);
        _ipMgr->Idle();
    }
}

void ImageSavingRoad::getAutoAdjustmentSettings()
{
    FIPManagerRequest& request = *_saveIPReq;
    switch (request.m_Async.m_eState.load())
    {
    case FAsync::kStateDone:
        // The timer repeats, so it is stopped before anything else; another tick would start the
        // save twice. The join makes sure the worker has let go of the request before it is
        // reused.
        stopTimer(m_autoTimer);
        joinWorker();
        if (_canceled.load())
        {
            endRun();
            return;
        }
        request.m_eSettingMode = FIPManagerRequest::kSettingModeAuto;
        // The same request now turns into a save, so the adjustments it holds from the automatic
        // step are used without copying.
        request.m_eType = FIPManagerRequest::kRequestSave;
        if (_needSaveSettings)
        {
            // Properties are read again because the entry from startSaveAFile is gone and the lock
            // state is needed for writing into the file.
            FImageFileListEntry fresh;
            fresh.SetImageURL(request.m_usURL);
            fresh.GetProps(_ipMgr);
            saveSettingsIntoRawFile(fresh.m_bLocked);
        }
        beginSave();
        return;
    case FAsync::kStateFailed:
    {
        const int error = request.m_Async.m_eError.load();
        FDebugPrintf("[ImageSavingWindowController getAutoAdjustmentSettings:]: IPManager returned %d (%s)\n", error,
                     request.m_Async.m_sErrorStr.GetASCIIString());
        brenikAsyncAlertSheet(error);
        stopTimer(m_autoTimer);
        joinWorker();
        // After a cancel the run ends here directly. Otherwise the file is listed as failed and
        // the watch goes on to the next one.
        if (_canceled.load())
            endRun();
        else
            skipFile("automatic adjustment failed");
        return;
    }
    case FAsync::kStateCancelled:
        stopTimer(m_autoTimer);
        joinWorker();
        endRun();
        return;
    default:
        // The bar is only touched when the value has changed, which spares needless redraws on
        // each tick.
        if (barValue() != _progressValue.load())
            setBarValue(_progressValue.load());
        return;
    }
}

void ImageSavingRoad::skipFile(const std::string& why)
{
    if (_sourceFilePath)
    {
        m_failedFiles.push_back(LastComponent(*_sourceFilePath));
        FDebugPrintf("ImageSavingWindowController: %s not saved: %s\n", LastComponent(*_sourceFilePath).c_str(),
                     why.c_str());
    }
    // No save is under way, so the first tick of the watch finds _aFileSaving false and moves to
    // the next file or ends the run.
    startWatch();
}

void ImageSavingRoad::startWatch()
{
    // An earlier watch is cancelled first, so two of them can never advance the list side by side.
    stopTimer(m_watchTimer);
    m_watchTimer = FMainQueue::StartTimer(kWatchInterval, true, [this] { watchSaveStatus(); });
}

void ImageSavingRoad::stopTimer(FMainQueue::TimerId& timer)
{
    if (timer != 0)
        FMainQueue::Cancel(timer);
    // 0 stands for no timer. Clearing the caller's id makes a second stop harmless.
    timer = 0;
}

void ImageSavingRoad::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

void ImageSavingRoad::collectOutcome()
{
    if (!m_outcomePending)
        return;
    // Clearing the mark makes each save count once, although both the watch and the destructor
    // ask. The worker must have been joined before, as m_saveFailed is no atomic.
    m_outcomePending = false;
    if (m_saveFailed && _sourceFilePath)
        m_failedFiles.push_back(LastComponent(*_sourceFilePath));
}

void ImageSavingRoad::watchSaveStatus()
{
    if (_aFileSaving.load())
    {
        const double value = _progressValue.load();
        if (barValue() != value)
            setBarValue(value);
        return;
    }
    // The order matters: stop the repeating timer, wait for the worker, then read its result.
    // Skipped files pass through here too, with no outcome pending.
    stopTimer(m_watchTimer);
    joinWorker();
    collectOutcome();
    if (_canceled.load())
    {
        showImageEntry(nullptr);
        setIndexText("");
        setBarValue(0.0);
        endRun();
        return;
    }
    setBarValue(100.0);
    flushWindow();
    // With three files _sourceEnum is 1 and then 2 after the first two saves, so another file
    // starts; after the third it is 3 and the run ends.
    if (_sourceEnum < _saveImageList.size())
    {
        _sourceFilePath = _saveImageList[_sourceEnum++];
        // The pause before the next file uses m_startTimer again, so the destructor can cancel it
        // just like the first start.
        m_startTimer = FMainQueue::StartTimer(kNextFileDelay, false, [this] {
            m_startTimer = 0;
            startSaveAFile();
        });
        return;
    }
    _sourceFilePath.reset();
    showImageEntry(nullptr);
    setIndexText("");
    setBarValue(0.0);
    closeWindow();
    endRun();
}

void ImageSavingRoad::endRun()
{
    // Cleared first, so that startSavingAsync accepts a new run again. The filter values last for
    // one run only and must be set anew for the next.
    m_running = false;
    postComplete();
    _filterValues.reset();
    reportFailures();
}

void ImageSavingRoad::postComplete()
{
    FNotificationUserInfo info;
    // The folder is added only when one was set; listeners must cope with a completion that
    // carries none.
    if (!_outputDirPath.empty())
        info[kInfo_outputDirPath] = FPlatformPath::DecodeName(_outputDirPath);
    FNotificationCenter::Default().Post(kNote_ImageSaveingCompleteNotification, this, info);
}

void ImageSavingRoad::reportFailures()
{
    if (m_failedFiles.empty())
        return;
    std::u16string names;
    // Skipped and failed files share one alert at the end, one name to a line, so a long run is
    // not interrupted for each of them.
    for (const std::string& name : m_failedFiles)
    {
        if (!names.empty())
            names.push_back(u'\n');
        names.append(FPlatformPath::DecodeName(name));
    }
    FAlert::Run(FAlert::kWarningStyle, FLocalizedString::Get("GeneralErrorMsg"), names, {FLocalizedString::Get("OK")});
}

void ImageSavingRoad::canceled(void*)
{
    // This only asks for the end. The run itself is finished by the watch or the automatic timer,
    // or by startSaveAFile when the cancel falls between two files.
    _canceled.store(true);
    showImageEntry(nullptr);
    setIndexText("");
    setBarValue(0.0);
    if (_saveIPReq->m_Async.m_eState.load() == FAsync::kStateWorking)
        _saveIPReq->m_Async.m_bCancel.store(true);
    closeWindow();
}

void ImageSavingRoad::brenikAsyncAlertSheet(int errorCode)
{
    FAlert::Request alert;
    alert.style = FAlert::kWarningStyle;
    alert.informative = ReviewWindowRules::ErrorSheetText(errorCode);
    alert.buttons = {FLocalizedString::Get("OK")};
    alert.window = sheetWindow();
    FAlert::RunSheet(alert, [this](int code) { alertSheedDidEnd(code); });
}

void ImageSavingRoad::alertSheedDidEnd(int)
{
    // The alert is the presenter's and goes with its sheet.
}
