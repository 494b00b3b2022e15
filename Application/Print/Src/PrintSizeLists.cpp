/*
 * Builds the list of print sizes offered for a paper, each with the rows and columns that fit and
 * a label in inches or centimetres. Build walks the fixed sizes, asks checkPrintSize for the
 * better orientation, drops sizes that do not fit and ends with one entry that fills the whole
 * area. Sizes and kLabels are matched by index, so both must change together. Lengths are in
 * inches and are converted only for the texts.
 */
#include "PrintSizeLists.h"

#include <string_view>

#include "FNumberFormat.h"

namespace PrintSizeListsText
{
std::u16string Widen(std::string_view text)
{
    // Each char becomes one UTF-16 unit, which is right for ASCII text such as the labels and
    // digits.
    return std::u16string(text.begin(), text.end());
}

// "%.2f" with the locale's decimal separator.
std::u16string Two(double value)
{
    return FNumberFormat::FormatLocale("%.2f", value);
}

// The texts end with an open bracket, which Build closes after the picture count.
struct Labels
{
    const char* inch;
    const char* metricPoint;
    const char* metricComma;
};

// The labels of the sizes of PrintSizeLists::Sizes, in its order.
constexpr Labels kLabels[] = {
    {"8\"x10\"(", "20.32x25.4cm(", "20,32x25,4cm("},   {"5\"x7\"(", "12.70x17.78cm(", "12,70x17,78cm("},
    {"4\"x6\"(", "10.16x15.24cm(", "10,16x15,24cm("},  {"3\"x5\"(", "7.62x12.70cm(", "7,62x12,70cm("},
    {"2\"x3\"(", "5.08x7.62cm(", "5,08x7,62cm("},      {"1.5\"x1.5\"(", "3.81x3.81cm(", "3,81x3,81cm("},
};
} // namespace PrintSizeListsText

const std::vector<FPrintSize>& PrintSizeLists::Sizes()
{
    static const std::vector<FPrintSize> sizes = {{8.0f, 10.0f}, {5.0f, 7.0f}, {4.0f, 6.0f},
                                                  {3.0f, 5.0f},  {2.0f, 3.0f}, {1.5f, 1.5f}};
    return sizes;
}

PrintSizeInfo PrintSizeLists::checkPrintSize(FPrintSize area, FPrintSize image)
{
    // The allowance is the single-precision 0.02, widened.
    constexpr double allowance = static_cast<double>(0.02f);
    const double aw = area.width, ah = area.height, bw = image.width, bh = image.height;
    const auto fits = [](double length, double cell) {
        const double n = length / (cell + allowance);
        // Truncated towards zero; a count beyond any page (a negative or
        // absurd size) is none.
        return n > 0.0 && n < 1.0e6 ? static_cast<int>(n) : 0;
    };
    // An area of 8 x 10.5 with 4 x 6 pictures holds 1 x 1 as given (8 / 4.02, 10.5 / 6.02), but 1
    // column and 2 rows turned (8 / 6.02, 10.5 / 4.02), so the turned layout wins. Equal counts
    // keep the picture as given.
    const int cU = fits(aw, bw), rU = fits(ah, bh);
    const int cR = fits(aw, bh), rR = fits(ah, bw);
    PrintSizeInfo entry;
    if (cU * rU < cR * rR)
    {
        entry.setRowNumber(rR);
        entry.setColumnNuber(cR);
        // Turned, so width and height change places.
        entry.setEachImageSize(FPrintSize{image.height, image.width});
    }
    else
    {
        entry.setRowNumber(rU);
        entry.setColumnNuber(cU);
        entry.setEachImageSize(image);
    }
    return entry;
}

std::u16string PrintSizeLists::LocalizedPaperName(const std::vector<FPrintInfo::PaperOption>& options,
                                                  const std::string& selected)
{
    std::u16string name;
    // The last match wins; an unknown keyword gives an empty name.
    for (const FPrintInfo::PaperOption& option : options)
        if (option.keyword == selected)
            name = option.displayName ? *option.displayName : PrintSizeListsText::Widen(option.keyword);
    return name;
}

std::u16string PrintSizeLists::PaperText(const std::u16string& localizedName, FPrintSize paperInch, bool inch)
{
    if (inch)
        return localizedName + u"  " + PrintSizeListsText::Two(paperInch.width) + u"\" x " + PrintSizeListsText::Two(paperInch.height) + u"\"";
    return localizedName + u"  " + PrintSizeListsText::Two(paperInch.width * 2.54) + u"x" + PrintSizeListsText::Two(paperInch.height * 2.54) + u"cm";
}

bool PrintSizeLists::DecimalComma()
{
    // Formats a known number and looks at its second character, "1.1" or "1,1".
    const std::u16string text = FNumberFormat::FormatLocale("%1.1f", 1.1);
    return text.size() > 1 && text[1] == u',';
}

std::vector<PrintSizeLists::Item> PrintSizeLists::Build(FPrintSize areaInch, FPrintSize paperInch,
                                                        const std::u16string& localizedName, bool inch, bool comma,
                                                        const std::u16string& fitTitle)
{
    const std::u16string suffix =
        inch ? localizedName + u"(" + PrintSizeListsText::Two(paperInch.width) + u"\"x" + PrintSizeListsText::Two(paperInch.height) + u"\")"
             : localizedName + u"(" + PrintSizeListsText::Two(paperInch.width * 2.54) + u"x" + PrintSizeListsText::Two(paperInch.height * 2.54) + u"cm)";
    std::vector<Item> items;
    const std::vector<FPrintSize>& sizes = Sizes();
    for (std::size_t i = 0; i < sizes.size(); ++i)
    {
        const PrintSizeInfo entry = checkPrintSize(areaInch, sizes[i]);
        // A size that does not fit even once is not offered.
        if (entry.rowNumber() < 1 || entry.columnNumber() < 1)
            continue;
        const PrintSizeListsText::Labels& labels = PrintSizeListsText::kLabels[i];
        const char* label = inch ? labels.inch : (comma ? labels.metricComma : labels.metricPoint);
        // Gives, for instance, 4"x6"(2) Letter(8.50"x11.00") where the decimal separator is a
        // point.
        items.push_back(Item{PrintSizeListsText::Widen(label) + PrintSizeListsText::Widen(std::to_string(entry.rowNumber() * entry.columnNumber())) + u") " +
                                 suffix,
                             entry});
    }
    // Added without a test, so the list is never empty.
    PrintSizeInfo fit;
    fit.setRowNumber(1);
    fit.setColumnNuber(1);
    fit.setEachImageSize(areaInch);
    items.push_back(Item{fitTitle, fit});
    return items;
}
