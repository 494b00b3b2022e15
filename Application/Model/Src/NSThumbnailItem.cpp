#include "NSThumbnailItem.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "FDebug.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FNumberFormat.h"
#include "PropertyTextHelpers.h"
#include "FPixmap.h"
#include "FPlatformPath.h"
#include "FPlatformThumbnail.h"
#include "FPropList.h"
#include "VbnPathAddition.h"

namespace
{
constexpr std::uint32_t kItemSmallSize = NSThumbnailItem::kSmallPictureSide;
constexpr std::uint32_t kItemLargeSize = NSThumbnailItem::kLargePictureSide;
// The proportions of a raw picture whose size is unknown.
constexpr float kItemDefaultColumns = 2640.0f;
constexpr float kItemDefaultRows = 1760.0f;
// A picture wider than this is cut out of a 4:3 thumbnail.
constexpr float kItemWideRatio = 1.4f;
// The thumbnail a camera stores for a wide picture, and the band of it
// that holds the picture.
constexpr std::uint32_t kItemThumbnailLong = 160;
constexpr std::uint32_t kItemThumbnailShort = 120;
constexpr std::uint32_t kItemBand = 7;
constexpr std::uint32_t kItemBandedShort = 106;

// A picture side in pixels of a screen of `pixelRatio` device pixels to a
// point; never below the side itself.
std::uint32_t ItemPictureSide(std::uint32_t side, double pixelRatio)
{
    return pixelRatio > 1.0 ? static_cast<std::uint32_t>(std::lround(side * pixelRatio)) : side;
}

std::mutex gItemFactoryMutex;
NSThumbnailItem::ManagerFactory gItemRawManagerFactory;

FIPManager* ItemRawManager()
{
    NSThumbnailItem::ManagerFactory factory;
    {
        std::lock_guard<std::mutex> lock(gItemFactoryMutex);
        factory = gItemRawManagerFactory;
    }
    return factory ? factory() : FIPManager::CreatePool();
}

// Submits the request and drives the manager while it works; true when the
// request ended done. Any other end (failed, cancelled) writes `message`
// with the error code and text.
bool ItemRunRequest(FIPManager& manager, FIPManagerRequest& request, const char* message)
{
    if (FIPRequestWait::Run(manager, request) == FIPRequestWait::Outcome::kDone)
        return true;
    FDebugPrintf(message, static_cast<int>(request.m_Async.m_eError.load()),
                 request.m_Async.m_sErrorStr.GetASCIIString());
    return false;
}

// The band of `words` (columns x rows) from (x, y), width by height; empty
// when it does not lie inside.
std::vector<std::uint32_t> ItemCut(const std::vector<std::uint32_t>& words, std::uint32_t columns, std::uint32_t rows,
                               std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    if (x + width > columns || y + height > rows || words.size() != std::size_t{columns} * rows)
        return {};
    std::vector<std::uint32_t> band;
    band.reserve(std::size_t{width} * height);
    for (std::uint32_t row = y; row < y + height; ++row)
    {
        const auto start = words.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * columns + x);
        band.insert(band.end(), start, start + width);
    }
    return band;
}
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
    mFileType_ = FPlatformPath::Extension(name);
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
    mFValue_ = lvtext::Aperture(text);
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

void NSThumbnailItem::SetRawManagerFactory(ManagerFactory factory)
{
    std::lock_guard<std::mutex> lock(gItemFactoryMutex);
    gItemRawManagerFactory = std::move(factory);
}

void NSThumbnailItem::PixmapProviderReleaseData(void* info, const void*, std::size_t)
{
    delete static_cast<std::vector<std::uint32_t>*>(info);
}

bool NSThumbnailItem::isRawFile() const
{
    const std::u16string& type = mFileType_;
    return type.size() == 3 && (type[0] == u'k' || type[0] == u'K') && type[1] == u'7' &&
           (type[2] == u'r' || type[2] == u'R');
}

std::u16string NSThumbnailItem::pictureURL() const
{
    return !mFileUrlStr_.empty() ? mFileUrlStr_ : convertPathToBrenikURLString(std::string_view(mFilePath_));
}

void NSThumbnailItem::makeSmallThumbnail(double pixelRatio)
{
    if (mSmallThumbCGImage.load())
        return;
    const std::uint32_t side = ItemPictureSide(kItemSmallSize, pixelRatio);
    if (isRawFile())
    {
        if (Picture picture = makeRawThumbnail(side, false))
            setSmallThumbCGImage(std::move(picture));
        return;
    }
    FPlatformThumbnail::Facts facts;
    FPlatformThumbnail::Picture picture =
        FPlatformThumbnail::Create(pictureURL(), side, FPlatformThumbnail::Source::ThumbnailIfPresent, &facts);
    // A camera's thumbnail of 160 x 120 fills a cell of 160 points only at
    // one pixel to a point; on a finer screen it would be drawn enlarged and
    // soft, so the image is read at the side asked for instead.
    if (facts.fromThumbnail && std::max(picture.columns, picture.rows) < side && side > kItemSmallSize)
    {
        FPlatformThumbnail::Facts imageFacts;
        FPlatformThumbnail::Picture image =
            FPlatformThumbnail::Create(pictureURL(), side, FPlatformThumbnail::Source::AlwaysImage, &imageFacts);
        if (!image.empty())
        {
            picture = std::move(image);
            facts.fromThumbnail = false;
        }
    }
    if (picture.empty())
        return;
    if (facts.orientation != 0)
        setTiffOrientation(facts.orientation);
    // A camera's 160 x 120 thumbnail of a wide picture carries it between
    // black bands of 7 rows: the band that holds the picture is kept.
    const bool wide = facts.fromThumbnail && facts.exifColumns > 0 && facts.exifRows > 0 &&
                      static_cast<float>(facts.exifColumns) / static_cast<float>(facts.exifRows) > kItemWideRatio;
    std::uint32_t columns = picture.columns;
    std::uint32_t rows = picture.rows;
    std::vector<std::uint32_t> words = std::move(picture.pixels);
    if (wide)
    {
        const int orientation = tiffOrientation();
        std::vector<std::uint32_t> band;
        if ((orientation == 6 || orientation == 8) && columns == kItemThumbnailShort)
        {
            band = ItemCut(words, columns, rows, kItemBand, 0, kItemBandedShort, kItemThumbnailLong);
            if (!band.empty())
                columns = kItemBandedShort, rows = kItemThumbnailLong;
        }
        else if (orientation != 6 && orientation != 8 && rows == kItemThumbnailShort)
        {
            band = ItemCut(words, columns, rows, 0, kItemBand, kItemThumbnailLong, kItemBandedShort);
            if (!band.empty())
                columns = kItemThumbnailLong, rows = kItemBandedShort;
        }
        if (!band.empty())
            words = std::move(band);
    }
    if (Picture small = ThumbPicture::FromWords(columns, rows, std::move(words)))
        setSmallThumbCGImage(std::move(small));
}

void NSThumbnailItem::makeLargeThumbnail(double pixelRatio)
{
    if (mLargeThumbCGImage.load())
        return;
    const std::uint32_t side = ItemPictureSide(kItemLargeSize, pixelRatio);
    if (isRawFile())
    {
        if (Picture picture = makeRawThumbnail(side, true))
            setLargeThumbCGImage(std::move(picture));
        return;
    }
    FPlatformThumbnail::Picture picture =
        FPlatformThumbnail::Create(pictureURL(), side, FPlatformThumbnail::Source::AlwaysImage);
    if (picture.empty())
        return;
    if (Picture large = ThumbPicture::FromWords(picture.columns, picture.rows, std::move(picture.pixels)))
        setLargeThumbCGImage(std::move(large));
}

NSThumbnailItem::Picture NSThumbnailItem::makeRawThumbnail(std::uint32_t size, bool large)
{
    const char* propertiesMessage = large ? "[NSThumbanilItem makeLargeThumbnail]: IPManager returned %d (%s)\n"
                                          : "[NSThumbanilItem makeSmallThumbnail]: IPManager returned %d (%s)\n";
    const char* previewMessage = large ? "[NSThumbnailItem makeLargeThumbnail]: IPManager returned %d (%s)\n"
                                       : "[NSThumbnailItem makeSmallThumbnail]: IPManager returned %d (%s)\n";
    FIPManager* manager = ItemRawManager();
    if (manager == nullptr)
        return nullptr;
    // A record of this call's own: nothing else that uses the item's record
    // can clear its result while the picture is copied out of it.
    FIPManagerRequest request;
    request.Clear();
    FIPRequestWait::WaitUntilFree(*manager);
    // The whole URL, however long.
    request.m_usURL = FUnicodeStr();
    for (const char16_t unit : pictureURL())
        request.m_usURL.Append(static_cast<unsigned short>(unit));
    request.m_eType = FIPManagerRequest::kRequestProperties;
    if (!ItemRunRequest(*manager, request, propertiesMessage))
        return nullptr;

    std::uint32_t columns = 0, rows = 0;
    if (request.m_pImageProps != nullptr)
    {
        columns = request.m_pImageProps->GetIntPropValue(FUnicodeStr("COLS"), 0);
        rows = request.m_pImageProps->GetIntPropValue(FUnicodeStr("ROWS"), 0);
    }
    setOrgImgWidth(columns);
    setOrgImgHeight(rows);
    float proportionColumns = static_cast<float>(columns);
    float proportionRows = static_cast<float>(rows);
    if (columns == 0 || rows == 0)
    {
        proportionColumns = kItemDefaultColumns;
        proportionRows = kItemDefaultRows;
    }
    const auto height = static_cast<std::uint32_t>(proportionRows / proportionColumns * static_cast<float>(size));
    request.m_eOutputFormat = FIPManagerRequest::kDisplay;
    request.m_OutputSize = FSize{static_cast<int>(size), static_cast<int>(height)};
    request.m_CropRect = FRect{0, 0, static_cast<int>(size), static_cast<int>(height)};
    request.m_eType = FIPManagerRequest::kRequestPreview;
    if (!ItemRunRequest(*manager, request, previewMessage))
        return nullptr;

    FIPMImage* image = request.m_pResultImage;
    FPixmap* pixmap = image != nullptr ? image->GetPixmapPtr() : nullptr;
    if (pixmap == nullptr || pixmap->GetPixelType() != FPixelClass32ARGB::Type() || pixmap->GetCols() <= 0 ||
        pixmap->GetRows() <= 0)
        return nullptr;
    // The picture owns a copy of the pixels (bytes A, R, G, B turned into
    // words): the record, and with it the result image, goes at the end of
    // this call.
    const auto pictureColumns = static_cast<std::uint32_t>(pixmap->GetCols());
    const auto pictureRows = static_cast<std::uint32_t>(pixmap->GetRows());
    auto copy = std::make_unique<std::vector<std::uint32_t>>(std::size_t{pictureColumns} * pictureRows);
    std::vector<std::uint32_t>* words = copy.get();
    std::uint32_t* out = words->data();
    for (std::uint32_t y = 0; y < pictureRows; ++y)
    {
        const unsigned char* p = pixmap->GetRow(static_cast<int>(y));
        for (std::uint32_t x = 0; x < pictureColumns; ++x, p += 4)
            *out++ = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    std::shared_ptr<const std::vector<std::uint32_t>> shared(copy.release(), [](const std::vector<std::uint32_t>* copy) {
        PixmapProviderReleaseData(const_cast<std::vector<std::uint32_t>*>(copy), copy->data(),
                                  copy->size() * sizeof(std::uint32_t));
    });
    return ThumbPicture::FromSharedWords(pictureColumns, pictureRows, std::move(shared));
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
