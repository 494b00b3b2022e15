/*
 * Holds what a slide show displays and renders it into a pixel buffer frame by frame. setupView
 * records the size and prepares one filter per transition; after that each renderFrame turns the
 * time since the base into a progress value, lets the chosen filter blend source into target, and
 * draws the result. When no transition is running, the target alone is shown. The images are
 * guarded by one mutex, and the flags, index and time base are read and written atomically, so
 * they can be changed from another thread while frames are drawn. Key presses are also interpreted
 * here, into a mark toggle or a stop.
 */
#include "SlideViewState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DoThreadedPix.h"
#include "FFilterRegistry.h"
#include "FImagingColorSpace.h"
#include "FNotificationCenter.h"
#include "NotificationNames.h"
#include "SlideShowClock.h"

namespace
{
constexpr double kSlidePi = 3.14159265358979323846;
// The page fold's radius and angle (15π/8 as a single-precision float).
constexpr double kPageCurlRadius = 100.0;
constexpr double kPageCurlAngle = 5.890486;

// Sets the inputs of transition `filter` for a view `width` × `height` with
// the given auxiliary images; the source and target are set at each frame.
void ApplySlideInputs(FFilter& filter, double width, double height, const SlideViewState::Image& shading,
                      const SlideViewState::Image& blank, const SlideViewState::Image& mask)
{
    // Walks the inputs that the filter itself declares, so a filter is never given a key it does
    // not have. Inputs matched by no branch keep their defaults.
    for (const FFilterInputAttributes& input : filter.Attributes().inputs)
    {
        if (input.key == "inputExtent")
            filter.SetValue(input.key, FFilterVector(0.0, 0.0, width, height));
        else if (input.attributeClass == FFilterAttributeClass::kImage)
        {
            // These two change with the slides and are set by imageForTransition.
            if (input.key == "inputImage" || input.key == "inputTargetImage")
                continue;
            if (input.key == "inputShadingImage")
                filter.SetValue(input.key, shading);
            else if (input.key == "inputBacksideImage")
                filter.SetValue(input.key, blank);
            else
                filter.SetValue(input.key, mask);
        }
        else if (input.attributeClass == FFilterAttributeClass::kVector && input.key == "inputCenter")
            filter.SetValue(input.key, FFilterVector(width / 2.0, height / 2.0, 0.0, 0.0));
        else if (filter.Name() == "CIPageCurlTransition" && input.attributeClass == FFilterAttributeClass::kNumber)
        {
            if (input.key == "inputRadius")
                filter.SetValue(input.key, kPageCurlRadius);
            else if (input.key == "inputAngle")
                filter.SetValue(input.key, kPageCurlAngle);
        }
    }
}
} // namespace

// Without a sender the state names itself, so the notification's sender is never null.
SlideViewState::SlideViewState(const void* sender) : m_pSender(sender != nullptr ? sender : this)
{
}

// Defines a setter and getter pair for one image. The setter moves the old image out under the
// lock but lets it go only after the lock is released, so freeing a large image does not hold up
// the other users. The getter returns its own handle, which stays valid if the member is replaced
// afterwards.
#define LV_SLIDE_IMAGE_ACCESSORS(Setter, Getter, Member)     \
    void SlideViewState::Setter(Image image)                  \
    {                                                         \
        Image old;                                            \
        {                                                     \
            std::lock_guard<std::mutex> lock(m_ImageMutex);   \
            old = std::move(Member);                          \
            Member = std::move(image);                        \
        }                                                     \
    }                                                         \
    SlideViewState::Image SlideViewState::Getter() const      \
    {                                                         \
        std::lock_guard<std::mutex> lock(m_ImageMutex);       \
        return Member;                                        \
    }

LV_SLIDE_IMAGE_ACCESSORS(setSourceImage, sourceImage, m_pSourceImage)
LV_SLIDE_IMAGE_ACCESSORS(setTargetImage, targetImage, m_pTargetImage)
LV_SLIDE_IMAGE_ACCESSORS(setShadingImage, shadingImage, m_pShadingImage)
LV_SLIDE_IMAGE_ACCESSORS(setBlankImage, blankImage, m_pBlankImage)
LV_SLIDE_IMAGE_ACCESSORS(setMaskImage, maskImage, m_pMaskImage)
#undef LV_SLIDE_IMAGE_ACCESSORS

void SlideViewState::setupView(double width, double height)
{
    _showTrans.store(false);
    m_fThumbnailWidth = static_cast<float>(std::max(0.0, width));
    m_fThumbnailHeight = static_cast<float>(std::max(0.0, height));
    // Source and target both start as the blank image, so the first frame has something to show.
    // The same handle also serves as the backside image below.
    const Image blank = blankImage();
    setSourceImage(blank);
    setTargetImage(blank);
    // The filters are made once and reused by later shows; after the first time only their inputs
    // are refreshed.
    if (m_Transitions.empty())
        setupTransitions();
    else
        // A later show may have another size or other images.
        for (const auto& filter : m_Transitions)
            ApplySlideInputs(*filter, m_fThumbnailWidth, m_fThumbnailHeight, shadingImage(), blank, maskImage());
    m_dBase.store(SlideShowClock::Now());
}

std::vector<std::string> SlideViewState::foundTransitions()
{
    return FFilterRegistry::Shared().NamesInCategory(FFilterCategory::kTransition);
}

void SlideViewState::setupTransitions()
{
    const std::vector<std::string> names = foundTransitions();
    if (names.empty())
        return;
    // Last to first, matching the rows of the controller's transition popup.
    for (auto name = names.rbegin(); name != names.rend(); ++name)
    {
        std::unique_ptr<FFilter> filter = FFilterRegistry::Shared().Make(*name);
        if (!filter)
            continue;
        // Defaults come first, because ApplySlideInputs sets only some of the inputs and would
        // otherwise have its values overwritten.
        filter->SetDefaults();
        ApplySlideInputs(*filter, m_fThumbnailWidth, m_fThumbnailHeight, shadingImage(), blankImage(), maskImage());
        m_Transitions.push_back(std::move(filter));
    }
}

void SlideViewState::resetTimeBase()
{
    // Restarts the clock from zero and ends any running transition, so the next one begins at its
    // first moment.
    m_dBase.store(SlideShowClock::Now());
    _showTrans.store(false);
}

SlideViewState::Image SlideViewState::imageForTransition(int index, float t)
{
    const Image source = sourceImage();
    const Image target = targetImage();
    // Without transitions the view shows where the show is.
    if (index < 0 || static_cast<std::size_t>(index) >= m_Transitions.size())
    {
        _showTrans.store(false);
        return target;
    }
    FFilter& filter = *m_Transitions[static_cast<std::size_t>(index)];
    filter.SetValue("inputImage", source);
    filter.SetValue("inputTargetImage", target);
    // With no transition running, t is set to zero so that the check below cannot act on an old
    // time.
    if (!_showTrans.load())
        t = 0.0f;
    // Progress of 1 or more ends the transition. The flag is cleared here by the drawing itself,
    // and this frame already shows the plain target.
    if (std::fmod(t, 2.0f) >= 1.0f)
        _showTrans.store(false);
    if (!_showTrans.load())
        return target;
    // Eases the linear progress with a cosine, slow at both ends. A t of 0.25 gives (1 - 0.707) /
    // 2, about 0.15; 0.5 gives 0.5; 0.75 gives about 0.85.
    m_dLastInputTime = (1.0 - std::cos(kSlidePi * std::fmod(t, 1.0f))) / 2.0;
    filter.SetValue("inputTime", m_dLastInputTime);
    if (!m_pCrop)
        m_pCrop = FFilterRegistry::Shared().Make("CICrop");
    Image output = filter.OutputImage();
    if (!m_pCrop || !output)
        return output;
    m_pCrop->SetValue("inputImage", output);
    m_pCrop->SetValue("inputRectangle", FFilterVector(0.0, 0.0, m_fThumbnailWidth, m_fThumbnailHeight));
    Image cropped = m_pCrop->OutputImage();
    // The crop filter is kept between frames, so its input is emptied to avoid holding on to this
    // frame's image.
    m_pCrop->SetValue("inputImage", FFilterValue{});
    return cropped;
}

SlideViewState::Image SlideViewState::currentFrame()
{
    // The factor turns seconds into progress: after 1 second t is 0.4, and it reaches 1 after 2.5
    // seconds, which is how long a transition lasts.
    const float t = static_cast<float>((SlideShowClock::Now() - m_dBase.load()) * 0.4);
    return imageForTransition(_transitionIndex.load(), t);
}

bool SlideViewState::renderFrame(int width, int height, std::uint8_t* out, std::size_t rowBytes)
{
    // Each pixel takes four bytes, so a width of 1920 needs rows of at least 7680 bytes. On this
    // early return the buffer is left untouched.
    if (width <= 0 || height <= 0 || out == nullptr || rowBytes < static_cast<std::size_t>(width) * 4)
        return false;
    const auto clear = [&](int firstRow, int endRow, int firstColumn) {
        for (int row = firstRow; row < endRow; ++row)
            std::memset(out + rowBytes * static_cast<std::size_t>(row) + static_cast<std::size_t>(firstColumn) * 4, 0,
                        static_cast<std::size_t>(width - firstColumn) * 4);
    };
    // The frame keeps its images alive while it renders.
    const Image frame = currentFrame();
    // Whole pixels, so that the rendering's rows are the rows cleared around.
    const FRectF drawn = FRectF::Intersection(
        FRectF{0.0, 0.0, std::floor(double(m_fThumbnailWidth)), std::floor(double(m_fThumbnailHeight))},
        FRectF{0.0, 0.0, double(width), double(height)});
    // With no image, or no overlap between the view's size and the buffer, the whole buffer is
    // zeroed so that no earlier frame remains in it.
    if (!frame || drawn.IsEmpty())
    {
        clear(0, height, 0);
        return false;
    }
    if (!m_pContext)
        // A frame 30 times a second: the band threads are kept between frames.
        m_pContext = std::make_unique<FFilterContext>(FImagingColorSpace::SRGB(), FPixelProc2::kThreadedPixBands,
                                                      FFilterContext::BandThreads::kKept);
    // The drawing's y-up frame has its origin at the bottom-left corner;
    // black where no picture is (only there: the rendering writes the rest).
    const int drawnRows = static_cast<int>(drawn.height);
    const int drawnColumns = static_cast<int>(drawn.width);
    // The picture sits at the bottom of the buffer, whose rows run from the top. With a height of
    // 1080 and 1000 drawn rows, rows 0 to 79 are cleared and the rendering starts at row 80.
    clear(0, height - drawnRows, 0);
    if (drawnColumns < width)
        clear(height - drawnRows, height, drawnColumns);
    std::uint8_t* top = out + rowBytes * static_cast<std::size_t>(height - drawnRows);
    if (m_pContext->Render(*frame, drawn, defaultPixelFormat(), top, rowBytes))
        return true;
    // A failed rendering may have written part of its area, so that area is cleared as well.
    clear(height - drawnRows, height, 0);
    return false;
}

std::optional<double> SlideViewState::markBadgeX(double width) const
{
    if (!_hasMarkIcon.load())
        return std::nullopt;
    const bool lock = _hasLockIcon.load();
    const int count = 1 + (lock ? 1 : 0) + (_hasTransferIcon.load() ? 1 : 0);
    // The badges form a centred row of count sides, with the lock ahead of the mark. For the mark
    // alone x is half a side left of the middle; with only the lock added, the row starts one side
    // left of the middle and the mark exactly at it.
    return width / 2.0 - count * kBadgeSide / 2.0 + (lock ? kBadgeSide : 0.0);
}

SlideViewState::KeyAction SlideViewState::keyDown(int code, bool)
{
    if (code == kKeySpace)
    {
        // Only the first press toggles. The flag stays set until keyUp sees a real release, so
        // holding the space bar does not flip the mark again and again.
        const bool first = !_spaceKeyPress;
        _spaceKeyPress = true;
        if (!first)
            return KeyAction::kNone;
        FNotificationCenter::Default().Post(kNote_VBN_SLIDESHOW_TOGGLE_MARKICON, m_pSender);
        return KeyAction::kToggleMark;
    }
    if (code == kKeyEscape)
    {
        // Ends a running transition at once; stopping the show is left to the caller, through the
        // returned action.
        _showTrans.store(false);
        return KeyAction::kStop;
    }
    return KeyAction::kNone;
}

void SlideViewState::keyUp(int code, bool autoRepeat)
{
    // The toolkit repeats a held key as release and press pairs.
    if (code == kKeySpace && !autoRepeat)
        _spaceKeyPress = false;
}
