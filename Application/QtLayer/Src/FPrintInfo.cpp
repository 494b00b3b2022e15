/*
 * Answers questions about the paper from the printer's current page layout, unless a value has
 * been injected, which then wins. One QPrinter is made on demand and kept, so later calls read the
 * same layout. Sizes and bounds are in points, with the bounds measured from the bottom of the
 * page.
 */
#include "FPrintInfo.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

FPrintInfo::FPrintInfo() = default;
FPrintInfo::~FPrintInfo() = default;

FPrintInfo& FPrintInfo::sharedPrintInfo()
{
    // Never destroyed: the printer must not outlive the application object
    // in a static destructor.
    static FPrintInfo* shared = new FPrintInfo;
    return *shared;
}

QPrinter& FPrintInfo::printer()
{
    // With a paper injected, the size, name and bounds return before they get here, so they make
    // no printer.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

FPrintSize FPrintInfo::paperSize()
{
    if (m_paper)
        return m_paper->paper;
    const QRectF full = printer().pageLayout().fullRectPoints();
    return FPrintSize{static_cast<float>(full.width()), static_cast<float>(full.height())};
}

std::string FPrintInfo::paperName()
{
    if (m_paper)
        return m_paper->name;
    return printer().pageLayout().pageSize().key().toStdString();
}

FPrintRect FPrintInfo::imageablePageBounds()
{
    if (m_paper)
        return m_paper->imageable;
    const QPageLayout layout = printer().pageLayout();
    // On a page 842 points high whose paint area starts 20 down and is 780 high, the lower edge
    // comes to 842 - 20 - 780 = 42.
    const QRectF full = layout.fullRectPoints();
    const QRectF paint = layout.paintRectPoints();
    // The layout measures from the top; the bounds from the bottom.
    return FPrintRect{static_cast<float>(paint.x()), static_cast<float>(full.height() - paint.y() - paint.height()),
                      static_cast<float>(paint.width()), static_cast<float>(paint.height())};
}

std::optional<std::vector<FPrintInfo::PaperOption>> FPrintInfo::paperOptions()
{
    // The flag is kept apart from the value because an injected nullopt is itself an answer.
    if (m_bOptionsInjected)
        return m_options;
    QPrinter& p = printer();
    // Output to a file, or a printer without a name, has no device whose paper list could be asked
    // for.
    if (p.outputFormat() != QPrinter::NativeFormat || p.printerName().isEmpty())
        return std::nullopt;
    const QPrinterInfo info(p);
    if (info.isNull())
        return std::nullopt;
    std::vector<PaperOption> options;
    for (const QPageSize& size : info.supportedPageSizes())
    {
        PaperOption option;
        option.keyword = size.key().toStdString();
        const QString name = size.name();
        if (!name.isEmpty())
            option.displayName = name.toStdU16String();
        options.push_back(std::move(option));
    }
    if (options.empty())
        return std::nullopt;
    return options;
}

void FPrintInfo::InjectPaper(const std::string& name, FPrintSize paperPoints, FPrintRect imageablePoints)
{
    m_paper = Injected{name, paperPoints, imageablePoints};
}

void FPrintInfo::InjectPaperOptions(std::optional<std::vector<PaperOption>> options)
{
    m_bOptionsInjected = true;
    m_options = std::move(options);
}

void FPrintInfo::ClearInjected()
{
    m_paper.reset();
    m_bOptionsInjected = false;
    m_options.reset();
}
