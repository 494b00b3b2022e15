// NSThumbnailItem: the model of one cell of the thumbnail grid, one per image
// file of the folder or camera the main window shows. It carries the facts
// the grid draws, sorts and filters by, the mark, lock and transferred
// flags, the file's pictures, the cell's rectangles and a request record of
// its own for the raw-file thumbnails.
//
// Threads: the setters of facts and flags run on the main thread. The
// pictures are filled by the grid's worker threads while the main thread
// draws the same item, so each picture field is an atomic shared pointer:
// a worker stores a picture only when the field is empty and only once the
// picture is complete; drawing takes its own reference and keeps it while
// it draws. Releasing pictures (the grid's cap on kept pictures) happens
// only to items outside the range the grid draws.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "NSThumbDisps.h"
#include "ThumbPicture.h"

class FIPManager;
class FIPManagerRequest;

class NSThumbnailItem
{
public:
    using Picture = ThumbPicture::Pointer;
    // The pixel buffer behind a bitmap rep, owned by the item with the rep.
    using ImageBuffer = std::vector<std::uint8_t>;
    // The value of a sort key: a text, the 64-bit size or the capture time
    // (none for an unknown key).
    using SortValue = std::variant<std::monostate, std::u16string, std::uint64_t, std::int32_t>;

    NSThumbnailItem();
    ~NSThumbnailItem();
    NSThumbnailItem(const NSThumbnailItem&) = delete;
    NSThumbnailItem& operator=(const NSThumbnailItem&) = delete;

    // --- Facts of the file ---
    void SetPath(std::string path) { mFilePath_ = std::move(path); }
    const std::string& mFilePath() const { return mFilePath_; }
    void setFileURl(std::u16string url) { mFileUrlStr_ = std::move(url); }
    const std::u16string& mFileUrlStr() const { return mFileUrlStr_; }
    // Stores the name and, as the file type, its extension (letter case kept).
    void setFileName(std::u16string name);
    const std::u16string& mFilename() const { return mFilename_; }
    const std::u16string& mFileType() const { return mFileType_; }
    void SetCaptureDateStr(std::u16string text) { mCaptureDateStr_ = std::move(text); }
    const std::u16string& mCaptureDateStr() const { return mCaptureDateStr_; }
    void SetCaptureDateInt(std::int32_t seconds) { mCaptureDateInt_ = seconds; }
    std::int32_t mCaptureDateInt() const { return mCaptureDateInt_; }
    void SetFileSize(std::uint64_t bytes) { mFileSize_ = bytes; }
    std::uint64_t mFileSize() const { return mFileSize_; }
    // Texts with numbers: every "." becomes the locale's decimal separator.
    void SetFileSizeStr(std::u16string text);
    const std::u16string& mFileSizeStr() const { return mFileSizeStr_; }
    // Stores "ISO" followed by the text.
    void SetISOSpeed(const std::u16string& text);
    const std::u16string& mISOSpeed() const { return mISOSpeed_; }
    // Stores "F" followed by the text, with the locale's decimal separator.
    void SetFValue(const std::u16string& text);
    const std::u16string& mFValue() const { return mFValue_; }
    void SetExTime(std::u16string text);
    const std::u16string& mExpousreTime() const { return mExpousreTime_; }
    void SetShutterSpeed(std::u16string text) { mShutterSpeed_ = std::move(text); }
    const std::u16string& mShutterSpeed() const { return mShutterSpeed_; }
    void SetFocalLength(std::u16string text) { mFocalLength_ = std::move(text); }
    const std::u16string& mFocalLength() const { return mFocalLength_; }
    void SetResolution(std::u16string text) { mResolution_ = std::move(text); }
    const std::u16string& mResolution() const { return mResolution_; }

    // --- Flags ---
    void SetLock(bool flag) { mIsLock_ = flag; }
    bool mIsLock() const { return mIsLock_; }
    void SetMark(bool flag) { mIsMark_ = flag; }
    bool mIsMark() const { return mIsMark_; }
    void SetTransfered(bool flag) { mIsTransfered_ = flag; }
    bool mIsTransfered() const { return mIsTransfered_; }
    void SetSelect(bool flag) { isSelected_ = flag; }
    bool isSelected() const { return isSelected_; }

    // --- Raw image size (set by the worker that reads a raw file) ---
    void setOrgImgWidth(std::uint32_t columns) { _orgImgWidth.store(columns); }
    void setOrgImgHeight(std::uint32_t rows) { _orgImgHeight.store(rows); }
    std::uint32_t getOrgImgWidth() const { return _orgImgWidth.load(); }
    std::uint32_t getOrgImgHeight() const { return _orgImgHeight.load(); }
    void setTiffOrientation(std::int32_t orientation) { mTiffOrientation.store(orientation); }
    std::int32_t tiffOrientation() const { return mTiffOrientation.load(); }

    // --- Request record and manager ---
    void setIPManager(FIPManager* manager) { mIPMgr = manager; }
    FIPManager* IPManager() const { return mIPMgr; }
    FIPManagerRequest* IPReq() const { return mIPManagerReq.get(); }

    // --- Cell rectangles ---
    void SetThumbDisps(std::unique_ptr<NSThumbDisps> disps);
    NSThumbDisps& mThumbnailDisps() const { return *mThumbnailDisps_; }

    // --- Pictures ---
    // Releases the held rep and frees its buffer, then takes over the new
    // rep and buffer (both may be null).
    void SetThumbImageRep(Picture rep, std::unique_ptr<ImageBuffer> imageBuf);
    Picture mThumbnailImageRep() const { return mThumbnailImageRep_.load(); }
    const ImageBuffer* imageBuf() const { return mImageBuf.load().get(); }
    void SetThumbImage(Picture image) { mThumbnailImage_.store(std::move(image)); }
    Picture mThumbnailImage() const { return mThumbnailImage_.load(); }
    void setSmallThumbCGImage(Picture image) { mSmallThumbCGImage.store(std::move(image)); }
    Picture smallThumbCGImage() const { return mSmallThumbCGImage.load(); }
    void setLargeThumbCGImage(Picture image) { mLargeThumbCGImage.store(std::move(image)); }
    Picture largeThumbCGImage() const { return mLargeThumbCGImage.load(); }
    // Releases the rep and its buffer, the drawable image and both
    // thumbnails.
    void releaseAllThumbnailImages();

    // The long sides of the small and the large picture, in points.
    static constexpr std::uint32_t kSmallPictureSide = 160;
    static constexpr std::uint32_t kLargePictureSide = 384;

    // Make the small (160-pixel) and large (384-pixel) thumbnails of the
    // file on a worker thread; each does nothing when its picture exists,
    // and on failure the item simply has no picture of that size.
    // A K7R file (by the extension of mFilename, any letter case) is read
    // through a manager: a properties request for its size, then a preview
    // request from an image the file carries, each on a request record of
    // the call's own. Every other file is read by FPlatformThumbnail: the
    // small picture from the file's EXIF thumbnail when there is one (a
    // 160 x 120 thumbnail of a picture wider than 1.4 : 1 loses its black
    // bands: 160 x 106, or 106 x 160 upright), the large one always from
    // the image; both turned upright, the orientation kept in
    // mTiffOrientation. On a screen of more than one device pixel to a
    // point (`pixelRatio`) the sizes are in its pixels: 320 and 768 at 2,
    // the larger picture where the file carries one.
    void makeSmallThumbnail(double pixelRatio = 1.0);
    void makeLargeThumbnail(double pixelRatio = 1.0);

    // The manager the raw-file pictures are read through: the shared pool
    // (which serialises its callers), whatever mIPMgr holds, since only the
    // main thread drives the main manager. Tests give a factory of their
    // own; null restores the pool.
    using ManagerFactory = std::function<FIPManager*()>;
    static void SetRawManagerFactory(ManagerFactory factory);
    // Frees a picture's copy of a result image's pixels (`info` is the copy,
    // `data` its first pixel, `size` its bytes).
    static void PixmapProviderReleaseData(void* info, const void* data, std::size_t size);

    // --- Sort keys ---
    // The value of "mFilename", "mFileType", "mFileSize" or "mCaptureDateInt".
    SortValue valueForKey(std::string_view key) const;

private:
    bool isRawFile() const;
    // The raw road for a picture of at most `size` pixels wide.
    Picture makeRawThumbnail(std::uint32_t size, bool large);
    // The URL the pictures are read from.
    std::u16string pictureURL() const;

    std::atomic<Picture> mThumbnailImageRep_;
    std::atomic<std::shared_ptr<ImageBuffer>> mImageBuf;
    std::unique_ptr<FIPManagerRequest> mIPManagerReq;
    FIPManager* mIPMgr = nullptr;
    std::atomic<Picture> mSmallThumbCGImage;
    std::atomic<Picture> mLargeThumbCGImage;
    std::atomic<std::int32_t> mTiffOrientation{0};
    std::u16string mFilename_;
    std::string mFilePath_;
    std::u16string mFileUrlStr_;
    std::u16string mCaptureDateStr_;
    bool isSelected_ = false;
    std::uint64_t mFileSize_ = 0;
    std::u16string mFileSizeStr_;
    std::u16string mISOSpeed_;
    std::u16string mFValue_;
    std::u16string mShutterSpeed_;
    std::u16string mFocalLength_;
    std::u16string mExpousreTime_;
    std::u16string mResolution_;
    std::atomic<Picture> mThumbnailImage_;
    std::unique_ptr<NSThumbDisps> mThumbnailDisps_;
    std::u16string mFileType_;
    bool mIsLock_ = false;
    bool mIsMark_ = false;
    bool mIsTransfered_ = false;
    std::int32_t mCaptureDateInt_ = 0;
    std::atomic<std::uint32_t> _orgImgWidth{0};
    std::atomic<std::uint32_t> _orgImgHeight{0};
};
