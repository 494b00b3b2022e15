/*
 * Runs a print job from the panel to the last page. runOperation lets the user set up the printer
 * in a modal panel, then printPages asks the view for its page range, has it prepare each page and
 * paints that page on the printer. Both use the printer held by the print info, so choices made in
 * the panel reach the painter without being handed over. A failure while printing comes back as a
 * short text and ends in a warning alert.
 */
#include "FPrintOperation.h"

#include <algorithm>

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "FAlert.h"
#include "FModalRun.h"
#include "FPrintInfo.h"
#include "FQtText.h"
#include "PrintOffScreenView.h"

namespace
{
bool g_printOperationRunning = false;

// Marks the run for as long as it lasts.
class PrintOperationRunningMark
{
public:
    // The former value is put back at the end, so a mark nested in another does not clear the flag
    // too early.
    PrintOperationRunningMark() : m_previous(g_printOperationRunning) { g_printOperationRunning = true; }
    ~PrintOperationRunningMark() { g_printOperationRunning = m_previous; }
    PrintOperationRunningMark(const PrintOperationRunningMark&) = delete;
    PrintOperationRunningMark& operator=(const PrintOperationRunningMark&) = delete;

private:
    bool m_previous;
};
} // namespace

FPrintOperation::FPrintOperation(PrintOffScreenView& view, FPrintInfo& printInfo)
    : m_view(view), m_printInfo(printInfo)
{
}

bool FPrintOperation::IsRunning()
{
    return g_printOperationRunning;
}

bool FPrintOperation::runOperation()
{
    QPrinter& printer = m_printInfo.printer();
    int first = 1;
    int length = 0;
    m_view.knowsPageRange(first, length);
    {
        QPrintDialog panel(&printer);
        panel.setObjectName("PrintPanel");
        // A view with no pages still gives the panel a valid range of 1 to 1; printPages refuses
        // such a view later.
        panel.setMinMax(1, std::max(1, length));
        // Cancelling gives the same false as a failed job, but without an alert.
        if (FModalRun::Run(panel) != QDialog::Accepted)
            return false;
    }
    std::string error;
    if (printPages(&error))
        return true;
    FAlert::Run(FAlert::kWarningStyle, FQtText::Localized("PrintFailed").toStdU16String(),
                QString::fromStdString(error).toStdU16String(), {});
    return false;
}

bool FPrintOperation::printPages(std::string* error)
{
    const auto fail = [&](const char* what) {
        if (error)
            *error = what;
        return false;
    };
    QPrinter& printer = m_printInfo.printer();
    int first = 1;
    int length = 0;
    if (!m_view.knowsPageRange(first, length) || length < 1)
        return fail("no pages");
    printer.setDocName(QString::fromStdU16String(m_view.printJobTitle()));
    // The painter starts at the imageable area's corner (not full page).
    printer.setFullPage(false);
    // IsRunning() turns true only here, after the panel has closed; each return below resets it
    // through the destructor.
    PrintOperationRunningMark mark;
    QPainter painter;
    if (!painter.begin(&printer))
        return fail("the printer or file could not be opened");
    // Views draw in units of 1/72 inch: at 600 dpi one unit becomes 600 / 72 = 8.33 dots.
    const double scale = printer.resolution() / 72.0;
    for (int page = first; page < first + length; ++page)
    {
        // begin() has already opened the first page, so newPage() there would put out a blank
        // sheet.
        if (page != first && !printer.newPage())
        {
            painter.end();
            return fail("a new page could not be started");
        }
        // The page reads its images before anything is painted.
        m_view.rectForPage(page);
        painter.save();
        painter.scale(scale, scale);
        m_view.printPage(painter);
        painter.restore();
    }
    // Success is decided after end(), as an error may show only when the job is closed.
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return fail("the pages could not be written");
    return true;
}
