// The slide show apart from its windows: the slide list, the slide thread
// that loads each picture through the manager pool as a preview of the
// screen's size and times the still phases and transitions, the stop and
// end of a show, the marks set from the show and the cursor's hiding.
// SlideShowWindowController adds the control window and the slide window.
//
// Threads: the main thread starts and stops a show and runs the
// notifications; the slide thread (startSlideThread) touches no widget: it
// reads the show's values taken at Start, hands images and flags to the view
// in one posted main-thread call each, reads the view's flags (atomics) and
// asks the main thread, without waiting, to hide the cursor and to end the
// show. The pool's Request and Idle are called only from the slide thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FFilterImage.h"
#include "SlideViewState.h"

class FIPManager;
struct FNotification;

class SlideShowRoad
{
public:
    using Image = std::shared_ptr<const FFilterImage>;

    // The facts of the image loaded last, written by createCIImage on the
    // slide thread.
    struct ImageFacts
    {
        bool m_bMarked_slideshow = false;
        bool m_bLocked_slideshow = false;
        bool m_bTransferred_slideshow = false;
        bool m_bIsCameraImage_slideshow = false;
        bool m_bJpgFile_slideshow = false;
        bool m_bTifFile_slideshow = false;
        std::u16string m_ImageURL_slideshow;
        std::u16string m_Filename_slideshow;
        std::u16string m_Filename_slideshowExt;
    };

    SlideShowRoad();
    virtual ~SlideShowRoad();
    SlideShowRoad(const SlideShowRoad&) = delete;
    SlideShowRoad& operator=(const SlideShowRoad&) = delete;

    // The pool the slides are loaded through (FIPManager::CreatePool by
    // default; tests give their own), and the view's state.
    void setPool(FIPManager* pool) { _ipMgrSlideWindow = pool; }
    FIPManager* pool() const { return _ipMgrSlideWindow; }
    const std::shared_ptr<SlideViewState>& slideView() const { return _slideViewState; }

    // Replaces the slide list: "camera://" paths as they are, other paths
    // only when the file exists and is readable.
    virtual void setFilePath(const std::vector<std::string>& paths);
    const std::vector<std::string>& filePaths() const { return _filePaths_SlideWindow; }

    // The values of a show, taken on the main thread when it starts: the
    // seconds of a slide, the loop and the chosen transition; and the view's
    // size in pixels (negative counts as 0).
    void setShowValues(float duration, bool loop, int transitionIndex);
    void setViewSize(double width, double height);
    float duration() const { return m_fDuration; }

    // Starts the slide thread (after the view is set up); false when one
    // still runs.
    bool startThread();
    // The slide thread's body (tests may call it on their own thread).
    void startSlideThread();
    // One slide: `source` at rest for the still phase, then the transition
    // to `target`. True when the transition ran to its end (`target` is
    // then on screen), false when the show was stopped.
    bool showAndTransitionFrom(const Image& source, const Image& target);
    // Loads the picture at `path` as a `width` × `height` slide centred on
    // black; null when its properties or preview image cannot be had, the
    // blank image when its preview request fails.
    Image createCIImage(const std::string& path, unsigned width, unsigned height);
    const ImageFacts& imageFacts() const { return m_Facts; }

    // A picture of the resources drawn to exactly `width` × `height` (both
    // axes scaled apart), or to a square of the smaller side; black when the
    // resource cannot be read.
    static Image createCIImageFromBundleFile(const std::string& name, const std::string& type, float width,
                                             float height);
    static Image createCIImageFromBundleFileShadingImage(const std::string& name, const std::string& type,
                                                         float width, float height);

    // Stop: sets _break_loop, ends the view's transition, waits for the
    // slide thread (0.3 s sleeps) and, for the road itself or the Stop
    // button as sender, ends the show. Main thread.
    void stopButtonPushed(const void* sender);
    // Ends the show: menu bar, a 0.3 s sleep, the defaults, the windows, the
    // cursor shown again.
    void endSlide();

    // Marks: the space key's notification asks the main window to toggle
    // the mark of the image on screen; its answer for that image sets the
    // view's badge. The image on screen, and its badges, change when a
    // transition to the next image has ended, not when the slide thread
    // reads that image again for its next round.
    void slideshow_toggle_markIcon(const FNotification& notification);
    void slideshow_didset_markIcon(const FNotification& notification);

    // The cursor (main thread).
    void setCursorHiddenUntillMouseMoves(bool flag);
    void setLastCheckedMouseMoveDate(std::optional<double> date) { _lastCheckedMouseMoveDate = date; }
    std::optional<double> lastCheckedMouseMoveDate() const { return _lastCheckedMouseMoveDate; }

    bool isSlideThreadWorking() const { return _isSlideThreadWorking.load(); }
    bool breakLoop() const { return _break_loop.load(); }
    unsigned slidePictureIndex() const { return _slide_PictureIndex.load(); }
    unsigned setMarkPictureIndex() const { return _setMark_PictureIndex.load(); }
    // Prepares a show: both indices zero, _break_loop clear.
    void resetShow();

protected:
    // The window side of a show; nothing here.
    virtual void setCursorHidden(bool) {}
    virtual void showMenuBar() {}
    virtual void writeDefaults() {}
    virtual void closeWindows() {}
    // Whether `sender` is the Stop button.
    virtual bool isStopButton(const void*) const { return false; }
    // Stops the view's timer.
    virtual void stopViewTimer() {}
    // Asks the main thread, without waiting, to hide or show the cursor
    // (nothing once the road is gone).
    void postSetCursorHidden(bool flag);

    std::vector<std::string> _filePaths_SlideWindow;
    std::atomic<unsigned> _slide_PictureIndex{0};
    std::atomic<unsigned> _setMark_PictureIndex{0};
    std::atomic<bool> _isSlideThreadWorking{false};
    std::atomic<bool> _break_loop{false};
    std::shared_ptr<SlideViewState> _slideViewState;
    FIPManager* _ipMgrSlideWindow = nullptr;
    std::optional<double> _lastCheckedMouseMoveDate;
    double _mouseHiddenWaitIntaval = 3.0;

private:
    // Hands the view a change on the main thread; the slide thread waits for
    // a transition only once its hand-over has been applied.
    void handOver(Image source, Image target, bool transition);
    void askCursorHidden();
    Image blank(unsigned width, unsigned height) const;
    // Makes picture `index` the one on screen, with the badges of `facts`.
    void showFacts(unsigned index, const ImageFacts& facts);

    float m_fDuration = 5.0f;
    bool m_bLoop = false;
    int m_iTransitionIndex = 0;
    unsigned m_uiWidth = 0;
    unsigned m_uiHeight = 0;
    ImageFacts m_Facts;
    // The picture whose badges the view shows (none before the first).
    std::optional<unsigned> m_onScreen;
    std::thread m_Thread;
    std::atomic<unsigned long> m_ulPosted{0};
    std::shared_ptr<std::atomic<unsigned long>> m_pApplied = std::make_shared<std::atomic<unsigned long>>(0);
    // Expires with the road: posted work that finds it gone does nothing.
    std::shared_ptr<SlideShowRoad*> m_pAlive = std::make_shared<SlideShowRoad*>(this);
};
