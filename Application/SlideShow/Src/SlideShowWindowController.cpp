/*
 * Drives the slide show from its dialog: it fills the popups from the filter registry and the
 * saved defaults, and reads the choices when the show starts. Starting sizes the slide window
 * first, makes the images for that size, sets up the view with its repaint timer, and starts the
 * thread last. The controller and the view share one SlideViewState, through which the images and
 * the transition flag pass. Stop requests from the button and from the view's keys arrive at the
 * same method, told apart by their sender.
 */
#include "SlideShowWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QWidget>

#include <cmath>
#include <utility>

#include "DefaultsKeys.h"
#include "FBundleImage.h"
#include "FFilterRegistry.h"
#include "FIPManager.h"
#include "FMainQueue.h"
#include "FNotificationCenter.h"
#include "FUserDefaults.h"
#include "FWindowList.h"
#include "NotificationNames.h"
#include "SlideShowWindow.h"
#include "SlideWindow.h"
#include "SlideWindowOpenGLView.h"

namespace
{
SlideShowWindowController::Factory& InstalledSlideShowFactory()
{
    // A function-local static is built on first use, so the factory can be installed at any point
    // of the program's start.
    static SlideShowWindowController::Factory factory;
    return factory;
}

QString SlideText(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string SlideUtf16(const QString& text)
{
    // QString stores UTF-16 already, so the units are copied as they are. The length is passed
    // explicitly, which keeps any embedded null character.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// A badge of the resources at the view's badge size.
QImage SlideBadge(std::string_view name)
{
    // For the screen's pixel ratio, as the picture is.
    const QImage image = FBundleImage::Named(name);
    if (image.isNull())
        return image;
    // The side in points times the pixel ratio gives the side in pixels: at a ratio of 2 the badge
    // is made twice kBadgeSide wide. Setting the ratio again on the scaled image makes it draw at
    // kBadgeSide points.
    const int side = static_cast<int>(std::lround(SlideViewState::kBadgeSide * image.devicePixelRatio()));
    QImage badge = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    badge.setDevicePixelRatio(image.devicePixelRatio());
    return badge;
}
} // namespace

SlideShowWindowController::SlideShowWindowController() : FWindowController("SlideShowWindow") {}

SlideShowWindowController::~SlideShowWindowController()
{
    // The observers were registered with this object as their key and their lambdas capture it, so
    // they have to go before the members do.
    FNotificationCenter::Default().RemoveObserver(this);
    if (isSlideThreadWorking())
    {
        _break_loop.store(true);
        slideView()->set_showTrans(false);
    }
    // The override cursor belongs to the whole application and would stay blank after the
    // controller is gone.
    if (m_bCursorHidden)
        setCursorHidden(false);
    // This deletes the view as well, since it is a child of the slide window. The view's pointer
    // is therefore only cleared, never deleted on its own.
    delete _SlideWindowController;
    _SlideWindowController = nullptr;
    _slideView = nullptr;
}

std::unique_ptr<SlideShowWindowController> SlideShowWindowController::Make()
{
    // The first pair of parentheses fetches the stored factory, the second calls it. With no
    // factory installed, a plain controller is made.
    return InstalledSlideShowFactory() ? InstalledSlideShowFactory()()
                                       : std::make_unique<SlideShowWindowController>();
}

SlideShowWindowController::Factory SlideShowWindowController::SetFactory(Factory factory)
{
    // Returns the factory that was installed before, so the caller can put it back afterwards.
    return std::exchange(InstalledSlideShowFactory(), std::move(factory));
}

QWidget* SlideShowWindowController::loadNib()
{
    return SlideShowWindow(*this);
}

void SlideShowWindowController::awakeFromNib()
{
    // Tests give their own pool before the window is built.
    if (pool() == nullptr)
        setPool(FIPManager::CreatePool());
    setWindowFrameAutosaveName("SlideShowWindow");
    makeTransitionPopup(foundTransitions());
    makeDurationPopup();
    slideView()->set_transIndex(0);
    _slide_PictureIndex.store(0);
    _setMark_PictureIndex.store(0);
    FNotificationCenter::Default().AddObserver(this, kNote_VBN_SLIDESHOW_TOGGLE_MARKICON,
                                               [this](const FNotification& n) { slideshow_toggle_markIcon(n); });
    FNotificationCenter::Default().AddObserver(this, kNote_VBN_DIDSET_MARK_FROM_MAINWINDOW,
                                               [this](const FNotification& n) { slideshow_didset_markIcon(n); });
    setLastCheckedMouseMoveDate(std::nullopt);
    _mouseHiddenWaitIntaval = 3.0;
    if (_slideView != nullptr)
    {
        // The view passes itself as the sender, which isStopButton tells apart from the button.
        _slideView->onStop = [this](const void* sender) { stopButtonPushed(sender); };
        _slideView->onMouseMoved = [this] {
            if (m_bCursorHidden)
                setCursorHidden(false);
        };
    }
}

std::vector<std::string> SlideShowWindowController::foundTransitions()
{
    return SlideViewState::foundTransitions();
}

void SlideShowWindowController::makeTransitionPopup(const std::vector<std::string>& names)
{
    if (transition_popup == nullptr)
        return;
    transition_popup->clear();
    // The names are added last to first, the same order in which SlideViewState::setupTransitions
    // builds its filters. For names A, B, C the rows are C, B, A. Start passes on only the row's
    // index, so changing one order without the other would pair a title with the wrong transition.
    for (auto name = names.rbegin(); name != names.rend(); ++name)
    {
        const auto attributes = FFilterRegistry::Shared().AttributesOf(*name);
        transition_popup->addItem(QString::fromStdString(attributes ? attributes->displayName : *name));
    }
    FUserDefaults& defaults = FUserDefaults::Standard();
    // The choice is saved as the displayed title, not as an index, so it survives a change in the
    // list. findText gives -1 for a title that is no longer there, and the first row is taken
    // instead.
    const int saved = transition_popup->findText(SlideText(defaults.GetText(kDefault_slideshow_selected_transition)));
    transition_popup->setCurrentIndex(saved >= 0 ? saved : 0);
    if (loopCheckBox != nullptr && defaults.GetText(kDefault_slideshow_loop) == u"ON")
        loopCheckBox->setChecked(true);
}

void SlideShowWindowController::makeDurationPopup()
{
    if (duration_popup == nullptr)
        return;
    duration_popup->clear();
    for (int i = 1; i <= 10; ++i)
        duration_popup->addItem(QString::number(i));
    const int saved =
        duration_popup->findText(SlideText(FUserDefaults::Standard().GetText(kDefault_slideshow_selected_duration)));
    // A saved text that is not one of the rows 1 to 10 falls back to the row titled 5, looked up
    // by its text because its index is 4.
    duration_popup->setCurrentIndex(saved >= 0 ? saved : duration_popup->findText("5"));
}

float SlideShowWindowController::DurationOfTitle(const std::string& title)
{
    // Only the exact titles count: "7" gives 7.0, while "07", "12" or an empty title falls through
    // to 1.0.
    for (int i = 1; i <= 10; ++i)
        if (title == std::to_string(i))
            return static_cast<float>(i);
    return 1.0f;
}

float SlideShowWindowController::popupDuration() const
{
    return duration_popup != nullptr ? DurationOfTitle(duration_popup->currentText().toStdString()) : 1.0f;
}

void SlideShowWindowController::startButtonPushed(const void*)
{
    // Called for its effect alone: the members tested next are filled by loadNib.
    window();
    // A second press while the slide thread is working changes nothing.
    if (_SlideWindowController == nullptr || _slideView == nullptr || isSlideThreadWorking())
        return;
    // Linux has no global menu bar to hide.
    _SlideWindowController->setFrameToMainScreen();
    // Qt holds back the resize event of a hidden window until it is shown, so the child is sized
    // directly here. The pixel size read next depends on it.
    _slideView->setGeometry(_SlideWindowController->rect());
    // The slides are made in the screen's pixels.
    const double w = _slideView->pixelSize().width();
    const double h = _slideView->pixelSize().height();
    _slideView->setMarkIconImage(SlideBadge("InfoWinMarkIcon"));
    _slideView->setLockIconImage(SlideBadge("InfoWinLockIcon"));
    _slideView->setTransferIconImage(SlideBadge("ReviewWindow-TransferIcon"));
    const std::shared_ptr<SlideViewState>& state = slideView();
    // The three auxiliary images must be in the state before setupView, which copies them into the
    // inputs of the transition filters.
    state->setBlankImage(createCIImageFromBundleFile("Blank", "jpg", static_cast<float>(w), static_cast<float>(h)));
    state->setMaskImage(createCIImageFromBundleFile("Mask", "jpg", static_cast<float>(w), static_cast<float>(h)));
    state->setShadingImage(
        createCIImageFromBundleFileShadingImage("Shading", "tiff", static_cast<float>(w), static_cast<float>(h)));
    _slideView->setupView();
    // setupView has just put the blank image in both places. Clearing them leaves no frame to
    // draw, so the view stays black until a target is set.
    state->setSourceImage(nullptr);
    state->setTargetImage(nullptr);
    resetShow();
    // One level below the screen saver, so that the saver can still cover the show.
    FWindowList::Shared().setLevel(_SlideWindowController, FWindowList::kScreenSaverWindowLevel - 1);
    _SlideWindowController->show();
    _SlideWindowController->raise();
    _SlideWindowController->activateWindow();
    _slideView->setFocus();
    postSetCursorHidden(true);
    // The show's choices are read here: the slide thread reaches no widget.
    setShowValues(popupDuration(), loopCheckBox != nullptr && loopCheckBox->isChecked(),
                  transition_popup != nullptr ? transition_popup->currentIndex() : 0);
    setViewSize(w, h);
    // Started last, when the images, the view's size and the choices are all in place.
    startThread();
}

void SlideShowWindowController::writeDefaults()
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    if (duration_popup != nullptr)
        defaults.SetText(kDefault_slideshow_selected_duration, SlideUtf16(duration_popup->currentText()));
    if (transition_popup != nullptr)
        defaults.SetText(kDefault_slideshow_selected_transition, SlideUtf16(transition_popup->currentText()));
    defaults.SetText(kDefault_slideshow_loop, loopCheckBox != nullptr && loopCheckBox->isChecked() ? u"ON" : u"OFF");
    // A failed write is reported by the store and kept for its next try.
    defaults.Synchronize();
}

void SlideShowWindowController::closeWindows()
{
    // Ends the repaints before the window is hidden. The window and view are kept for another
    // show, for which setupView makes a new timer.
    if (_slideView != nullptr)
        _slideView->stopTimer();
    if (_SlideWindowController != nullptr)
        _SlideWindowController->hide();
    close();
}

bool SlideShowWindowController::isStopButton(const void* sender) const
{
    // The null test matters when the button was never built: a null sender would otherwise equal
    // the null member.
    return sender != nullptr && sender == stopButton;
}

void SlideShowWindowController::stopViewTimer()
{
    if (_slideView != nullptr)
        _slideView->stopTimer();
}

void SlideShowWindowController::setCursorHidden(bool flag)
{
    // Qt stacks override cursors, so each one set needs exactly one restore. Leaving early when
    // the flag is unchanged keeps the two in balance, and without an application object there is
    // no cursor to set.
    if (flag == m_bCursorHidden || QGuiApplication::instance() == nullptr)
        return;
    m_bCursorHidden = flag;
    if (flag)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}
