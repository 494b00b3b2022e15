/*
 * Reaches the review window in two ways, through the main window's controller for its state and
 * through the visible widgets for its parts. The lookups give null while something is not there
 * yet, so waits can call them repeatedly. WaitForDeveloped comes before PictureMiddle, which
 * checks at once and does not wait.
 */
#include "ReviewSteps.h"

#include <QMenuBar>
#include <QScrollArea>

#include "EditPanelController.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "ReviewImageView.h"
#include "ReviewWindowController.h"
#include "Windows.h"

namespace journey::review
{
ReviewWindowController* Front()
{
    MainWindowController* controller = ui::Controller();
    if (controller == nullptr)
        return nullptr;
    const auto reviews = controller->reviewWindows().getReviewWindowControllers();
    return reviews && !reviews->empty() ? reviews->front() : nullptr;
}

QMenuBar* MenuBar()
{
    return ui::Find<QMenuBar>(ui::Window("ReviewWindow"));
}

QScrollArea* PictureArea()
{
    return ui::Find<QScrollArea>(ui::Window("ReviewWindow"),
                                 [](QScrollArea* a) { return a->objectName() == "ReviewScrollView"; });
}

EditPanelController* Panel()
{
    MainWindowController* controller = ui::Controller();
    return controller != nullptr ? controller->reviewWindows().editPanelController() : nullptr;
}

void WaitForDeveloped(Journey& journey, const QString& name)
{
    journey.Until("a review window developing " + name.toStdString(), [name] {
        ReviewWindowController* review = Front();
        // window() is asked for only once the controller reports its window loaded.
        QWidget* window = review != nullptr && review->isWindowLoaded() ? review->window() : nullptr;
        // Loading may have ended while an update is still requested, so both must be over before
        // the picture counts as final.
        return review != nullptr && window != nullptr && window->isVisible() && window->windowTitle().contains(name) &&
               !review->isLoading() && !review->isUpdateRequestRemain();
    });
}

QRect PictureMiddle(Journey& journey)
{
    const QRect middle = journey.Main([] {
        QScrollArea* area = PictureArea();
        auto* view = area != nullptr ? ui::Find<ReviewImageView>(area) : nullptr;
        if (view == nullptr)
            return QRect();
        // A picture larger than the viewport is cut to its visible part, both taken in screen
        // coordinates. If 300 x 300 is visible at (100, 100), the result is 150 x 150 at (175,
        // 175).
        const QRect shown = QRect(view->mapToGlobal(QPoint(0, 0)), view->size())
                                .intersected(QRect(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size()));
        return QRect(shown.x() + shown.width() / 4, shown.y() + shown.height() / 4, shown.width() / 2, shown.height() / 2);
    });
    // The empty rectangle from a missing view fails here, as does a visible part less than 22
    // pixels wide or high.
    journey.Check(middle.width() > 10 && middle.height() > 10, "the review window shows a picture");
    return middle;
}
}  // namespace journey::review
