// Journey 11, a phone portrait: a JPEG stored on its side with EXIF
// orientation 6 shows upright in the grid and in the review window (300
// wide, 450 high); turned right once in the review window it lies on its
// right side there, in the grid, on the printed PDF page and in the slide
// show.
#include <QPushButton>
#include <QTransform>
#include <QWidget>

#include "Fixtures.h"
#include "Journey.h"
#include "MainWindowSteps.h"
#include "Plans.h"
#include "PrintSteps.h"
#include "ReviewImageView.h"
#include "ReviewSteps.h"
#include "ScreenChecks.h"
#include "Windows.h"

namespace journey
{
// (A namespace of its own: the journeys are compiled as one unit.)
namespace portrait
{
// The picture's size when upright, which the review window must give exactly; after a quarter turn
// the two change places, to 450 x 300.
constexpr int kWidth = 300;
constexpr int kHeight = 450;

std::string Folder(const std::string& home)
{
    return home + "/Pictures/Portrait";
}

void Prepare(const std::string& home)
{
    const std::string folder = fixtures::Folder(Folder(home));
    fixtures::WriteJpeg(folder + "/portrait.jpg", kWidth, kHeight, 6, false);
    fixtures::ReturningUser(home, folder);
}

// What differs from the upright picture turned a quarter clockwise.
std::string TurnedRightProblem(const QImage& picture)
{
    // Positive angles turn clockwise in QTransform, as y grows downwards, so -90 undoes a quarter
    // turn to the right: a 450 x 300 picture becomes 300 x 450 and must then pass the upright
    // check. An empty string means no problem.
    return mainwindow::UprightProblem(picture.transformed(QTransform().rotate(-90)));
}

// The part of `image` whose levels are the picture's (the fixtures' dark to
// light), around a background of paper white or screen black.
QImage PictureIn(const QImage& image)
{
    // The margin of 20 levels keeps pixels that scaling or JPEG compression has pushed a little
    // past the darkest and lightest parts. When no pixel qualifies, the result is a null image of
    // 0 x 0, which fails the callers' tests for a wide picture.
    const QRect bounds = screen::PictureBounds(image, fixtures::kDark - 20, fixtures::kLight + 20);
    return bounds.isEmpty() ? QImage() : image.copy(bounds);
}

// The picture the front review window draws, at its own size.
QImage ReviewPicture(Journey& journey)
{
    // Widgets may be touched only on the main thread, hence Main. Without a view the null image
    // measures 0 x 0, which fails the size tests in Run, so the wait there goes on.
    return journey.Main([] {
        auto* view = ui::Find<ReviewImageView>(ui::Window("ReviewWindow"));
        return view != nullptr ? view->jtPicture() : QImage();
    });
}

// Each try looks the cell up again and grabs its picture afresh, since the cell may be laid out or
// redrawn meanwhile; an empty string ends the wait.
void CheckGridCell(Journey& journey, const std::string& what, bool turned)
{
    journey.UntilRight(what, [&] {
        const mainwindow::Cell cell = mainwindow::CellNamed(journey, "portrait.jpg");
        if (cell.picture.isEmpty())
            return std::string("no picture yet");
        const QImage shot = journey.Grab(cell.picture);
        // The shape comes first: with `turned` true, a shot of 100 x 150 is still the upright
        // picture and is reported by its size. Only a shot of the right shape has its content
        // compared.
        if (turned != (shot.width() > shot.height()))
            return "the cell's picture is " + std::to_string(shot.width()) + " x " + std::to_string(shot.height());
        return turned ? TurnedRightProblem(shot) : mainwindow::UprightProblem(shot);
    });
}

void Run(Journey& journey)
{
    mainwindow::WaitForMainWindow(journey);
    mainwindow::WaitForCells(journey, {"portrait.jpg"});
    journey.Step("the portrait stands upright in the grid");
    CheckGridCell(journey, "the grid's picture upright", false);

    journey.Step("double-click it: the review window shows it upright, 300 x 450");
    mainwindow::DoubleClickCell(journey, "portrait.jpg");
    review::WaitForDeveloped(journey, "portrait.jpg");
    journey.UntilRight("the review window's picture upright", [&] {
        const QImage picture = ReviewPicture(journey);
        if (picture.size() != QSize(kWidth, kHeight))
            return "the review window's picture is " + std::to_string(picture.width()) + " x " +
                   std::to_string(picture.height());
        return mainwindow::UprightProblem(picture);
    });
    // The view can hold the right picture before it is painted, so the screen itself is looked at
    // too.
    journey.UntilRight("the picture on the screen", [&] {
        return mainwindow::HoldsPicture(journey.Grab(review::PictureMiddle(journey))) ? std::string()
                                                                                       : "no picture on the screen";
    });

    journey.Step("turn it right once: it lies on its right side, 450 x 300");
    journey.ClickOn("the review window's Turn Right button", [] {
        return ui::Button(ui::Window("ReviewWindow"), ui::Text("MainRotateRightButton"));
    });
    journey.UntilRight("the review window's picture turned right", [&] {
        const QImage picture = ReviewPicture(journey);
        // Up to 16 pixels off is accepted here (434 to 466 wide, 284 to 316 high), unlike the
        // exact test before the turn. The unturned 300 x 450 picture is 150 off, so the wait goes
        // on until the turn has taken effect.
        if (std::abs(picture.width() - kHeight) > 16 || std::abs(picture.height() - kWidth) > 16)
            return "the review window's picture is " + std::to_string(picture.width()) + " x " +
                   std::to_string(picture.height());
        return TurnedRightProblem(picture);
    });
    journey.Key("ctrl+w");
    journey.Until("the review window closed", [] {
        QWidget* window = ui::Window("ReviewWindow");
        return window == nullptr || !window->isVisible();
    });
    // This follows the closing because the check grabs the screen, where the review window could
    // cover the cell.
    CheckGridCell(journey, "the grid's picture turned right", true);

    journey.Step("print it alone to a PDF file, unturned by the page");
    const std::string pdf = journey.Path("portrait.pdf");
    mainwindow::ClickCell(journey, "portrait.jpg");
    mainwindow::ChooseMenu(journey, ui::Text("MainMenu_File"), ui::Text("MainMenu_Print"));
    // If the page were free to turn the picture, its lying on its side would prove nothing about
    // the turn made in the review window. Text is cleared away because its grey edges could widen
    // the bounds PictureIn finds.
    printing::ClearBoxes(journey, {"informationPrintCheckBox", "headerFooterPrintCheckBox", "autoRotateCheckBox"});
    printing::PrintToPdf(journey, pdf);
    const QImage page = printing::RenderedPage(journey, pdf);
    const QImage printed = PictureIn(page);
    journey.Check(printed.width() > printed.height(),
                  "the printed picture lies on its side: " + std::to_string(printed.width()) + " x " +
                      std::to_string(printed.height()));
    const std::string printProblem = TurnedRightProblem(printed);
    journey.Check(printProblem.empty(), "the printed picture is turned right: " + printProblem);

    journey.Step("close the print window, then show the picture in the slide show");
    journey.ClickOn("the print window's OK button", [] {
        return ui::Find<QPushButton>(printing::PrintWindow(), [](QPushButton* b) { return b->objectName() == "okButton"; });
    });
    // The button clicked next is in the main window, which this window could cover.
    journey.Until("the print window gone", [] {
        QWidget* window = printing::PrintWindow();
        return window == nullptr || !window->isVisible();
    });
    mainwindow::ClickButton(journey, "the Slide Show button", mainwindow::SlideShowButton);
    journey.ClickOn("the slide show's Start button", mainwindow::SlideShowStartButton);
    const QRect screenArea(0, 0, journey.Screen().Width(), journey.Screen().Height());
    journey.UntilRight("the slide turned right on the black screen", [&] {
        // The grab takes in the whole screen, and PictureIn cuts the slide out of the black around
        // it. A try made before the slide is fully shown reports a problem and is repeated.
        const QImage slide = PictureIn(journey.Grab(screenArea));
        if (slide.isNull() || slide.width() <= slide.height())
            return "the slide's picture is " + std::to_string(slide.width()) + " x " + std::to_string(slide.height());
        return TurnedRightProblem(slide);
    });
    journey.Key("Escape");
    journey.Until("the slide window gone", [] { return !mainwindow::SlideWindowShown(); });
}
}

std::vector<Phase> PortraitPhases()
{
    return {{"portrait", portrait::Prepare, portrait::Run}};
}
}  // namespace journey
