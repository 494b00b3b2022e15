/*
 * Shows the splash window at start, after first asking for the licence when the stored default
 * does not say it was accepted. awakeFromNib() runs the agreement, shows the window and starts a
 * repeating timer; showSplash() counts the timer's turns and windowClose() ends both window and
 * timer. The static flag _isShowing links this to the rest of the program: a notification clears
 * it, and the next turn of the timer closes the window.
 */
#include "splashWindowController.h"

#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>

#include <optional>

#include "DefaultsKeys.h"
#include "FApplication.h"
#include "FBundle.h"
#include "FBundleImage.h"
#include "FImageView.h"
#include "FModalRun.h"
#include "FNotificationCenter.h"
#include "FQtDrawing.h"
#include "FQtText.h"
#include "FUserDefaults.h"
#include "FWindowList.h"
#include "FWindowPlacement.h"
#include "LicenseAgreeFirstBootWindowController.h"
#include "LicenseAgreementWindowController.h"
#include "NotificationNames.h"
#include "SplashWindow.h"

int splashWindowController::_countDown_start = 10;
float splashWindowController::_timer_interval = 1.0f;
std::atomic<bool> splashWindowController::_isShowing{false};

namespace
{
// Waits one step of a fade on the main queue (its loop keeps turning).
void FadeStep()
{
    FMainQueue::RunFor(splashWindowController::kFadeStepSeconds);
}

QLabel* SplashLabel(QWidget* parent, const QRect& frame, const QString& text, const QFont& font, const QColor& colour)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(frame);
    label->setFont(font);
    // The widget's own palette is read-only from outside, so the colour is changed in a copy that
    // is then set back.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}
}

splashWindowController::splashWindowController() : FWindowController("SplashWindow") {}

splashWindowController::~splashWindowController()
{
    // The observer and the timer both hold a lambda with this object in it, so neither may outlive
    // it.
    FNotificationCenter::Default().RemoveObserver(this);
    if (m_timer != 0)
        FMainQueue::Cancel(m_timer);
}

QWidget* splashWindowController::loadNib()
{
    // The frames below are in this window's own 480 x 300 space. The widgets are children of the
    // window, which therefore deletes them.
    auto* window = new SplashWindow(QRect(0, 0, 480, 300), 0, 0, false);
    // A band of the program's colour across the top, the icon, the name.
    auto* band = new QWidget(window);
    band->setGeometry(0, 0, 480, 8);
    band->setAutoFillBackground(true);
    QPalette bandColour = band->palette();
    bandColour.setColor(QPalette::Window, FQtDrawing::Rgb(0.18, 0.36, 0.62));
    band->setPalette(bandColour);
    auto* icon = new FImageView(window, QRect(48, 70, 64, 64));
    icon->setImage(FBundleImage::Named("LumiVaneIcon"));
    SplashLabel(window, QRect(132, 66, 320, 40), FQtText::Localized("AboutWindowProgramName"),
                FQtDrawing::SansFont(32, true), FQtDrawing::Grey(0.15));
    SplashLabel(window, QRect(134, 110, 320, 24), FQtText::Localized("SplashWindowTagline"), FQtDrawing::SansFont(13),
                FQtDrawing::Grey(0.35));
    SplashLabel(window, QRect(48, 250, 200, 20),
                FQtText::Localized("SplashWindowVersion").arg(QString::fromStdString(FBundle::Version())),
                FQtDrawing::SansFont(11), FQtDrawing::Grey(0.45));
    statusTextField = SplashLabel(window, QRect(48, 226, 384, 20), QString(), FQtDrawing::SansFont(11), FQtDrawing::Grey(0.45));
    return window;
}

void splashWindowController::awakeFromNib()
{
    FNotificationCenter::Default().AddObserver(this, kNote_VBN_SPLASH_OFF,
                                               [this](const FNotification& n) { get_notification(n); });

    FApplication& application = FApplication::Shared();
    // Set only by a fresh acceptance, which earns the fade-in further down; an ordinary start
    // shows the splash at full strength at once.
    bool accepted = false;
    // Anything but the exact text CHECKED brings up the agreement.
    if (FUserDefaults::Standard().GetText(kDefault_LicenseAgreeChecked) != u"CHECKED")
    {
        if (!runAgreement())
        {
            // The return keeps the splash from being shown should terminate() come back here.
            application.terminate();
            return;
        }
        accepted = true;
    }

    if (application.isHidden())
        return;

    // These three are static, so they may still hold what an earlier controller left, such as a
    // flag cleared by its notification.
    _countDown_start = 10;
    _timer_interval = 1.0f;
    _isShowing.store(true);

    QWidget* splash = window();
    // Made transparent before show(), or the window would flash up at full strength ahead of the
    // fade.
    splash->setWindowOpacity(0.0);
    // This has to come before show(), because Qt hides a visible window when its flags change.
    splash->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    FWindowList::Shared().setLevel(splash, FWindowList::kScreenSaverWindowLevel);
    splash->show();
    FWindowPlacement::CentreOnScreen(splash, splash);
    if (accepted)
    {
        // The loop stops one step short of full opacity: with 10 steps, the last value would be 9
        // / 10 = 0.9. The line after the loop supplies the final 1.0.
        for (int i = 0; i < kFadeSteps; ++i)
        {
            FadeStep();
            splash->setWindowOpacity(double(i) / kFadeSteps);
        }
    }
    splash->setWindowOpacity(1.0);
    m_turnsDone = 0;
    m_timer = FMainQueue::StartTimer(_timer_interval, true, [this] { showSplash(); });
}

// Runs the agreement as a modal dialog and returns true when it was accepted. Answer 0 means
// accepted; another answer closes the dialog and returns false, on which awakeFromNib() ends the
// program.
bool splashWindowController::runAgreement()
{
    FApplication& application = FApplication::Shared();
    if (application.isHidden())
        application.unhide();

    // Kept in a member, so the dialog that is merely hidden below still has an owner after this
    // function returns.
    _licenseAgreeFirstBootWindowController = std::make_unique<LicenseAgreeFirstBootWindowController>();
    LicenseAgreeFirstBootWindowController& agreement = *_licenseAgreeFirstBootWindowController;
    agreement.showWindow();
    QDialog* dialog = agreement.dialog();
    FWindowPlacement::CentreOnScreen(dialog, dialog);

    // Read-only, not selectable: the terms are copied with their button.
    QPlainTextEdit* text = agreement.textView();
    if (const std::optional<QString> terms = LicenseAgreementWindowController::TermsText())
        text->setPlainText(*terms);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::NoTextInteraction);

    // Run() blocks until the dialog is answered, so the screenshot is queued ahead of it and can
    // be taken from inside the modal loop.
    if (!application.screenshotPath().empty())
        FMainQueue::StartTimer(0.0, false, [dialog] { FApplication::Shared().saveScreenshotAndQuit(dialog); });

    const int answer = FModalRun::Run(*dialog);
    if (answer != 0)
    {
        agreement.close();
        return false;
    }
    // The fade-out needs a visible window, whether or not the end of the modal run has hidden the
    // dialog.
    dialog->show();
    for (int i = 0; i < kFadeSteps; ++i)
    {
        FadeStep();
        dialog->setWindowOpacity(1.0 - double(i) / kFadeSteps);
    }
    // Hidden rather than closed: closing the dialog would decline.
    dialog->hide();
    return true;
}

// Called on each turn of the timer. With a start value of 10 and an interval of 1 second, turns 1
// to 10 return early and turn 11 closes the window, about 11 seconds after the timer began. Once
// the notification has cleared the flag, the next turn closes it instead.
void splashWindowController::showSplash()
{
    if (m_closed)
        return;
    // One turn of the count-down has passed; once the splash need not stay
    // the remaining turns pass at once.
    ++m_turnsDone;
    if (_isShowing.load() && m_turnsDone <= _countDown_start)
        return;
    windowClose();
}

void splashWindowController::get_notification(const FNotification&)
{
    // Nothing is closed here: the window goes at the next timer turn, up to one interval later.
    _isShowing.store(false);
}

void splashWindowController::windowClose()
{
    // When showSplash() calls this, the timer being cancelled is the one whose callback is
    // running. Setting 0, which stands for no timer, keeps the destructor from cancelling it a
    // second time.
    if (m_timer != 0)
    {
        FMainQueue::Cancel(m_timer);
        m_timer = 0;
    }
    m_closed = true;
    if (isWindowLoaded())
        window()->close();
}

bool splashWindowController::isSplashShown() const
{
    // window() cannot be called on a const object, hence the cast. isWindowLoaded() is tested
    // first, so asking the question does not call for a window that was not made.
    return !m_closed && isWindowLoaded() && const_cast<splashWindowController*>(this)->window()->isVisible();
}
