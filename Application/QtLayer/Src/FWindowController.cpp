#include "FWindowController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <cstdio>

#include "DefaultsKeys.h"
#include "FUserDefaults.h"
#include "FWindowList.h"
#include "FWindowPlacement.h"

// Stores the window's frame when it moves, is resized or is hidden.
class FWindowController::FrameWatcher : public QObject
{
public:
    explicit FrameWatcher(FWindowController& owner) : m_owner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type())
        {
        case QEvent::Move:
        case QEvent::Resize:
            m_owner.saveFrame(false);
            break;
        case QEvent::Hide:
            m_owner.saveFrame(true);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FWindowController& m_owner;
};

// Closes the owned window when its owner is closed or hidden by the
// program; an owner that the window manager only minimises keeps it.
class FWindowController::OwnerWatcher : public QObject
{
public:
    explicit OwnerWatcher(FWindowController& owned) : m_owned(owned) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous() && m_owned.m_window != nullptr &&
            m_owned.m_window->isVisible())
            m_owned.m_window->close();
        return QObject::eventFilter(watched, event);
    }

private:
    FWindowController& m_owned;
};

FWindowController::FWindowController(std::string nibName) : m_nibName(std::move(nibName)) {}

FWindowController::~FWindowController()
{
    if (m_owner != nullptr && m_ownerWatcher)
        m_owner->removeEventFilter(m_ownerWatcher.get());
    if (m_window != nullptr && m_watcher)
        m_window->removeEventFilter(m_watcher.get());
    FWindowList::Shared().remove(m_window);
    delete m_window.data();
}

QWidget* FWindowController::window()
{
    if (m_window == nullptr)
    {
        m_window = loadNib();
        if (m_window == nullptr)
            return nullptr;
        priAttachToOwner();
        FWindowList::Shared().add(m_window, this);
        awakeFromNib();
        windowDidLoad();
    }
    return m_window;
}

void FWindowController::setOwnerWindow(QWidget* owner)
{
    QWidget* top = owner != nullptr ? owner->window() : nullptr;
    if (top == m_owner)
        return;
    if (m_owner != nullptr && m_ownerWatcher)
        m_owner->removeEventFilter(m_ownerWatcher.get());
    m_owner = top;
    if (m_window != nullptr)
        priAttachToOwner();
}

void FWindowController::priAttachToOwner()
{
    if (m_owner == nullptr || m_owner == m_window.data() || m_window->parentWidget() == m_owner.data())
        return;
    // Still a window of its own (its flags kept), where it was, shown again
    // when it was shown: a new parent hides a widget.
    const bool shown = m_window->isVisible();
    const QRect frame = m_window->geometry();
    // Keeping the frame places nothing: a window nobody placed still opens
    // centred (showWindow).
    const bool placed = m_window->testAttribute(Qt::WA_Moved);
    m_window->setParent(m_owner, m_window->windowFlags());
    m_window->setGeometry(frame);
    m_window->setAttribute(Qt::WA_Moved, placed);
    if (!m_ownerWatcher)
        m_ownerWatcher = std::make_unique<OwnerWatcher>(*this);
    m_owner->installEventFilter(m_ownerWatcher.get());
    if (shown)
    {
        m_window->setAttribute(Qt::WA_ShowWithoutActivating);
        m_window->show();
        m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

void FWindowController::showWindow()
{
    QWidget* shown = window();
    if (shown == nullptr)
        return;
    // A window that nothing placed (no stored frame, no caller) opens
    // centred over its owner, or over the screen without one, instead of
    // where the window manager puts a new window.
    FWindowPlacement::CentreIfUnplaced(shown, m_owner);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void FWindowController::showWindowOver(const QWidget* over)
{
    QWidget* shown = window();
    if (shown == nullptr)
        return;
    if (over == nullptr)
        over = m_owner;
    if (over != nullptr && over->isVisible() && !shown->isVisible() && !storedFrame())
        FWindowPlacement::CentreOver(shown, over);
    showWindow();
}

void FWindowController::waitUntilExposed()
{
    if (m_window == nullptr || !m_window->isVisible())
        return;
    m_window->winId();
    QWindow* handle = m_window->windowHandle();
    QElapsedTimer waited;
    waited.start();
    while (handle != nullptr && !handle->isExposed() && waited.elapsed() < kExposeWaitMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

void FWindowController::close()
{
    if (m_window != nullptr)
        m_window->close();
}

std::string FWindowController::FrameKey(std::string_view name)
{
    return kDefault_NSWindowFramePrefix + std::string(name);
}

std::string FWindowController::FrameText(const QRect& frame)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d", frame.x(), frame.y(), frame.width(), frame.height());
    return text;
}

bool FWindowController::ParseFrame(std::string_view text, QRect& frame)
{
    const std::string copy(text);
    int x = 0, y = 0, w = 0, h = 0;
    char rest = 0;
    if (std::sscanf(copy.c_str(), "%d %d %d %d %c", &x, &y, &w, &h, &rest) != 4 || w <= 0 || h <= 0)
        return false;
    frame = QRect(x, y, w, h);
    return true;
}

void FWindowController::setWindowFrameAutosaveName(std::string_view name)
{
    m_autosaveName = std::string(name);
    QWidget* shown = window();
    if (shown == nullptr || m_autosaveName.empty())
        return;
    if (const std::optional<QRect> frame = storedFrame())
    {
        // Fitted into the screen it lands on: a frame kept on a larger
        // screen, or at a smaller scale, would reach past this one.
        m_restoring = true;
        shown->setGeometry(FWindowPlacement::FittedOnScreen(shown, *frame));
        m_restoring = false;
    }
    if (!m_watcher)
    {
        m_watcher = std::make_unique<FrameWatcher>(*this);
        shown->installEventFilter(m_watcher.get());
    }
}

std::optional<QRect> FWindowController::storedFrame() const
{
    if (m_autosaveName.empty())
        return std::nullopt;
    const std::u16string stored = FUserDefaults::Standard().GetText(FrameKey(m_autosaveName));
    QRect frame;
    if (!ParseFrame(QString::fromStdU16String(stored).toStdString(), frame))
        return std::nullopt;
    // A frame left on a screen that is gone is not restored.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame))
            return frame;
    return std::nullopt;
}

void FWindowController::saveFrame(bool closing)
{
    // Frames set while the window is built or restored are not the user's.
    if (m_restoring || m_window == nullptr || m_autosaveName.empty() || (!closing && !m_window->isVisible()))
        return;
    const std::string text = FrameText(m_window->geometry());
    FUserDefaults& defaults = FUserDefaults::Standard();
    defaults.SetText(FrameKey(m_autosaveName), QString::fromStdString(text).toStdU16String());
    // A closing window's frame goes to disk at once.
    if (closing)
        defaults.Synchronize();
}
