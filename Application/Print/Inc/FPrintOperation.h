// The print operation: it prints the off-screen page of the print dialog
// onto the shared printer, page by page. It asks the page's range, and for
// each page has the page show it (reading and developing its images before
// anything is painted), then renders the page at one view unit to one
// point, placed at the printer's imageable area. The job takes the page's
// title as its document name. `runOperation` first shows the print panel
// (QPrintDialog, through the modal-run function); printing to a file
// writes PDF. A failure to print is reported through an alert and the
// answer, never passed over.
#pragma once

#include <string>

class FPrintInfo;
class PrintOffScreenView;
class QPrinter;

class FPrintOperation
{
public:
    enum Pagination
    {
        kAutoPagination = 0,
        kFitPagination = 1,
        kClipPagination = 2,
    };

    FPrintOperation(PrintOffScreenView& view, FPrintInfo& printInfo);

    void setHorizontalPagination(Pagination pagination) { m_horizontal = pagination; }
    void setVerticalPagination(Pagination pagination) { m_vertical = pagination; }
    Pagination horizontalPagination() const { return m_horizontal; }
    Pagination verticalPagination() const { return m_vertical; }

    // Shows the print panel; when it is confirmed, prints. True when pages
    // were printed; false when the panel was cancelled or printing failed
    // (the failure is alerted).
    bool runOperation();
    // Prints without a panel on the shared printer as it is set. On
    // failure `error` (when given) names what failed.
    bool printPages(std::string* error = nullptr);

    // True while an operation prints: the pages develop their images then.
    static bool IsRunning();

private:
    PrintOffScreenView& m_view;
    FPrintInfo& m_printInfo;
    Pagination m_horizontal = kAutoPagination;
    Pagination m_vertical = kAutoPagination;
};
