// PrintController's image reading: sizes, previews and print-resolution
// images of raw, JPEG and TIFF files, the settings a raw file stores, and
// the print chain and automatic values of JPEG and TIFF images.
#include "PrintController.h"
#include "FPlatformPath.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cmath>
#include <cstring>
#include <utility>

#include "FAsync.h"
#include "FAsyncSignal.h"
#include "FDebug.h"
#include "FFilterContext.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FIPSettings.h"
#include "FImageSource.h"
#include "FImagingColorSpace.h"
#include "FNoiseSettings.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "JTFilterChain.h"
#include "RawFileSettings.h"
#include "RequestSlot.h"
#include "ReviewOpeningRules.h"
#include "ReviewWindowRules.h"
#include "SharedEngine.h"
#include "PoolRequestHelpers.h"

namespace PrintControllerLoadingState
{
// The one print engine, null until Manager() makes it. It is handed out by reference, so that
// Manager() can store the new engine in it and DestroyPrintManager() works on the same pointer.
FIPManager*& PrintManager()
{
    static FIPManager* manager = nullptr;
    return manager;
}

// A replacement for finding the slot's holder; while it is empty, SlotHolder() asks
// SharedEngine::Current().
PrintController::SlotFunction& Slot()
{
    static PrintController::SlotFunction slot;
    return slot;
}

// A replacement for the wait between two tries for the slot; while it is empty, WaitForChange()
// uses FAsyncSignal.
PrintController::SleepFunction& Sleep()
{
    static PrintController::SleepFunction sleep;
    return sleep;
}

// Creates the engine at the first call and again whenever the pointer has become null. The
// factory's answer is not tested here, so ReadProperties() tests for null before it goes on.
FIPManager* Manager()
{
    FIPManager*& manager = PrintManager();
    if (manager == nullptr)
        manager = PrintManagerFactory::Create();
    return manager;
}

// A function that was set decides alone: when it returns null there is no slot, and
// RunThroughSlot() submits without waiting in line.
SharedEngine* SlotHolder()
{
    return Slot() ? Slot()() : SharedEngine::Current();
}

// The longest the main thread waits for a change of the slot before it
// turns its loop again.
constexpr double kSlotTurnSeconds = 0.01;

// Waits until a request or the slot changed after `seen`, or `seconds`.
void WaitForChange(std::uint64_t seen, double seconds)
{
    // The replacement gets only the time; `seen` matters to the signal alone.
    if (Sleep())
        Sleep()(seconds);
    else
        FAsyncSignal::WaitPast(seen, seconds);
}

FUnicodeStr RequestText(const std::u16string& url)
{
    // Without this test, size() - 1 below would wrap around for an empty text. For five units the
    // range runs from `first` to `first + 4`.
    if (url.empty())
        return FUnicodeStr();
    const auto* first = reinterpret_cast<const unsigned short*>(url.data());
    // The range names its last unit.
    return FUnicodeStr(first, first + url.size() - 1);
}

void Diagnose(const char* what, const FIPManagerRequest& request)
{
    FDebugPrintf("PrintController %s: IPManager returned %d (%s)\n", what,
                 static_cast<int>(request.m_Async.m_eError.load()), lvpool::ErrorText(request.m_Async).c_str());
}

// Submits and waits for the end; true when it ended done.
bool RunToEnd(FIPManager& manager, FIPManagerRequest& request, const char* what)
{
    // Every outcome other than kDone is logged and reported as false. This path does not go
    // through the slot.
    if (FIPRequestWait::Run(manager, request) == FIPRequestWait::Outcome::kDone)
        return true;
    Diagnose(what, request);
    return false;
}

// Waits in the slot's line until the slot holds no other working request,
// takes it and submits; then waits for the end. The slot is freed when the
// request ends, only while it still holds this record. While it waits, the
// main loop turns so that the holder's timers advance its request, and the
// holder's end or the slot's release ends each wait for a change (10 ms at
// the most).
bool RunThroughSlot(FIPManager& manager, FIPManagerRequest& request, const char* what, bool freeSlot)
{
    SharedEngine* holder = SlotHolder();
    if (holder != nullptr)
    {
        RequestSlot& slot = holder->requestSlot();
        // The ticket is drawn once, before the loop, so that a failed try keeps its place in the
        // line.
        const RequestSlot::Ticket ticket = slot.Enter();
        for (;;)
        {
            // The count is read before the try. A change that comes between a failed try and the
            // wait is then already past `seen`, and the wait does not sleep through it.
            const std::uint64_t seen = FAsyncSignal::Count();
            // The submission is passed in as a function, so that it belongs to taking the slot: a
            // try that fails submits nothing.
            if (slot.TryTake(ticket, &request, {&request}, [&] { manager.Request(&request); }))
                break;
            WaitForChange(seen, kSlotTurnSeconds);
            // Events are handled for up to 10 ms (0.01 * 1000). Other handlers of the program can
            // run inside this call, so a caller must expect its surroundings to change before it
            // returns.
            QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(kSlotTurnSeconds * 1000));
            manager.Idle();
        }
    }
    else
        manager.Request(&request);
    // The request is already submitted on both branches, so it is only driven to its end here;
    // Run() would be for a request not yet submitted.
    FIPRequestWait::Drive(manager, request);
    const bool done = request.m_Async.m_eState.load() == FAsync::kStateDone;
    if (!done)
        Diagnose(what, request);
    // With freeSlot false, a success leaves the slot with this record for the caller's next step.
    // A failure frees it regardless, since the callers give up then and nobody would free it
    // later.
    if (holder != nullptr && (freeSlot || !done) && holder->curIPReq() == &request)
        holder->setCurIPReq(nullptr);
    return done;
}

// The properties step: the record asked for the file's properties; its
// list, or null.
const FPropList* ReadProperties(FIPManagerRequest& request, const std::string& path)
{
    // The list is reached through the request, so callers keep the request alive, and take what
    // they need from the list before they use the request for the next step.
    FIPManager* manager = Manager();
    if (manager == nullptr)
        return nullptr;
    request.m_usURL = RequestText(PrintController::EngineURL(path));
    request.m_eType = FIPManagerRequest::kRequestProperties;
    RunToEnd(*manager, request, "properties");
    // A failed read may still leave what it read; the list is the answer.
    if (request.m_Async.m_eState.load() != FAsync::kStateDone)
        return nullptr;
    return request.m_pImageProps;
}

// "COLS" and "ROWS" (1024 when missing), or the pixel size of the JPEG or
// TIFF file at the path.
FPrintSize ImageSize(const FPropList& props, const std::string& path)
{
    // Each side falls back by itself: a list with ROWS 3000 and no COLS gives 1024 x 3000.
    FPrintSize size{static_cast<float>(props.GetIntPropValue(FUnicodeStr("COLS"), 1024)),
                    static_cast<float>(props.GetIntPropValue(FUnicodeStr("ROWS"), 1024))};
    // When an image source can be made for the file, its pixel size replaces both values from the
    // list.
    if (std::unique_ptr<FImageSource> source = FImageSource::Create(PrintController::EngineURL(path)))
        size = FPrintSize{static_cast<float>(source->GetProperties().pixelWidth),
                          static_cast<float>(source->GetProperties().pixelHeight)};
    return size;
}

// The result image of an engine request as an sRGB picture.
QImage ResultPicture(FIPManagerRequest& request)
{
    FPixmap* pixmap = request.m_pResultImage != nullptr ? request.m_pResultImage->GetPixmapPtr() : nullptr;
    // A row must hold four bytes for each pixel, so 100 columns need at least 400 bytes; longer,
    // padded rows are accepted.
    if (pixmap == nullptr || pixmap->GetBuffer() == nullptr || pixmap->GetCols() <= 0 || pixmap->GetRows() <= 0 ||
        pixmap->GetRowBytes() < pixmap->GetCols() * 4)
        return QImage();
    const int cols = pixmap->GetCols();
    const int rows = pixmap->GetRows();
    std::vector<std::uint32_t> words;
    // The engine's row length goes in, but the words come out without padding: with 100 columns,
    // row 2 starts at word 200, which is how the loop below finds it.
    ReviewOpeningRules::ScreenWords(static_cast<const std::uint8_t*>(pixmap->GetBuffer()), cols, rows,
                                    static_cast<std::size_t>(pixmap->GetRowBytes()), words);
    QImage picture(cols, rows, QImage::Format_RGB32);
    if (picture.isNull())
        return QImage();
    for (int y = 0; y < rows; ++y)
    {
        auto* out = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        const std::uint32_t* in = words.data() + static_cast<std::size_t>(y) * cols;
        // The engine's alpha byte is not part of the picture.
        for (int x = 0; x < cols; ++x)
            out[x] = in[x] | 0xFF000000u;
    }
    return picture;
}

// Decides between the engine and the filter chain in ReadImageByNSImage().
bool IsRawPath(const std::string& path)
{
    std::string extension = FPlatformPath::Extension(path);
    // Only A to Z are lowered, by adding 32 ('K' is 75, 'k' is 107), so the result does not depend
    // on the locale and "K7R" matches too.
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return extension == "k7r";
}

// Copies the seven single values and the colour adjustment. Colour space and noise are left alone,
// so the caller has to set them itself.
void SetSeven(FIPManagerRequest& request, const FIPSettings& settings)
{
    request.m_fExposure = settings.m_fExposure;
    request.m_fBlackness = settings.m_fBlackness;
    request.m_fContrast = settings.m_fContrast;
    request.m_fHighlight = settings.m_fHighlight;
    request.m_fSaturation = settings.m_fSaturation;
    request.m_fSharpness = settings.m_fSharpness;
    request.m_fRetinex = settings.m_fRetinex;
    request.m_cfColorAdjust = settings.m_cfColorAdjust;
}

// A filter image's extent rendered into sRGB pixels of `format`; false
// when it has no pixels or the rendering fails.
bool RenderExtent(const FFilterImage& image, FFilterContext::Format format, std::vector<std::uint8_t>& bytes,
                  int& width, int& height)
{
    const FRectF extent = image.Extent();
    // The range is tested before the cast, because casting an infinite or huge double to int is
    // undefined. An infinite or NaN side becomes 0 and is refused below; 300.7 becomes 300.
    width = extent.width > 0.0 && extent.width < 1.0e6 ? static_cast<int>(extent.width) : 0;
    height = extent.height > 0.0 && extent.height < 1.0e6 ? static_cast<int>(extent.height) : 0;
    if (width < 1 || height < 1)
        return false;
    // Built at the first call and shared by all later ones, whatever pixel format they ask for.
    static const FFilterContext context(FImagingColorSpace::SRGB(), 8);
    // Rows are packed without padding: 300 x 200 pixels take 1200 bytes a row and 240000 in all.
    // The callers count on this when they find a row.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    bytes.assign(rowBytes * static_cast<std::size_t>(height), 0);
    // The region starts at the extent's own origin, which need not be 0, 0, and leaves out a
    // fraction of a pixel at the far sides.
    const FRectF region{extent.x, extent.y, static_cast<double>(width), static_cast<double>(height)};
    return context.Render(image, region, format, bytes.data(), rowBytes, {});
}

// One chain serves all calls and keeps its filter values between them, so filteredImage() has to
// reset it each time.
JTFilterChain& PrintChain()
{
    static JTFilterChain chain;
    return chain;
}
} // namespace PrintControllerLoadingState

namespace PCL = PrintControllerLoadingState;

// --- Seams ---

PrintController::ManagerFactory PrintController::SetManagerFactory(ManagerFactory factory)
{
    return PrintManagerFactory::SetFactory(std::move(factory));
}

// Returns the function set before, so that a caller can put it back. An empty function restores
// SharedEngine::Current().
PrintController::SlotFunction PrintController::SetSlotFunction(SlotFunction slot)
{
    return std::exchange(PCL::Slot(), std::move(slot));
}

// Returns the function set before; an empty one restores the wait on FAsyncSignal.
PrintController::SleepFunction PrintController::SetSleepFunction(SleepFunction sleep)
{
    return std::exchange(PCL::Sleep(), std::move(sleep));
}

// Only looks: it is null as long as no engine was made, and asking does not make one.
// makePrintManager() is the call that does.
FIPManager* PrintController::printManager()
{
    return PCL::PrintManager();
}

FIPManager* PrintController::makePrintManager()
{
    return PCL::Manager();
}

void PrintController::DestroyPrintManager()
{
    FIPManager*& manager = PCL::PrintManager();
    PrintManagerFactory::Destroy(manager);
}

// --- Rules ---

std::u16string PrintController::EngineURL(const std::string& path)
{
    // Whether the path lies on a camera changes the URL, so that is settled first and passed on.
    const bool camera = ReviewWindowRules::IsCameraPath(path);
    const FUnicodeStr url = ReviewWindowRules::RequestURL(path, camera);
    // The text is copied with its explicit length, since `url` ends with this function.
    return std::u16string(reinterpret_cast<const char16_t*>(url.GetUnicodeString()), url.GetLength());
}

// The size at which a raw image covers the target at four pixels per unit, with its proportions
// kept. A target of 200 x 100 asks for 800 x 400; an image of 6000 x 4000 has the ratios 7.5 and
// 10, the smaller one is used, and the result is 800 x 533. A small image is enlarged in the same
// way.
FSize PrintController::DevelopSize(FPrintSize imageSize, FPrintSize target)
{
    const float tw = 4.0f * target.width;
    const float th = 4.0f * target.height;
    const float c = imageSize.width;
    const float r = imageSize.height;
    // Written as a negated "all are at least 1", so that a NaN is turned away as well.
    if (!(tw >= 1.0f && th >= 1.0f && c >= 1.0f && r >= 1.0f))
        return FSize{};
    const float rx = c / tw;
    const float ry = r / th;
    // Keeps the cast to int within its range and cuts the fraction off: 533.3 becomes 533.
    const auto whole = [](float v) { return v > 0.0f && v < 1.0e8f ? static_cast<int>(v) : 0; };
    if (ry > rx)
        return FSize{whole(tw), whole(r / rx)};
    // The height fits and the width reaches beyond: 6000 x 2000 for 800 x 400 has the ratios 7.5
    // and 5 and gives 1200 x 400.
    return FSize{whole(c / ry), whole(th)};
}

void PrintController::retrieveK7RSettingsFromProp(const FPropList* props, FIPSettings* toSettings,
                                                  FNoiseSettings* toNoiseSettings)
{
    // Runs first, because the colour space set below has to replace whatever this call stored. The
    // noise settings are read even when toSettings is null.
    RawFileSettings::Read(props, toSettings, toNoiseSettings);
    if (toSettings != nullptr)
    {
        const unsigned int apple = kColorSpaceAppleRGB;
        const unsigned int space =
            props != nullptr ? props->GetIntPropValue(FUnicodeStr("rpColorSpace"), apple) : apple;
        // A null list, a missing property and a stored 0 all end as Apple RGB; another number is
        // taken as it stands.
        toSettings->m_ColorSpace = space == 0 ? kColorSpaceAppleRGB : static_cast<FColorSpace>(space);
    }
}

// --- Reading ---

FPrintSize PrintController::GetImageSize(const std::string& path)
{
    FIPManagerRequest request;
    const FPropList* props = PCL::ReadProperties(request, path);
    if (props == nullptr)
        return FPrintSize{};
    return PCL::ImageSize(*props, path);
}

QImage PrintController::ReadPreviewImageByNSImage(const std::string& path)
{
    FIPManagerRequest request;
    const FPropList* props = PCL::ReadProperties(request, path);
    if (props == nullptr)
        return QImage();
    // Taken while the request still holds the answer of the properties step; the same request,
    // with its URL, is then used again for the preview.
    const FPrintSize size = PCL::ImageSize(*props, path);
    const int cols = static_cast<int>(size.width);
    const int rows = static_cast<int>(size.height);
    request.m_eType = FIPManagerRequest::kRequestPreview;
    // Output and crop both span the whole image, so the preview is asked for at full size.
    request.m_OutputSize = FSize{cols, rows};
    request.m_CropRect = FRect{0, 0, cols, rows};
    request.m_eOutputFormat = FIPManagerRequest::kDisplay;
    // The engine exists here, because ReadProperties() returns null without one.
    if (!PCL::RunToEnd(*PCL::Manager(), request, "preview"))
        return QImage();
    return PCL::ResultPicture(request);
}

// K7RMode 0 takes the values stored in a raw file, 1 takes automatic ones and any other number
// takes CustomSetting. For JPEG and TIFF, mode 0 means default settings. A null image reports
// failure on every path.
QImage PrintController::ReadImageByNSImage(const std::string& path, int K7RMode, const FIPSettings* CustomSetting,
                                           FPrintSize targetViewSize)
{
    FIPManagerRequest request;
    const FPropList* props = PCL::ReadProperties(request, path);
    if (props == nullptr)
        return QImage();
    auto fileSettings = std::make_unique<FIPSettings>();
    auto noise = std::make_unique<FNoiseSettings>();
    // Has to come before the request is used again, since the list belongs to the properties step.
    retrieveK7RSettingsFromProp(props, fileSettings.get(), noise.get());

    if (PCL::IsRawPath(path))
    {
        FIPManager& manager = *PCL::Manager();
        const FPrintSize size = PCL::ImageSize(*props, path);
        const FSize output = DevelopSize(size, targetViewSize);
        // A cell or image without a side asks for nothing.
        if (output.m_h < 1 || output.m_v < 1)
            return QImage();
        // Colour space and noise come from the file in all three modes; those of CustomSetting are
        // not used for a raw file.
        request.m_ColorSpace = fileSettings->m_ColorSpace;
        request.m_fChromaNoise = noise->m_fChroma;
        request.m_fLumaNoise = noise->m_fLuma;
        if (K7RMode == 0)
        {
            request.m_eSettingMode = FIPManagerRequest::kSettingModeFile;
            PCL::SetSeven(request, *fileSettings);
        }
        else if (K7RMode == 1)
        {
            request.m_eSettingMode = FIPManagerRequest::kSettingModeAuto;
            // The automatic step starts from the file's values. They are not set again afterwards,
            // so the development uses what that step leaves in the request.
            PCL::SetSeven(request, *fileSettings);
            request.m_eType = FIPManagerRequest::kRequestAutoSettings;
            // The slot stays with this record for the development.
            if (!PCL::RunThroughSlot(manager, request, "automatic values", false))
                return QImage();
            // Mode and colour space are set once more, so that the development does not depend on
            // what the automatic step did to them.
            request.m_eSettingMode = FIPManagerRequest::kSettingModeAuto;
            request.m_ColorSpace = fileSettings->m_ColorSpace;
        }
        else
        {
            request.m_eSettingMode = FIPManagerRequest::kSettingModeCustom;
            // Without custom settings a default FIPSettings is developed.
            PCL::SetSeven(request, CustomSetting != nullptr ? *CustomSetting : FIPSettings());
        }
        request.m_eType = FIPManagerRequest::kRequestDevelop;
        request.m_OutputSize = output;
        // The crop is counted in output pixels, not in those of the raw image: for 800 x 533 it is
        // the full 800 x 533.
        request.m_CropRect = FRect{0, 0, output.m_h, output.m_v};
        request.m_eOutputFormat = FIPManagerRequest::kDisplay;
        fileSettings.reset();
        noise.reset();
        // The last step of the request, so the slot is freed now, after mode 1 as well.
        if (!PCL::RunThroughSlot(manager, request, "development", true))
            return QImage();
        return PCL::ResultPicture(request);
    }

    // JPEG and TIFF: read, adjusted by the chain, rendered in sRGB.
    std::unique_ptr<FImageSource> source = FImageSource::Create(EngineURL(path));
    if (!source)
        return QImage();
    std::shared_ptr<const FFilterImage> image = source->CreateImage();
    if (!image)
        return QImage();
    // An image marked as sRGB in its EXIF data is given that colour space explicitly. If this
    // fails, the image goes on as it was read.
    if (source->GetProperties().exifColorSpace == FImageSource::kExifColorSpaceSRGB)
        if (auto inSRGB = FImageSource::WithColorSpace(image, FImagingColorSpace::SRGB()))
            image = std::move(inSRGB);
    // Stays at its defaults for mode 0, and for a custom mode without CustomSetting.
    FIPSettings settings;
    if (K7RMode == 1)
        calcAutoAdjustSettingsForJT(&settings, image);
    else if (K7RMode != 0 && CustomSetting != nullptr)
        settings = *CustomSetting;
    const std::shared_ptr<const FFilterImage> filtered = filteredImage(image, &settings);
    if (!filtered)
        return QImage();
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0;
    // The byte order B, G, R, A is what Format_ARGB32_Premultiplied has in memory on a
    // little-endian machine, so rows can be copied without conversion.
    if (!PCL::RenderExtent(*filtered, FFilterContext::Format::kBGRA8, bytes, width, height))
        return QImage();
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return QImage();
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), bytes.data() + static_cast<std::size_t>(y) * width * 4,
                    static_cast<std::size_t>(width) * 4);
    return picture;
}

std::shared_ptr<const FFilterImage> PrintController::filteredImage(std::shared_ptr<const FFilterImage> image,
                                                                   const FIPSettings* CustomSettings)
{
    JTFilterChain& chain = PCL::PrintChain();
    // The reset must come first: otherwise the values of the previous image would stay in the
    // shared chain, above all when CustomSettings is null. Setting and filtering are separate
    // steps, so two calls at once would mix their values.
    chain.setNeutralValues();
    if (CustomSettings != nullptr)
        chain.makeFilterValuesFromAdjustSettings(*CustomSettings);
    return chain.filteredImage(std::move(image));
}

void PrintController::calcAutoAdjustSettingsForJT(FIPSettings* settings,
                                                  const std::shared_ptr<const FFilterImage>& ciImage)
{
    if (settings == nullptr)
        return;
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0;
    if (!ciImage || !PCL::RenderExtent(*ciImage, FFilterContext::Format::kARGB8, bytes, width, height))
    {
        // A failed rendering can leave a buffer already sized and zeroed. Clearing it makes the
        // source below null with size 0 x 0, instead of a black image.
        bytes.clear();
        width = height = 0;
    }
    // Called even without pixels, so the settings for that case are decided there. The source only
    // points into `bytes`, which lives until this call returns.
    JTAutoAdjustment::calcAutoAdjustSettingsForJT(
        JTAutoAdjustment::Source{bytes.empty() ? nullptr : bytes.data(), width, height, FFilterContext::Format::kARGB8},
        *settings);
}

std::unique_ptr<JTAutoAdjustment::SubImage> PrintController::getSubImage(
    FColorInt& maxRGB, const std::shared_ptr<const FFilterImage>& ciImage)
{
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0;
    // Here a missing or unrenderable image ends the call, and maxRGB keeps the value the caller
    // gave it.
    if (!ciImage || !PCL::RenderExtent(*ciImage, FFilterContext::Format::kARGB8, bytes, width, height))
        return nullptr;
    return JTAutoAdjustment::getSubImage(
        JTAutoAdjustment::Source{bytes.data(), width, height, FFilterContext::Format::kARGB8}, maxRGB);
}
