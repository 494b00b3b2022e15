#include "FWindowFit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "FWindowPlacement.h"

namespace
{
constexpr char kScrollAreaName[] = "FWindowFitScrollArea";
constexpr char kRefitProperty[] = "lvFitOnceFramed";
// Larger than any screen.
constexpr QSize kLargest(1 << 20, 1 << 20);

QPointer<FWindowFit>& Installed()
{
    static QPointer<FWindowFit> filter;
    return filter;
}

bool IsFittable(const QWidget* window)
{
    if (window == nullptr || !window->isWindow() || window->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    switch (window->windowType())
    {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
    case Qt::ForeignWindow:
        return false;
    default:
        break;
    }
    return !(window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
}

// Keeps the contents of a scroll area as wide as it shows them and as high
// as the larger of that and the least height they need at that width: a
// window too low for its contents scrolls them at their least height, not
// at the height their parts would prefer.
class ContentsFollower : public QObject
{
public:
    explicit ContentsFollower(QScrollArea& scroll)
        : QObject(&scroll), m_viewport(scroll.viewport()), m_contents(scroll.widget())
    {
        m_viewport->installEventFilter(this);
        m_contents->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the two events are looked at, and by the pointers kept: the
        // filter also sees the events of the scroll area's parts while it
        // is being destroyed.
        const QEvent::Type type = event->type();
        if ((type == QEvent::Resize && watched == m_viewport) || (type == QEvent::LayoutRequest && watched == m_contents))
            follow();
        return QObject::eventFilter(watched, event);
    }

private:
    void follow()
    {
        if (m_viewport == nullptr || m_contents == nullptr)
            return;
        const QSize shown = m_viewport->size();
        QSize least = m_contents->minimumSize();
        QLayout* layout = m_contents->layout();
        if (layout != nullptr)
            least = least.expandedTo(layout->totalMinimumSize());
        const int width = std::max(shown.width(), least.width());
        int height = least.height();
        if (layout != nullptr && layout->hasHeightForWidth())
            height = std::max(height, layout->minimumHeightForWidth(width));
        m_contents->resize(width, std::max(shown.height(), height));
    }

    QPointer<QWidget> m_viewport;
    QPointer<QWidget> m_contents;
};

QScrollArea* NewScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(kScrollAreaName);
    scroll->setFrameShape(QFrame::NoFrame);
    // The window's own background shows around the contents.
    scroll->setWidgetResizable(false);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Puts `contents` into `scroll`, sized as ContentsFollower keeps them.
void SetContents(QScrollArea& scroll, QWidget* contents)
{
    scroll.setWidget(contents);
    new ContentsFollower(scroll);
}

// Moves the contents of `window` into a scroll area that fills it: the
// central widget of a main window; else every part of the window, with its
// layout when it has one, into a contents widget that keeps the least size
// the window had. False when there is nothing to move.
bool ScrollContents(QWidget* window)
{
    if (auto* main = qobject_cast<QMainWindow*>(window))
    {
        if (main->centralWidget() == nullptr)
            return false;
        QWidget* central = main->takeCentralWidget();
        QScrollArea* scroll = NewScrollArea(nullptr);
        SetContents(*scroll, central);
        main->setCentralWidget(scroll);
        return true;
    }
    std::vector<QWidget*> parts;
    for (QObject* object : window->children())
        if (auto* part = qobject_cast<QWidget*>(object); part != nullptr && !part->isWindow())
            parts.push_back(part);
    if (parts.empty())
        return false;
    // The part that has the keyboard keeps it.
    QWidget* focused = window->focusWidget();
    const QSize least = FWindowPlacement::MinimumSize(window);
    auto* contents = new QWidget;
    // The layout first, which takes the parts it manages along (a part
    // taken from a window that still had its layout would leave it).
    if (QLayout* layout = window->layout())
        contents->setLayout(layout);
    for (QWidget* part : parts)
    {
        if (part->parentWidget() != window)
            continue;
        // A new parent hides a part; the ones the window showed (or will
        // show) are shown again where they were.
        const bool hidden = part->isHidden() && part->testAttribute(Qt::WA_WState_ExplicitShowHide);
        const QRect frame = part->geometry();
        part->setParent(contents);
        part->setGeometry(frame);
        if (!hidden)
            part->show();
    }
    // Parts placed by hand keep the room they had; a layout asks for its
    // own.
    if (contents->layout() == nullptr)
        contents->setMinimumSize(least);
    contents->resize(window->size());
    // The window's least size now belongs to its contents.
    if (window->minimumSize() != window->maximumSize())
        window->setMinimumSize(0, 0);
    QScrollArea* scroll = NewScrollArea(window);
    SetContents(*scroll, contents);
    auto* holder = new QVBoxLayout(window);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(scroll);
    if (window->isVisible())
        scroll->show();
    holder->activate();
    if (focused != nullptr)
        focused->setFocus();
    return true;
}
}

void FWindowFit::Install()
{
    if (Installed() || QCoreApplication::instance() == nullptr)
        return;
    Installed() = new FWindowFit(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(Installed());
}

void FWindowFit::Uninstall()
{
    if (!Installed())
        return;
    QCoreApplication::instance()->removeEventFilter(Installed());
    delete Installed().data();
    Installed() = nullptr;
}

QScrollArea* FWindowFit::ScrollingContents(const QWidget* window)
{
    if (window == nullptr)
        return nullptr;
    // Its own, not one of a window it owns.
    for (QScrollArea* scroll : window->findChildren<QScrollArea*>(kScrollAreaName))
        if (scroll->window() == window)
            return scroll;
    return nullptr;
}

void FWindowFit::Fit(QWidget* window)
{
    if (!IsFittable(window))
        return;
    const QRect own = window->geometry();
    const bool fixed = window->minimumSize() == window->maximumSize();
    QRect wanted = own;
    QSize least = FWindowPlacement::MinimumSize(window);
    // A layout that trades width for height (its lines wrap): at least the
    // height its width needs; where the screen is too low for that, the
    // width it prefers where the screen has it, so that it needs fewer
    // lines.
    if (QLayout* layout = window->layout(); layout != nullptr && layout->hasHeightForWidth() && !fixed)
    {
        const QSize room = FWindowPlacement::FittedOnScreen(window, QRect(own.topLeft(), kLargest), QSize(0, 0)).size();
        const auto needed = [layout](int width) {
            const int least = layout->minimumHeightForWidth(width);
            return least >= 0 ? least : layout->totalHeightForWidth(width);
        };
        int width = std::min(own.width(), room.width());
        if (needed(width) > room.height())
            width = std::min(std::max(own.width(), window->sizeHint().width()), room.width());
        const int height = needed(width);
        wanted.setSize(QSize(width, std::max(own.height(), height)));
        least.setHeight(std::max(least.height(), height));
    }
    QRect fitted = FWindowPlacement::FittedOnScreen(window, wanted, least);
    // Parts that cannot shrink as far as the screen asks scroll instead, in
    // a window a scroll bar larger where the screen has that room.
    const QRect shrunk = FWindowPlacement::FittedOnScreen(window, wanted, QSize(0, 0));
    if (fitted.size() != shrunk.size() && ScrollingContents(window) == nullptr && ScrollContents(window))
    {
        const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
        if (least.height() > shrunk.height())
            wanted.setWidth(wanted.width() + bar);
        if (least.width() > shrunk.width())
            wanted.setHeight(wanted.height() + bar);
        fitted = FWindowPlacement::FittedOnScreen(window, wanted, window->minimumSizeHint());
    }
    if (fitted == own)
        return;
    if (fitted.size() != own.size())
    {
        if (fixed)
            window->setFixedSize(fitted.size());
        else
            window->resize(fitted.size());
    }
    // A window the program placed is moved inside the screen; one it did
    // not place is placed by the window manager, which keeps it inside.
    if (window->testAttribute(Qt::WA_Moved))
        window->setGeometry(fitted);
}

bool FWindowFit::eventFilter(QObject* watched, QEvent* event)
{
    // The window is fitted as Qt shows it: its size is final (laid out),
    // and it is not yet on the screen.
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType())
    {
        auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && IsFittable(window))
        {
            Fit(window);
            // Its decorations were guessed; once the window manager has
            // framed it they are known, and it is fitted again.
            if (window->frameGeometry() == window->geometry() && !(window->windowFlags() & Qt::FramelessWindowHint))
                window->setProperty(kRefitProperty, true);
        }
    }
    else if (event->type() == QEvent::Expose && watched->isWindowType())
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (static_cast<QObject*>(window->windowHandle()) == watched && window->property(kRefitProperty).toBool())
            {
                window->setProperty(kRefitProperty, QVariant());
                QTimer::singleShot(0, window, [window] { Fit(window); });
            }
    }
    return QObject::eventFilter(watched, event);
}
