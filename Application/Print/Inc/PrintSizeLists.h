// The rules behind the print dialog's paper text and print-size list,
// without a widget: how many cells of a print size fit the printable area
// (upright or turned), the paper's display name from the printer's list,
// and the texts of the paper and of each print size, in inches or
// centimetres by the locale's measurement system and with its decimal
// separator. Sizes are in inches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FPrintInfo.h"
#include "PrintSizeInfo.h"

class PrintSizeLists
{
public:
    // One item of the print-size list: its title and its entry.
    struct Item
    {
        std::u16string title;
        PrintSizeInfo info;
    };

    // The print sizes offered, in list order (inches).
    static const std::vector<FPrintSize>& Sizes();

    // The cells of `image` that fit `area`: upright, or turned by 90 degrees
    // when that fits more (cells of 0.02 inch more each way).
    static PrintSizeInfo checkPrintSize(FPrintSize area, FPrintSize image);

    // The display name of the keyword `selected` in the printer's list:
    // the last equal keyword's display name, or the keyword itself when it
    // has none; empty when the list does not hold it.
    static std::u16string LocalizedPaperName(const std::vector<FPrintInfo::PaperOption>& options,
                                             const std::string& selected);

    // "US Letter  8.50\" x 11.00\"" in inches, "US Letter  21.59x27.94cm"
    // otherwise (the locale's separator).
    static std::u16string PaperText(const std::u16string& localizedName, FPrintSize paperInch, bool inch);

    // True when the locale writes 1.1 with a decimal comma.
    static bool DecimalComma();

    // Every size that fits at least once, titled with its label, its count
    // and the paper, then the fit-to-area item titled `fitTitle`.
    static std::vector<Item> Build(FPrintSize areaInch, FPrintSize paperInch, const std::u16string& localizedName,
                                   bool inch, bool comma, const std::u16string& fitTitle);
};
