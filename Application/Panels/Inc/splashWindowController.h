// The splash window (nib "SplashWindow") and, before it on every start until
// the user accepts them, the terms of use.
//
// awakeFromNib runs the start: the agreement when "LicenseAgreeChecked" is
// not "CHECKED" (declining ends the program before the main window exists;
// accepting fades the agreement out), then the splash, faded in after an
// acceptance, kept on top of every window. The splash closes at the first
// tick of a 1 s main-queue timer after "VBN_SPLASH_OFF" was posted, or after
// 11 ticks without it. A hidden application shows no splash.
#pragma once

#include <atomic>
#include <memory>

#include "FMainQueue.h"
#include "FWindowController.h"

struct FNotification;
class LicenseAgreeFirstBootWindowController;
class QLabel;

class splashWindowController : public FWindowController
{
public:
    // The splash's ticks: turns from _countDown_start down to 0, each
    // _timer_interval long while the splash is to stay.
    static int _countDown_start;
    static float _timer_interval;
    // Set while the splash is to stay; cleared by "VBN_SPLASH_OFF".
    static std::atomic<bool> _isShowing;
    // Fades run in this many steps, this far apart.
    static constexpr int kFadeSteps = 6;
    static constexpr double kFadeStepSeconds = 0.03;

    splashWindowController();
    ~splashWindowController() override;

    // One tick of the splash's timer: closes the splash once it is no longer
    // to stay or its turns are over.
    void showSplash();
    // Observer of "VBN_SPLASH_OFF".
    void get_notification(const FNotification& notification);
    // Closes the splash window and lets it go.
    void windowClose();

    // The agreement's controller while its window exists.
    LicenseAgreeFirstBootWindowController* licenseAgreeFirstBootWindowController() const
    {
        return _licenseAgreeFirstBootWindowController.get();
    }
    // True while the splash window is up.
    bool isSplashShown() const;

    // Outlet (not used).
    QLabel* statusTextField = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:
    // Runs the agreement; false when it was declined.
    bool runAgreement();

    std::unique_ptr<LicenseAgreeFirstBootWindowController> _licenseAgreeFirstBootWindowController;
    FMainQueue::TimerId m_timer = 0;
    int m_turnsDone = 0;
    bool m_closed = false;
};
