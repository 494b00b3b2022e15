// The print dialog's two option windows: the information text's and the
// header/footer line's, filled as the print dialog opens them.
#include <QColor>
#include <QFont>
#include <QWidget>

#include "GalleryPages.h"
#include "HeaderFooterPrintWindowController.h"
#include "InformationPrintWindowController.h"

namespace
{
using gallery::ControllerPage;

// The controller is filled through a reference into the page before the page is returned, so
// whoever receives it gets a window already set up.
const gallery::PageRegistration kInformationPrintPage("informationprint", [] {
    auto page = std::make_unique<ControllerPage<InformationPrintWindowController>>();
    InformationPrintWindowController& controller = page->controller();
    // One box is ticked and the other clear, so the page shows both states.
    controller.setBasicInfoCheckBox(true);
    controller.setCaptureInfoCheckBox(false);
    // The 12 is a size in points; Qt substitutes another family if this one is not installed.
    controller.setPrintFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    controller.setTextColor(QColor(Qt::black));
    controller.setPositionIndex(1);
    return page;
});

// Works like the page above, but sets a line of text in place of the check boxes and leaves the
// text colour as the controller has it.
const gallery::PageRegistration kHeaderFooterPrintPage("headerfooterprint", [] {
    auto page = std::make_unique<ControllerPage<HeaderFooterPrintWindowController>>();
    HeaderFooterPrintWindowController& controller = page->controller();
    controller.setHFString(u"Summer holiday 2026");
    controller.setPrintFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    controller.setPositionIndex(4);
    return page;
});
}
