// The shared print info: the paper and printer that printing and the print
// dialog use, over one process-wide QPrinter. It gives the paper size and
// name (the page size's key, such as "Letter" or "A4"), the imageable
// bounds and the margins in points, and the printer's paper keywords with
// their display names. A printer that offers no list of papers (the PDF
// printer, which is all there is without a print system) gives none.
//
// Tests replace what the printer reports: the paper, the imageable bounds
// and the paper list. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PrintGeometry.h"

class QPrinter;

class FPrintInfo
{
public:
    // One paper the printer offers: its keyword, and the printer's display
    // name for it, when it has one.
    struct PaperOption
    {
        std::string keyword;
        std::optional<std::u16string> displayName;
    };

    // The one shared print info.
    static FPrintInfo& sharedPrintInfo();

    // The process-wide printer (made on first use).
    QPrinter& printer();

    // The paper size in points.
    FPrintSize paperSize();
    // The page size's key ("Letter", "A4", ...).
    std::string paperName();
    // The imageable area in points, from the paper's lower left corner
    // (y grows upwards).
    FPrintRect imageablePageBounds();
    // The paper keywords of the printer's list, in its order, with their
    // display names; none without a printer or without a list.
    std::optional<std::vector<PaperOption>> paperOptions();

    float topMargin() const { return m_topMargin; }
    float leftMargin() const { return m_leftMargin; }
    float bottomMargin() const { return m_bottomMargin; }
    float rightMargin() const { return m_rightMargin; }
    void setTopMargin(float points) { m_topMargin = points; }
    void setLeftMargin(float points) { m_leftMargin = points; }
    void setBottomMargin(float points) { m_bottomMargin = points; }
    void setRightMargin(float points) { m_rightMargin = points; }

    // Replaces what the printer reports, until ClearInjected.
    void InjectPaper(const std::string& name, FPrintSize paperPoints, FPrintRect imageablePoints);
    void InjectPaperOptions(std::optional<std::vector<PaperOption>> options);
    void ClearInjected();

private:
    FPrintInfo();
    ~FPrintInfo();

    struct Injected
    {
        std::string name;
        FPrintSize paper;
        FPrintRect imageable;
    };
    std::unique_ptr<QPrinter> m_printer;
    std::optional<Injected> m_paper;
    bool m_bOptionsInjected = false;
    std::optional<std::vector<PaperOption>> m_options;
    float m_topMargin = 0.0f;
    float m_leftMargin = 0.0f;
    float m_bottomMargin = 0.0f;
    float m_rightMargin = 0.0f;
};
