// The main window's operations that change raw files and remake grid
// thumbnails through the main manager, on the main thread: a colour mode or a
// white-balance preset written into the selected raw files, the turn of the
// selected files (raw files by a settings write, JPEG and TIFF files on disk)
// and the thumbnail of one grid item made again from its file.
#include "MainWindowController.h"
#include "RawFileWrites.h"
#include "UnicodeTextConversion.h"

#include <QSlider>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "CJpegUtil.h"
#include "ColorModeChangeWindowController.h"
#include "ErrorSentences.h"
#include "FAsync.h"
#include "FAlert.h"
#include "FDebug.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "FQtText.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "SimpleProgressWindowController.h"
#include "ThumbPicture.h"
#include "ThumbnailView.h"
#include "VisibleText.h"
#include "WhiteBalanceNames.h"
#include "WhiteBalanceChangeWindowController.h"

namespace
{
// The values the two dialogs offer, by the index of their lists; the last
// row (null) stands for each file's own setting as shot.
const char* const kBatchColorModes[] = {"Standard", "Vivid ", "Neutral", "Portrait", "Landscape", nullptr};
const std::array<const char*, WhiteBalanceNames::kPresets.size() + 1> kBatchWhiteBalances = [] {
    std::array<const char*, WhiteBalanceNames::kPresets.size() + 1> labels{};
    for (std::size_t i = 0; i < WhiteBalanceNames::kPresets.size(); ++i)
        labels[i] = WhiteBalanceNames::kPresets[i].label;
    return labels;
}();

bool BatchOnlyBlanks(const std::u16string& text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' '; });
}

int BatchError(const FIPManagerRequest& request)
{
    return static_cast<int>(request.m_Async.m_eError.load());
}

// A file the batch did not change and why, as the alert at its end says it.
struct BatchNotChanged
{
    std::u16string name;
    QString reason;
};

// Why a write was refused, in words: the raw loader refuses a setting that
// the file's version has no field for with kErrFileWriteError, having
// written nothing; any other failure (the file is gone, could not be read
// or written) says its own reason.
QString BatchWriteRefusal(int error)
{
    if (error == FAsync::kErrFileWriteError)
        return FQtText::Localized("BatchNotChangedVersion");
    return QString::fromStdU16String(ErrorSentences::OfCodeSentence(error));
}

// The progress window's words: the command as its title, the file in hand
// and its place in the run as its message.
void BatchShowFile(SimpleProgressWindowController& progress, const std::u16string& name, std::size_t number,
                   std::size_t count)
{
    progress.setMessage(FQtText::Localized("BatchSettingFile")
                            .arg(QString::fromStdU16String(VisibleText::Name(name)), QString::number(number),
                                 QString::number(count)));
}

// One alert for the whole run, one line per file.
void BatchReportNotChanged(const std::vector<BatchNotChanged>& notChanged)
{
    if (notChanged.empty())
        return;
    QString lines;
    for (const BatchNotChanged& file : notChanged)
    {
        if (!lines.isEmpty())
            lines += u'\n';
        lines += QString::fromStdU16String(VisibleText::Name(file.name)) + QStringLiteral(": ") + file.reason;
    }
    FAlert::Run(FAlert::kWarningStyle, FLocalizedString::Get("BatchSettingNotChanged"), lines.toStdU16String(),
                {FLocalizedString::Get("OK")});
}

const char* BatchErrorText(const FIPManagerRequest& request)
{
    return request.m_Async.m_sErrorStr.GetASCIIString();
}

// Reads the pixel size of the item's file ("COLS", "ROWS") into the item;
// nothing changes when the properties cannot be read.
void BatchReadImageSize(FIPManager& manager, NSThumbnailItem& item)
{
    FIPManagerRequest request;
    request.m_usURL = ToFUnicode(item.mFileUrlStr());
    request.m_eType = FIPManagerRequest::kRequestProperties;
    RawFileWrites::RunRequest(manager, request);
    if (request.m_Async.m_eState.load() != FAsync::kStateDone || request.m_pImageProps == nullptr)
        return;
    item.setOrgImgWidth(request.m_pImageProps->GetIntPropValue(FUnicodeStr("COLS"), 0));
    item.setOrgImgHeight(request.m_pImageProps->GetIntPropValue(FUnicodeStr("ROWS"), 0));
}
}

void MainWindowController::setColorModeToImages(void*)
{
    setSettingLabelToImages(false);
}

void MainWindowController::setWhiteBalanceToImages(void*)
{
    setSettingLabelToImages(true);
}

void MainWindowController::setSettingLabelToImages(bool whiteBalance)
{
    if (mThumbnailView == nullptr || mainManager() == nullptr)
        return;
    const ThumbnailView::ItemArray targets = mThumbnailView->selectedK7RThumbnails();
    if (targets.empty())
        return;

    std::unique_ptr<SettingChangeWindowController> dialog;
    if (whiteBalance)
        dialog = WhiteBalanceChangeWindowController::Make();
    else
        dialog = ColorModeChangeWindowController::Make();
    dialog->window();
    dialog->setSelectedFileText(targets.size() == 1 ? VisibleText::Name(targets.front()->mFilename())
                                                    : FLocalizedString::Get("InfoWinMulitpleImages213"));
    if (dialog->runModal() != 1)
    {
        dialog->close();
        return;
    }

    const char* const* values = whiteBalance ? kBatchWhiteBalances.data() : kBatchColorModes;
    const int count = whiteBalance ? int(std::size(kBatchWhiteBalances)) : int(std::size(kBatchColorModes));
    int index = dialog->comboSelectedIndex();
    // An index outside the list means the last row: each file's own setting.
    if (index < 0 || index >= count)
        index = count - 1;
    const char* chosen = values[index];
    const FUnicodeStr key(whiteBalance ? "WB_DESC" : "CM_DESC");
    const FUnicodeStr originalKey(whiteBalance ? "WB_DESC_ORIG" : "CM_DESC_ORIG");

    auto progress = std::make_unique<SimpleProgressWindowController>();
    progress->setOwnerWindow(mWindow);
    QWidget* progressWindow = progress->window();
    progressWindow->setWindowTitle(FQtText::Localized(whiteBalance ? "BatchWhiteBalanceTitle" : "BatchColorModeTitle"));
    progress->showWindow();
    progressWindow->raise();
    _batchProgressWindow = progress.get();
    // The pointer never outlives the window, also when a write throws.
    struct ProgressScope
    {
        SimpleProgressWindowController*& shown;
        ~ProgressScope() { shown = nullptr; }
    } progressScope{_batchProgressWindow};

    std::vector<BatchNotChanged> notChanged;
    std::size_t done = 0;
    for (const ThumbnailView::Item& item : targets)
    {
        const std::u16string& url = item->mFileUrlStr();
        const std::u16string name = FPlatformPath::DecodeName(FPlatformPath::LastComponent(item->mFilePath()));
        BatchShowFile(*progress, name, done + 1, targets.size());
        const bool wasLocked = item->mIsLock();
        if (wasLocked)
            RawFileWrites::LockImage(false, url);

        FIPManagerRequest request;
        request.m_usURL = ToFUnicode(url);
        std::u16string value = chosen != nullptr ? ToU16(FUnicodeStr(chosen)) : std::u16string();
        if (chosen == nullptr)
        {
            // The file's own setting as shot, read on a record of its own: the
            // write below must carry only the one label, not every property
            // the read brought.
            FIPManagerRequest properties;
            properties.m_usURL = ToFUnicode(url);
            properties.m_eType = FIPManagerRequest::kRequestProperties;
            RawFileWrites::RunRequest(*mainManager(), properties);
            if (properties.m_Async.m_eState.load() != FAsync::kStateDone)
            {
                FDebugPrintf(whiteBalance ? "MainWindowController : IPManagersetWhiteBalanceToImagesreturned %d (%s)\n"
                                          : "MainWindowController : setColorModeToImages %d (%s)\n",
                             BatchError(properties), BatchErrorText(properties));
                notChanged.push_back({name, FQtText::Localized("BatchNotChangedUnread")});
            }
            else if (properties.m_pImageProps != nullptr)
                value = ToU16(properties.m_pImageProps->GetStrPropValue(originalKey, FUnicodeStr(" ")));
            // No setting as shot (missing or blank): the file keeps its own.
            if (BatchOnlyBlanks(value))
            {
                FDebugPrintf(whiteBalance
                                 ? "[MainWindowController setWhiteBalanceToImages]: %s has no white balance as shot; not written\n"
                                 : "[MainWindowController setColorModeToImages]: %s has no colour mode as shot; not written\n",
                             item->mFilePath().c_str());
                if (notChanged.empty() || notChanged.back().name != name)
                    notChanged.push_back({name, FQtText::Localized("BatchNotChangedNothingAsShot")});
                value.clear();
            }
        }

        if (!value.empty())
        {
            request.m_eType = FIPManagerRequest::kRequestModify;
            request.m_pImageProps->SetStrPropValue(key, ToFUnicode(value));
            RawFileWrites::RunRequest(*mainManager(), request);
            if (request.m_Async.m_eState.load() == FAsync::kStateDone)
                FNotificationCenter::Default().Post(kNote_ImagePropertyUpdatedNotification,
                                                    FNotificationObject(FPlatformPath::DecodeName(item->mFilePath())));
            else
            {
                FDebugPrintf(whiteBalance ? "[MainWindowController setWhiteBalanceToImages]: IPManager returned %d (%s)\n"
                                          : "[MainWindowController setColorModeToImages]: IPManager returned %d (%s)\n",
                             BatchError(request), BatchErrorText(request));
                notChanged.push_back({name, BatchWriteRefusal(BatchError(request))});
            }
        }

        if (wasLocked)
            item->SetLock(RawFileWrites::LockImage(true, url));

        ++done;
        progress->setProgressValue(static_cast<double>(done) / static_cast<double>(targets.size()) * 100.0);
        // The batch holds the main thread: a click on Cancel reaches the
        // window only here, between two files.
        progress->flushWindow();
        if (progress->isCanceled())
            break;
    }

    progress->close();
    dialog->close();
    BatchReportNotChanged(notChanged);
}

bool MainWindowController::remakeThumbnail(NSThumbnailItem& item, FIPManagerRequest& request)
{
    if (mainManager() == nullptr)
        return false;
    if (mThumbnailSizeSlider != nullptr && _thumbnailReadSize < mThumbnailSizeSlider->value())
        setThumbnailReadSize();
    const int r = thumbnailReadPixels();
    NSThumbnailItem::Picture picture;
    if (isBrenikFile(std::string_view(item.mFilePath())))
    {
        request.m_eType = FIPManagerRequest::kRequestPreview;
        request.m_eOutputFormat = FIPManagerRequest::kDisplay;
        request.m_OutputSize = FSize{r, r};
        request.m_CropRect = FRect{0, 0, r, r};
        RawFileWrites::RunRequest(*mainManager(), request);
        if (request.m_Async.m_eState.load() != FAsync::kStateDone)
        {
            FDebugPrintf("[MainWindowController remakeThumbnail]: IPManager returned %d (%s)\n", BatchError(request),
                         BatchErrorText(request));
            return false;
        }
        picture = resultPicture(request);
    }
    else
    {
        picture = uprightFilePicture(item, r);
        if (!picture)
            FDebugPrintf("[MainWindowController remakeThumbnail]: no picture of %s\n", item.mFilePath().c_str());
    }
    if (!picture)
        return false;
    // The grid draws the item's drawable image when it has one, else its
    // large or small picture, which show the file as it was: the new picture
    // becomes the bitmap, the drawable image and the small picture (the
    // grid drops its bitmaps whenever its read size grows), and the large
    // picture goes until the workers make it again from the file.
    item.SetThumbImageRep(picture, nullptr);
    item.SetThumbImage(ThumbPicture::SharingPixels(*picture));
    item.setSmallThumbCGImage(ThumbPicture::SharingPixels(*picture));
    item.setLargeThumbCGImage(nullptr);
    if (mThumbnailView != nullptr)
    {
        NSThumbDisps& disps = item.mThumbnailDisps();
        disps.thumbRect = mThumbnailView->CalcThumbnailRect(disps.backRect, item);
    }
    return true;
}

void MainWindowController::readImageSizeIfUnknown(NSThumbnailItem& item)
{
    if (mainManager() == nullptr || item.getOrgImgWidth() != 0 || item.getOrgImgHeight() != 0)
        return;
    if (item.mFileUrlStr().rfind(u"disk://", 0) != 0 || mainManager()->IsBusy())
        return;
    BatchReadImageSize(*mainManager(), item);
}

bool MainWindowController::rotateImageByIPManager(int direction)
{
    if (mainManager() == nullptr || mThumbnailView == nullptr || !enableRotate())
        return false;
    ThumbnailView::ItemArray targets;
    for (const ThumbnailView::Item& item : mThumbnailView->selectedThumbnail())
    {
        // The grid's workers keep no size of JPEG and TIFF files: a size not
        // read yet is read now, so that the size rule sees the picture.
        readImageSizeIfUnknown(*item);
        if (isSafeSizeForAuto(*item))
            targets.push_back(item);
    }

    FIPManagerRequest request;
    for (const ThumbnailView::Item& item : targets)
    {
        const std::u16string& url = item->mFileUrlStr();
        request.Clear();
        request.m_usURL = ToFUnicode(url);
        request.m_eType = FIPManagerRequest::kRequestModify;
        const bool wasLocked = item->mIsLock();
        if (wasLocked)
            RawFileWrites::LockImage(false, url);

        bool turned = false;
        if (isBrenikFile(std::string_view(item->mFilePath())))
        {
            request.m_pImageProps->SetStrPropValue(FUnicodeStr("ROTATION"), FUnicodeStr(direction == 1 ? "+90" : "-90"));
            RawFileWrites::RunRequest(*mainManager(), request);
            turned = request.m_Async.m_eState.load() == FAsync::kStateDone;
            if (!turned)
                FDebugPrintf("[MainWindowController rotateImageByIPManager]: IPManager returned %d (%s)\n",
                             BatchError(request), BatchErrorText(request));
        }
        else
        {
            turned = CJpegUtil::rotateImage(direction, item->mFilePath());
            if (!turned)
                FDebugPrintf("[MainWindowController rotateImageByIPManager]: %s could not be turned\n",
                             item->mFilePath().c_str());
        }

        if (wasLocked)
            item->SetLock(RawFileWrites::LockImage(true, url));
        if (!turned)
            continue;

        // The turned file's sides swap.
        const std::uint32_t width = item->getOrgImgWidth();
        item->setOrgImgWidth(item->getOrgImgHeight());
        item->setOrgImgHeight(width);

        request.Clear();
        request.m_usURL = ToFUnicode(url);
        if (remakeThumbnail(*item, request))
        {
            mThumbnailView->setIsRotate(true);
            mThumbnailView->setNeedsDisplay(true);
            mThumbnailView->setIsRotate(false);
        }
    }
    return false;
}

void MainWindowController::updateK7RThumbnailImage()
{
    if (mainManager() == nullptr || mThumbnailView == nullptr)
        return;
    const ThumbnailView::ItemArray selected = mThumbnailView->selectedThumbnail();
    if (selected.empty())
        return;
    NSThumbnailItem& item = *selected.front();
    const std::u16string& url = item.mFileUrlStr();
    const bool wasLocked = item.mIsLock();
    if (wasLocked)
        RawFileWrites::LockImage(false, url);
    FIPManagerRequest request;
    request.m_usURL = ToFUnicode(url);
    const bool remade = remakeThumbnail(item, request);
    if (wasLocked)
        item.SetLock(RawFileWrites::LockImage(true, url));
    if (remade)
    {
        mThumbnailView->setIsRotate(true);
        mThumbnailView->setNeedsDisplay(true);
        mThumbnailView->setIsRotate(false);
    }
}

void MainWindowController::updateThumbnailIamgeOfInvisibleArray(const std::string& path)
{
    if (mainManager() == nullptr || mThumbnailView == nullptr)
        return;
    const ThumbnailView::Item item = mThumbnailView->findThumbnailItem(path);
    if (!item)
        return;
    const std::u16string& url = item->mFileUrlStr();
    const bool wasLocked = item->mIsLock();
    if (wasLocked)
        RawFileWrites::LockImage(false, url);
    FIPManagerRequest request;
    request.m_usURL = ToFUnicode(url);
    // The new bitmap is drawn when the item is next shown.
    remakeThumbnail(*item, request);
    if (wasLocked)
        item->SetLock(RawFileWrites::LockImage(true, url));
}
