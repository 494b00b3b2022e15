/*
 * Plays a list of pictures on a thread of its own, which loads each picture and its successor,
 * holds the first still and then runs the transition to the second. Images reach the view through
 * work posted to the main thread, counted when posted and when applied so that the slide thread
 * knows when its hand-over has arrived. A failed load, a stop and the road's destruction all set
 * _break_loop, which the slide thread tests between its steps and sleeps. When its loop is left,
 * the thread clears its working flag and posts the stop that ends the show on the main thread.
 */
#include "SlideShowRoad.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FBundle.h"
#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FImageSource.h"
#include "FImagingColorSpace.h"
#include "FMainQueue.h"
#include "FNotificationCenter.h"
#include "FPixmap.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "NotificationNames.h"
#include "ReviewWindowRules.h"
#include "SlideShowClock.h"
#include "VbnPathAddition.h"
#include "PoolRequestHelpers.h"

namespace
{
// The slide thread's sleeps while it waits.
constexpr double kSlideSleep = 0.3;
// A still phase is this much shorter than a slide's duration.
constexpr double kStillShortening = 0.6;

// Folds only A to Z, on both sides, so "TIFF" equals "tiff" while other characters must match
// exactly. The byte passes through unsigned char because a negative char would widen to a code
// unit of 0xFF80 or above.
bool SlideEqualsIgnoringCase(std::u16string_view text, std::string_view ascii)
{
    if (text.size() != ascii.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        char a = ascii[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (c != static_cast<char16_t>(static_cast<unsigned char>(a)))
            return false;
    }
    return true;
}

// A `width` × `height` opaque black RGBA canvas.
std::shared_ptr<std::vector<std::uint8_t>> SlideBlackCanvas(unsigned width, unsigned height)
{
    // The cast comes first so that the product is taken in size_t: 40000 × 40000 × 4 is more than
    // 32 bits hold. The bytes start at zero, and the loop then sets each pixel's fourth byte, its
    // alpha.
    auto canvas = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * height * 4, 0);
    for (std::size_t i = 3; i < canvas->size(); i += 4)
        (*canvas)[i] = 0xFF;
    return canvas;
}

SlideShowRoad::Image SlideCanvasImage(unsigned width, unsigned height, std::shared_ptr<std::vector<std::uint8_t>> canvas)
{
    return FFilterImage::FromShared(static_cast<int>(width), static_cast<int>(height), 4, FFilterImage::Depth::k8,
                                    std::move(canvas), FImagingColorSpace::SRGB());
}

// The stored pixels of `image` drawn to exactly `width` × `height` (nearest
// pixel, both axes apart) on black; black without stored pixels.
SlideShowRoad::Image SlideScaledTo(const SlideShowRoad::Image& image, unsigned width, unsigned height)
{
    // A zero side gives null, not an empty image, and so do the bundle pictures and blank() that
    // come through here.
    if (width == 0 || height == 0)
        return nullptr;
    auto canvas = SlideBlackCanvas(width, height);
    const FFilterImage::Pixels* pixels = image ? image->StoredPixels() : nullptr;
    if (pixels != nullptr && pixels->columns > 0 && pixels->rows > 0)
    {
        const std::size_t component = pixels->depth == FFilterImage::Depth::k8 ? 1 : 2;
        // 16-bit components in native order: the high byte is the second.
        const std::size_t high = component == 2 ? 1 : 0;
        for (unsigned y = 0; y < height; ++y)
        {
            // Scaling by integer division keeps the index in range: with 300 stored rows and a
            // height of 600, y = 599 gives 299, the last row. The product is formed in 64 bits, so
            // large sides do not overflow it.
            const int sy = static_cast<int>((static_cast<std::uint64_t>(y) * pixels->rows) / height);
            const std::uint8_t* row = pixels->Row(sy);
            std::uint8_t* out = canvas->data() + std::size_t(y) * width * 4;
            for (unsigned x = 0; x < width; ++x, out += 4)
            {
                const int sx = static_cast<int>((static_cast<std::uint64_t>(x) * pixels->columns) / width);
                const std::uint8_t* p = row + std::size_t(sx) * pixels->channels * component;
                // Three components are copied and the canvas keeps its own alpha of 0xFF. Of a
                // 16-bit component only the high byte is used, so 0x8040 becomes 0x80.
                for (int c = 0; c < 3; ++c)
                    out[c] = p[c * component + high];
            }
        }
    }
    return SlideCanvasImage(width, height, std::move(canvas));
}

SlideShowRoad::Image SlideBundlePicture(const std::string& name, const std::string& type, unsigned width,
                                   unsigned height)
{
    SlideShowRoad::Image decoded;
    const std::string path = FBundle::ResourcePath(name, type);
    if (!path.empty())
        if (std::unique_ptr<FImageSource> source = FImageSource::Create(convertPathToBrenikURLString(std::string_view(path))))
            decoded = source->CreateImage();
    if (!decoded)
        FDebugPrintf("SlideWindowController : the picture %s.%s could not be read\n", name.c_str(), type.c_str());
    return SlideScaledTo(decoded, width, height);
}

// Turns a side into whole pixels: 1919.7 gives 1919, 70000 gives 65535, and zero, negative,
// infinite or NaN values give 0. The test against zero fails for NaN, so the cast never sees one.
unsigned SlideSide(float value)
{
    return value > 0.0f && std::isfinite(value) ? static_cast<unsigned>(std::min(value, 65535.0f)) : 0u;
}
} // namespace

SlideShowRoad::SlideShowRoad() : _slideViewState(std::make_shared<SlideViewState>())
{
}

SlideShowRoad::~SlideShowRoad()
{
    // The flag goes first so that the join can end: the slide thread leaves at its next test of
    // it. The join is needed because the thread works on this object's members, and destroying a
    // joinable std::thread terminates the program.
    _break_loop.store(true);
    if (m_Thread.joinable())
        m_Thread.join();
}

void SlideShowRoad::setFilePath(const std::vector<std::string>& paths)
{
    // The slide thread indexes this list without a lock, so it may be replaced only while no show
    // runs. Order and duplicates are kept. Camera paths skip the access test, which looks in the
    // file system.
    _filePaths_SlideWindow.clear();
    for (const std::string& path : paths)
        if (ReviewWindowRules::IsCameraPath(path) || access(path.c_str(), R_OK) == 0)
            _filePaths_SlideWindow.push_back(path);
}

void SlideShowRoad::setShowValues(float duration, bool loop, int transitionIndex)
{
    // Plain fields, read by the slide thread without a lock: set them before startThread, whose
    // creation of the thread makes them visible there.
    m_fDuration = duration;
    m_bLoop = loop;
    m_iTransitionIndex = transitionIndex;
}

void SlideShowRoad::setViewSize(double width, double height)
{
    m_uiWidth = SlideSide(static_cast<float>(width));
    m_uiHeight = SlideSide(static_cast<float>(height));
}

void SlideShowRoad::resetShow()
{
    _slide_PictureIndex.store(0);
    _setMark_PictureIndex.store(0);
    // startThread leaves this flag alone, so after a stop resetShow must come before the next
    // start. Otherwise the new thread loads one picture and leaves without showing it.
    _break_loop.store(false);
}

bool SlideShowRoad::startThread()
{
    if (_isSlideThreadWorking.load())
        return false;
    // A thread that has run to its end stays joinable until joined, and assigning a new thread
    // over a joinable one terminates the program.
    if (m_Thread.joinable())
        m_Thread.join();
    // Set here, so that a stop right after the start waits for the thread.
    _isSlideThreadWorking.store(true);
    m_Thread = std::thread([this] { startSlideThread(); });
    return true;
}

SlideShowRoad::Image SlideShowRoad::blank(unsigned width, unsigned height) const
{
    return createCIImageFromBundleFile("Blank", "jpg", static_cast<float>(width), static_cast<float>(height));
}

// Each round loads picture i and the one after it, so a picture that was a target is loaded again
// as the next source. For two pictures A and B, round one goes from A to B. Round two goes from B
// to the blank image and ends the show, or with the loop on from B to A, after which the index is
// 0 again.
void SlideShowRoad::startSlideThread()
{
    _isSlideThreadWorking.store(true);
    const unsigned width = m_uiWidth;
    const unsigned height = m_uiHeight;
    _slide_PictureIndex.store(0);
    _setMark_PictureIndex.store(0);
    // Forgets the picture of an earlier show; otherwise a new show starting at the same index
    // would keep the old badges.
    m_onScreen.reset();
    const std::size_t count = _filePaths_SlideWindow.size();
    while (_slide_PictureIndex.load() < count)
    {
        _slideViewState->set_showTrans(false);
        const unsigned i = _slide_PictureIndex.load();
        Image current = createCIImage(_filePaths_SlideWindow[i], width, height);
        // A null image ends the whole show; the picture is not skipped. m_Facts describes this
        // picture only until the next createCIImage call, so showFacts takes it here. An empty
        // m_onScreen is unequal to every index, which is how the first picture gets its badges.
        if (!current || _break_loop.load())
            _break_loop.store(true);
        else if (m_onScreen != i)
            // The first picture of the show. A later one has been on screen
            // since its transition ended, and a mark made since stands.
            showFacts(i, m_Facts);
        Image next;
        ImageFacts nextFacts;
        // Stays empty when the target is the blank image, which has no place in the list.
        std::optional<unsigned> nextIndex;
        const bool last = i + 1 == count;
        if (!last && !_break_loop.load())
        {
            next = createCIImage(_filePaths_SlideWindow[i + 1], width, height);
            if (!next)
                _break_loop.store(true);
            else
            {
                // The loading index moves on before the transition, while _setMark_PictureIndex
                // follows in showFacts after it. The facts are copied for the same reason: they
                // apply only once the next picture is on screen.
                _slide_PictureIndex.store(i + 1);
                nextFacts = m_Facts;
                nextIndex = i + 1;
            }
        }
        if (last && !_break_loop.load())
        {
            if (m_bLoop)
            {
                // With a single picture in the list this is the same picture again, and the
                // transition runs from it to itself.
                next = createCIImage(_filePaths_SlideWindow[0], width, height);
                if (!next)
                    _break_loop.store(true);
                _slide_PictureIndex.store(0);
                nextFacts = m_Facts;
                nextIndex = 0;
            }
            else
                next = blank(width, height);
        }
        // Failed loads above have set the flag as well, so this one test covers them and a stop
        // from outside; neither image is null after it.
        if (_break_loop.load())
            break;
        // Once the transition has ended the next picture is on screen: a
        // space names it, and its badge shows.
        if (showAndTransitionFrom(current, next))
        {
            if (nextIndex)
                showFacts(*nextIndex, nextFacts);
            else
                _slideViewState->setHasMarkIcon(false);
        }
        // Without the loop the index still names the last picture here, so this break ends the
        // show. The while condition by itself fails only for an empty list.
        if (last && !m_bLoop)
            break;
    }
    _slide_PictureIndex.store(0);
    _setMark_PictureIndex.store(0);
    // Releases the wait in stopButtonPushed. The thread still uses m_pAlive and the main queue
    // after this line, so a cleared flag does not yet mean that the thread is gone; the join there
    // covers the rest.
    _isSlideThreadWorking.store(false);
    std::weak_ptr<SlideShowRoad*> alive = m_pAlive;
    // Passing the road itself as sender makes stopButtonPushed go on to endSlide. This is how a
    // show that ran out, or was stopped by another sender, gets its windows closed on the main
    // thread.
    FMainQueue::Post([alive] {
        if (const std::shared_ptr<SlideShowRoad*> road = alive.lock())
            (*road)->stopButtonPushed(*road);
    });
}

void SlideShowRoad::showFacts(unsigned index, const ImageFacts& facts)
{
    // Runs on the slide thread: the badge flags and the mark index are atomics, and m_onScreen is
    // used by that thread alone.
    _slideViewState->setHasMarkIcon(facts.m_bMarked_slideshow);
    _slideViewState->setHasLockIcon(facts.m_bLocked_slideshow);
    _slideViewState->setHasTransferIcon(facts.m_bTransferred_slideshow);
    _setMark_PictureIndex.store(index);
    m_onScreen = index;
}

void SlideShowRoad::handOver(Image source, Image target, bool transition)
{
    // The posted work holds the view and the road weakly, so a waiting hand-over keeps neither
    // alive. The counter is held strongly and can be raised even after the road is gone. The
    // transition index is copied for the same reason.
    std::weak_ptr<SlideViewState> view = _slideViewState;
    std::weak_ptr<SlideShowRoad*> alive = m_pAlive;
    std::shared_ptr<std::atomic<unsigned long>> applied = m_pApplied;
    const int index = m_iTransitionIndex;
    // Counted before posting, so that showAndTransitionFrom cannot find the two counters equal
    // while this hand-over is still on its way.
    m_ulPosted.fetch_add(1);
    FMainQueue::Post([view, alive, applied, source = std::move(source), target = std::move(target), transition, index] {
        // A hand-over that reaches the main thread after the stop changes
        // nothing: the show has ended.
        const std::shared_ptr<SlideShowRoad*> road = alive.lock();
        const bool stopped = !road || (*road)->_break_loop.load();
        if (const std::shared_ptr<SlideViewState> state = view.lock(); state && !stopped)
        {
            state->setSourceImage(source);
            state->setTargetImage(target);
            // resetTimeBase also clears showTrans, so it has to come before set_showTrans(true);
            // the other way round the transition would be switched off before its first frame.
            state->resetTimeBase();
            if (transition)
            {
                state->set_transIndex(index);
                state->set_showTrans(true);
            }
        }
        // Counted last, and also when the hand-over was dropped. Whoever sees the counters equal
        // therefore sees the transition flag already set, and a dropped hand-over leaves nobody
        // waiting.
        applied->fetch_add(1);
    });
}

void SlideShowRoad::askCursorHidden()
{
    std::weak_ptr<SlideShowRoad*> alive = m_pAlive;
    // Posted because the check reads and writes the last mouse date, a plain field that belongs to
    // the main thread.
    FMainQueue::Post([alive] {
        if (const std::shared_ptr<SlideShowRoad*> road = alive.lock())
            (*road)->setCursorHiddenUntillMouseMoves(true);
    });
}

bool SlideShowRoad::showAndTransitionFrom(const Image& source, const Image& target)
{
    // The view draws its target while at rest, so the source is given as both images.
    handOver(source, source, false);
    // A duration of 5 ends the still phase 4.4 s from now. Since the loop sleeps in steps of 0.3
    // s, it really leaves after about 4.5 s. A duration of 0.6 or less has no still phase.
    const double end = SlideShowClock::Now() + duration() - kStillShortening;
    while (SlideShowClock::Now() < end)
    {
        if (_break_loop.load())
            break;
        askCursorHidden();
        SlideShowClock::Sleep(kSlideSleep);
    }
    // Told to stop during the still phase: no transition follows.
    if (_break_loop.load())
        return false;
    handOver(source, target, true);
    // The view ends the transition by itself; until the hand-over has
    // reached it, its flag still tells of the slide before.
    while (m_pApplied->load() < m_ulPosted.load() || _slideViewState->showTrans())
    {
        if (_break_loop.load())
            return false;
        askCursorHidden();
        SlideShowClock::Sleep(kSlideSleep);
    }
    return true;
}

SlideShowRoad::Image SlideShowRoad::createCIImage(const std::string& path, unsigned width, unsigned height)
{
    // Starts from empty facts so that an early return leaves nothing of the picture before. The
    // caller has to copy what it needs before the next call.
    m_Facts = ImageFacts{};
    const bool camera = ReviewWindowRules::IsCameraPath(path);
    const std::u16string url =
        camera ? FPlatformPath::DecodeName(path) : convertPathToBrenikURLString(std::string_view(path));
    m_Facts.m_Filename_slideshow = url;
    m_Facts.m_ImageURL_slideshow = url;
    if (url.empty() || _ipMgrSlideWindow == nullptr)
        return nullptr;
    // The request takes the URL whole, however long.
    std::vector<unsigned short> units(url.begin(), url.end());
    // FUnicodeStr and CreateFileHandle get only a pointer to these units, so the terminating zero
    // marks the end.
    units.push_back(0);

    auto request = std::make_unique<FIPManagerRequest>();
    request->m_usURL = FUnicodeStr(units.data());
    request->m_eType = FIPManagerRequest::kRequestProperties;
    FIPRequestWait::Run(*_ipMgrSlideWindow, *request);
    // Without properties the result is null, which ends the show. A failed preview further down
    // gives the blank image instead, and the show goes on with the facts gathered here.
    if (request->m_Async.m_eState.load() != FAsync::kStateDone)
    {
        FDebugPrintf("SlideWindowController : IPManager returned %d (%s)\n",
                     static_cast<int>(request->m_Async.m_eError.load()), lvpool::ErrorText(request->m_Async).c_str());
        return nullptr;
    }
    const FPropList* props = request->m_pImageProps;
    if (props == nullptr)
        return nullptr;
    bool found = false;
    m_Facts.m_bMarked_slideshow = props->GetBoolPropValue(FUnicodeStr("MARKBITS"), false, &found);
    // Mark bits stored as a number other than 0 and 1 still mark.
    if (found && !m_Facts.m_bMarked_slideshow)
        m_Facts.m_bMarked_slideshow = props->GetIntPropValue(FUnicodeStr("MARKBITS"), 0) != 0;
    m_Facts.m_bIsCameraImage_slideshow = url.size() >= 7 && SlideEqualsIgnoringCase(std::u16string_view(url).substr(0, 7), "camera:");

    m_Facts.m_Filename_slideshowExt = FPlatformPath::Extension(url);
    const std::u16string& ext = m_Facts.m_Filename_slideshowExt;
    if (SlideEqualsIgnoringCase(ext, "tif") || SlideEqualsIgnoringCase(ext, "tiff"))
        m_Facts.m_bTifFile_slideshow = true;
    else if (SlideEqualsIgnoringCase(ext, "jpg") || SlideEqualsIgnoringCase(ext, "jpeg"))
        m_Facts.m_bJpgFile_slideshow = true;

    // Declared outside the try so that the handle is closed below even when reading its attributes
    // throws. If no file can be opened, the lock and transfer facts stay false.
    FIFile* file = nullptr;
    try
    {
        file = FFileSpace::CreateFileHandle(units.data(), FIFile::kOpenRead);
        if (file != nullptr)
        {
            FIFile::FileAttribs attribs{};
            file->GetFileAttribs(&attribs);
            m_Facts.m_bLocked_slideshow = (attribs.m_uiFlags & FIFile::kAttribReadOnly) != 0;
            // JPEG and TIFF files never count as transferred, wherever they are. Another camera
            // file counts by its attribute flag, and any other file that opens counts as
            // transferred.
            if (m_Facts.m_bTifFile_slideshow || m_Facts.m_bJpgFile_slideshow)
                m_Facts.m_bTransferred_slideshow = false;
            else if (m_Facts.m_bIsCameraImage_slideshow)
                m_Facts.m_bTransferred_slideshow = (attribs.m_uiFlags & FIFile::kAttribTransferred) != 0;
            else
                m_Facts.m_bTransferred_slideshow = true;
        }
    }
    catch (const FException&)
    {
        m_Facts.m_bLocked_slideshow = m_Facts.m_bTransferred_slideshow = false;
    }
    if (file != nullptr)
        file->Close();

    // The same request object is used again, now for the preview at the slide's size; its URL
    // stays as set above.
    request->m_eType = FIPManagerRequest::kRequestPreview;
    request->m_eOutputFormat = FIPManagerRequest::kDisplay;
    request->m_OutputSize = FSize{static_cast<int>(width), static_cast<int>(height)};
    request->m_CropRect = FRect{0, 0, static_cast<int>(width), static_cast<int>(height)};
    FIPRequestWait::Run(*_ipMgrSlideWindow, *request);
    if (request->m_Async.m_eState.load() != FAsync::kStateDone)
    {
        FDebugPrintf("SlideWindowController: IPManager returned %d (%s)\n",
                     static_cast<int>(request->m_Async.m_eError.load()), lvpool::ErrorText(request->m_Async).c_str());
        return blank(width, height);
    }
    FPixmap* pixmap = request->m_pResultImage != nullptr ? request->m_pResultImage->GetPixmapPtr() : nullptr;
    // The copy below reads four bytes per pixel, so a row shorter than that is refused along with
    // empty pixmaps.
    if (pixmap == nullptr || pixmap->GetBuffer() == nullptr || pixmap->GetCols() <= 0 || pixmap->GetRows() <= 0 ||
        pixmap->GetRowBytes() < pixmap->GetCols() * 4 || width == 0 || height == 0)
        return nullptr;
    // The picture centred on black; a side larger than the slide is cut.
    const unsigned columns = static_cast<unsigned>(pixmap->GetCols());
    const unsigned rows = static_cast<unsigned>(pixmap->GetRows());
    // A 1620 × 1080 picture on a 1920 × 1080 slide gets left = 150 and top = 0. One 2000 wide gets
    // left = 0 and 1920 copied columns, so the cut falls on its right edge, and likewise on the
    // bottom for height.
    const unsigned left = width > columns ? (width - columns) / 2 : 0;
    const unsigned top = height > rows ? (height - rows) / 2 : 0;
    const unsigned copyColumns = std::min(columns, width);
    const unsigned copyRows = std::min(rows, height);
    auto canvas = SlideBlackCanvas(width, height);
    for (unsigned y = 0; y < copyRows; ++y)
    {
        // Display pixels are bytes alpha, red, green, blue.
        const std::uint8_t* in = pixmap->GetRow(static_cast<int>(y));
        std::uint8_t* out = canvas->data() + (std::size_t(top + y) * width + left) * 4;
        for (unsigned x = 0; x < copyColumns; ++x, in += 4, out += 4)
        {
            // Moves alpha, red, green, blue to red, green, blue, alpha: bytes 80 10 20 30 become
            // 10 20 30 FF. The pixmap's alpha is dropped and each pixel is opaque.
            out[0] = in[1];
            out[1] = in[2];
            out[2] = in[3];
            out[3] = 0xFF;
        }
    }
    return SlideCanvasImage(width, height, std::move(canvas));
}

SlideShowRoad::Image SlideShowRoad::createCIImageFromBundleFile(const std::string& name, const std::string& type,
                                                               float width, float height)
{
    return SlideBundlePicture(name, type, SlideSide(width), SlideSide(height));
}

SlideShowRoad::Image SlideShowRoad::createCIImageFromBundleFileShadingImage(const std::string& name,
                                                                           const std::string& type, float width,
                                                                           float height)
{
    // A view of 1920 × 1080 gives a square of 1080 × 1080.
    const unsigned side = std::min(SlideSide(width), SlideSide(height));
    return SlideBundlePicture(name, type, side, side);
}

void SlideShowRoad::stopButtonPushed(const void* sender)
{
    // Set before anything else, so that hand-overs still in the queue change nothing and the slide
    // thread leaves at its next test.
    _break_loop.store(true);
    _slideViewState->set_showTrans(false);
    stopViewTimer();
    // This blocks the main thread until the slide thread is through, including a picture load it
    // may be in the middle of. The slide thread must therefore never wait for posted work without
    // testing _break_loop.
    while (_isSlideThreadWorking.load())
        SlideShowClock::Sleep(kSlideSleep);
    // A thread cannot join itself, hence the comparison of ids.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        m_Thread.join();
    // Other senders, such as the view on Escape, only stop the thread here; the end follows from
    // the call the thread posted on leaving. The comparison is with the address of the
    // SlideShowRoad part. A controller pointer turned into a void pointer differs from it, because
    // SlideShowRoad is the controller's second base.
    if (sender == this || isStopButton(sender))
        endSlide();
}

void SlideShowRoad::endSlide()
{
    showMenuBar();
    SlideShowClock::Sleep(kSlideSleep);
    writeDefaults();
    closeWindows();
    // Posted because a direct call would run ahead of hide requests the slide thread left in the
    // queue, and one of those could hide the cursor again.
    postSetCursorHidden(false);
}

void SlideShowRoad::postSetCursorHidden(bool flag)
{
    std::weak_ptr<SlideShowRoad*> alive = m_pAlive;
    FMainQueue::Post([alive, flag] {
        if (const std::shared_ptr<SlideShowRoad*> road = alive.lock())
            (*road)->setCursorHidden(flag);
    });
}

void SlideShowRoad::slideshow_toggle_markIcon(const FNotification&)
{
    // Read once, so that the path and the number sent belong to the same picture. The range test
    // also covers an empty list, where index 0 is already too large. The badge is not touched
    // here; it waits for the answer in slideshow_didset_markIcon.
    const unsigned index = _setMark_PictureIndex.load();
    if (index >= _filePaths_SlideWindow.size())
        return;
    FNotificationCenter::Default().Post(
        kNote_VBN_SET_MARK_FROM_SLIDESHOW, this,
        {{kInfo_filepathStr, FPlatformPath::DecodeName(_filePaths_SlideWindow[index])},
         {kInfo_indexNumber, static_cast<std::int64_t>(index)}});
}

void SlideShowRoad::slideshow_didset_markIcon(const FNotification& notification)
{
    // Only the answer for the picture on screen sets its badge: the main
    // window marks other pictures too.
    const unsigned index = _setMark_PictureIndex.load();
    // The path is decoded the same way as when the toggle was sent, so the two texts can be
    // compared directly.
    if (index >= _filePaths_SlideWindow.size() ||
        notification.Text(kInfo_filePath) != FPlatformPath::DecodeName(_filePaths_SlideWindow[index]))
        return;
    // Any text other than ON or OFF leaves the badge as it is.
    const std::u16string state = notification.Text(kInfo_markState);
    if (state == u"ON")
        _slideViewState->setHasMarkIcon(true);
    else if (state == u"OFF")
        _slideViewState->setHasMarkIcon(false);
}

void SlideShowRoad::setCursorHiddenUntillMouseMoves(bool flag)
{
    const double now = SlideShowClock::Now();
    // The first call only starts the count, so the cursor is not hidden at once when a show begins
    // without a date.
    if (!_lastCheckedMouseMoveDate)
        _lastCheckedMouseMoveDate = now;
    // With a date of 10.0 a call at 13.0 does nothing, while one at 13.3 hides the cursor and
    // moves the date to 13.3. The slide thread asks about every 0.3 s, and moving the date keeps
    // the hiding from being repeated each time.
    if (now - *_lastCheckedMouseMoveDate > _mouseHiddenWaitIntaval)
    {
        setCursorHidden(flag);
        _lastCheckedMouseMoveDate = now;
    }
}
