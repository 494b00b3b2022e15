// What the slide view shows, apart from the widget: the slides before and
// after the running transition, the auxiliary images the transitions take,
// the badge flags, the transition filters built once, the time base and
// the keys. The widget (SlideWindowOpenGLView) draws the frame this state
// makes and forwards its keys.
//
// Threads: the main thread calls everything; the slide thread hands its
// images over by posting to the main thread, and reads and writes only the
// flags (atomics): showTrans, set_showTrans, the badge flags and the time
// base. A frame holds its own references to the images it draws, so that
// an image replaced meanwhile stays alive until the frame is done.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FFilter.h"
#include "FFilterContext.h"
#include "FFilterImage.h"
#include "FGeometryF.h"

class SlideViewState
{
public:
    using Image = std::shared_ptr<const FFilterImage>;

    // The side of the badges, in pixels.
    static constexpr double kBadgeSide = 32.0;
    // Key codes of the keyboard's space and Escape keys.
    static constexpr int kKeySpace = 49;
    static constexpr int kKeyEscape = 53;

    enum class KeyAction
    {
        kNone,
        kToggleMark,  // "VBN_SLIDESHOW_TOGGLE_MARKICON" was posted
        kStop,        // the show is to stop (stopButtonPushed with the view)
    };

    // `sender` is the object of the notifications the keys post (the view).
    explicit SlideViewState(const void* sender = nullptr);
    void setSender(const void* sender) { m_pSender = sender != nullptr ? sender : this; }

    // The pixel format of every view: premultiplied 32-bit words
    // 0xAARRGGBB, as the window toolkit draws them.
    static FFilterContext::Format defaultPixelFormat() { return FFilterContext::Format::kBGRA8; }

    // Images (main thread).
    void setSourceImage(Image image);
    void setTargetImage(Image image);
    void setShadingImage(Image image);
    void setBlankImage(Image image);
    void setMaskImage(Image image);
    Image sourceImage() const;
    Image targetImage() const;
    Image shadingImage() const;
    Image blankImage() const;
    Image maskImage() const;

    // Badge flags and the transition (any thread).
    void setHasMarkIcon(bool flag) { _hasMarkIcon.store(flag); }
    void setHasLockIcon(bool flag) { _hasLockIcon.store(flag); }
    void setHasTransferIcon(bool flag) { _hasTransferIcon.store(flag); }
    bool hasMarkIcon() const { return _hasMarkIcon.load(); }
    bool hasLockIcon() const { return _hasLockIcon.load(); }
    bool hasTransferIcon() const { return _hasTransferIcon.load(); }
    void set_showTrans(bool flag) { _showTrans.store(flag); }
    bool showTrans() const { return _showTrans.load(); }
    void set_transIndex(int index) { _transitionIndex.store(index); }
    int transIndex() const { return _transitionIndex.load(); }

    // Clears showTrans, takes the view's size (`width` × `height`) as the
    // size of every drawn image, shows the blank image, builds the
    // transitions the first time and resets the time base.
    void setupView(double width, double height);
    // The transition filters of the registry's transition category, last
    // name first, each set up for the view's size and auxiliary images.
    void setupTransitions();
    const std::vector<std::unique_ptr<FFilter>>& transitions() const { return m_Transitions; }
    // The registry's transition names in its order: item i of the show's
    // pop-up is transitions()[i], the name at size − 1 − i.
    static std::vector<std::string> foundTransitions();

    // base = the present time; clears showTrans.
    void resetTimeBase();
    double base() const { return m_dBase.load(); }
    float thumbnailWidth() const { return m_fThumbnailWidth; }
    float thumbnailHeight() const { return m_fThumbnailHeight; }

    // The image of transition `index` at `t` (seconds since the base × 0.4):
    // the target at rest; the filter's output at the eased time, cut to the
    // view, while a transition runs; a transition ends (showTrans cleared)
    // once t reaches 1. Main thread.
    Image imageForTransition(int index, float t);
    // The "inputTime" the last frame of a transition gave its filter.
    double lastInputTime() const { return m_dLastInputTime; }
    // The frame at the present time (imageForTransition of the chosen
    // transition at (now − base) · 0.4).
    Image currentFrame();

    // Renders the present frame into `width` × `height` pixels of the
    // default format, `rowBytes` apart, black where no picture is. False
    // when there is nothing to draw.
    bool renderFrame(int width, int height, std::uint8_t* out, std::size_t rowBytes);

    // Where the mark badge's left edge goes in a drawing `width` wide: in
    // the middle of a row of the set badges in the order lock, mark,
    // transfer; its top edge at the view's top. None without the mark.
    std::optional<double> markBadgeX(double width) const;

    // Keys: the space key toggles the mark once however long it is held
    // (repeated presses and releases are ignored); Escape clears showTrans.
    KeyAction keyDown(int code, bool autoRepeat = false);
    void keyUp(int code, bool autoRepeat = false);

private:
    const void* m_pSender;
    mutable std::mutex m_ImageMutex;
    Image m_pSourceImage;
    Image m_pTargetImage;
    Image m_pShadingImage;
    Image m_pBlankImage;
    Image m_pMaskImage;

    std::atomic<bool> _hasMarkIcon{false};
    std::atomic<bool> _hasLockIcon{false};
    std::atomic<bool> _hasTransferIcon{false};
    std::atomic<bool> _showTrans{false};
    std::atomic<int> _transitionIndex{0};
    bool _spaceKeyPress = false;

    std::vector<std::unique_ptr<FFilter>> m_Transitions;
    std::unique_ptr<FFilter> m_pCrop;
    std::atomic<double> m_dBase{0.0};
    float m_fThumbnailWidth = 0.0f;
    float m_fThumbnailHeight = 0.0f;
    double m_dLastInputTime = 0.0;
    std::unique_ptr<FFilterContext> m_pContext;
};
