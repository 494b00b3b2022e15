#include "NSThumbnailItem.h"

#include "FIPManagerRequest.h"
#include "FNumberFormat.h"

namespace
{
// The text with every "." replaced by the locale's decimal separator.
std::u16string WithLocaleDecimals(std::u16string text)
{
    FNumberFormat::ReplaceDecimalPoints(text);
    return text;
}
}

NSThumbnailItem::NSThumbnailItem()
    : mIPManagerReq(std::make_unique<FIPManagerRequest>()), mThumbnailDisps_(std::make_unique<NSThumbDisps>())
{
}

NSThumbnailItem::~NSThumbnailItem() = default;

void NSThumbnailItem::setFileName(std::u16string name)
{
    // The path extension: the text after the last ".", none for a name
    // that only begins with one (".hidden").
    const std::size_t dot = name.rfind(u'.');
    mFileType_ = dot == std::u16string::npos || dot == 0 ? std::u16string() : name.substr(dot + 1);
    mFilename_ = std::move(name);
}

void NSThumbnailItem::SetFileSizeStr(std::u16string text)
{
    mFileSizeStr_ = WithLocaleDecimals(std::move(text));
}

void NSThumbnailItem::SetISOSpeed(const std::u16string& text)
{
    mISOSpeed_ = u"ISO" + text;
}

void NSThumbnailItem::SetFValue(const std::u16string& text)
{
    mFValue_ = WithLocaleDecimals(u"F" + text);
}

void NSThumbnailItem::SetExTime(std::u16string text)
{
    mExpousreTime_ = WithLocaleDecimals(std::move(text));
}

void NSThumbnailItem::SetThumbDisps(std::unique_ptr<NSThumbDisps> disps)
{
    mThumbnailDisps_ = disps ? std::move(disps) : std::make_unique<NSThumbDisps>();
}

void NSThumbnailItem::SetThumbImageRep(Picture rep, std::unique_ptr<ImageBuffer> imageBuf)
{
    // The buffer goes with its rep: the old pair is dropped before the new
    // one is stored, so no reader pairs a new rep with an old buffer.
    mThumbnailImageRep_.store(nullptr);
    mImageBuf.store(nullptr);
    mImageBuf.store(std::shared_ptr<ImageBuffer>(std::move(imageBuf)));
    mThumbnailImageRep_.store(std::move(rep));
}

void NSThumbnailItem::releaseAllThumbnailImages()
{
    mThumbnailImageRep_.store(nullptr);
    mImageBuf.store(nullptr);
    mThumbnailImage_.store(nullptr);
    mSmallThumbCGImage.store(nullptr);
    mLargeThumbCGImage.store(nullptr);
}

void NSThumbnailItem::makeSmallThumbnail()
{
    if (mSmallThumbCGImage.load())
        return;
}

void NSThumbnailItem::makeLargeThumbnail()
{
    if (mLargeThumbCGImage.load())
        return;
}

NSThumbnailItem::SortValue NSThumbnailItem::valueForKey(std::string_view key) const
{
    if (key == "mFilename")
        return mFilename_;
    if (key == "mFileType")
        return mFileType_;
    if (key == "mFileSize")
        return mFileSize_;
    if (key == "mCaptureDateInt")
        return mCaptureDateInt_;
    return std::monostate{};
}
