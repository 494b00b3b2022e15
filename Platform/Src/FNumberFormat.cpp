/*
 * Turns doubles into text in three ways: Pattern with a fixed '.' and ',', LocalePattern with the
 * symbols of the numeric locale in the environment, and FormatLocale through a printf conversion
 * whose points are then replaced. The first two share FormatWith, which rounds and formats through
 * ICU. A failure to set up the format gives empty text. Only the decimal separator is cached,
 * separately for each thread.
 */
#include "FNumberFormat.h"

#include <locale.h>

#include <cstdio>
#include <memory>

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "FDebug.h"
#include "LocaleEnvironment.h"

namespace
{
// The ICU locale of LC_ALL, LC_NUMERIC or LANG: "de_DE.UTF-8@euro" gives
// de_DE; "C", "POSIX" and nothing give the plain form.
icu::Locale NumericLocale()
{
    const std::string value = LocaleFromEnvironment({"LC_ALL", "LC_NUMERIC", "LANG"});
    return icu::Locale(value.empty() ? "en_US_POSIX" : value.c_str());
}

std::u16string IcuToU16(const icu::UnicodeString& text)
{
    return std::u16string(text.getBuffer(), text.getBuffer() + text.length());
}

// Formats through a DecimalFormat made from `pattern` and `symbols`.
std::u16string FormatWith(double value, const icu::UnicodeString& pattern, icu::DecimalFormatSymbols* symbols)
{
    UErrorCode status = U_ZERO_ERROR;
    // The format takes over the symbols.
    icu::DecimalFormat format(pattern, symbols, status);
    // A pattern that ICU cannot parse ends here.
    if (U_FAILURE(status))
        return u"";
    // Ties go to the even digit: without fraction digits 0.5 gives 0, and both 1.5 and 2.5 give 2.
    format.setRoundingMode(icu::DecimalFormat::kRoundHalfEven);
    icu::UnicodeString out;
    format.format(value, out);
    return IcuToU16(out);
}

// Whether `format` holds exactly one floating-point conversion (flags,
// width and precision as digits, no length modifier) besides "%%".
bool IsOneFloatConversion(const char* format)
{
    // FormatLocale passes exactly one double to snprintf, so a format that asks for more, or for
    // another type, must not get through. "%5.1f%%" passes; "%d", "%f %f" and plain text do not.
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.')
        {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        switch (*p)
        {
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            ++conversions;
            break;
        // A '*' or a length modifier ends here. So does a lone '%' at the end, which leaves p on
        // the terminator before the loop could step past it.
        default:
            return false;
        }
    }
    return conversions == 1;
}
} // namespace

std::u16string FNumberFormat::DecimalSeparator()
{
    // Loading a locale's symbols is slow and the grid asks for every item:
    // each thread keeps the separator of the locale it last asked for.
    const icu::Locale locale = NumericLocale();
    thread_local std::string lastLocale;
    thread_local std::u16string lastSeparator;
    // An empty separator means that nothing is cached yet. A changed environment gives another
    // locale name and so a fresh load.
    if (!lastSeparator.empty() && lastLocale == locale.getName())
        return lastSeparator;
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status))
        return u".";
    lastSeparator = IcuToU16(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    lastLocale = locale.getName();
    return lastSeparator;
}

bool FNumberFormat::ReplaceDecimalPoints(std::u16string& text)
{
    if (text.find(u'.') == std::u16string::npos)
        return false;
    // Each '.' in the text is replaced, whatever its role: with a comma as separator "3.5" becomes
    // "3,5".
    const std::u16string separator = DecimalSeparator();
    std::u16string out;
    for (char16_t c : text)
    {
        if (c == u'.')
            out += separator;
        else
            out += c;
    }
    text = std::move(out);
    return true;
}

std::u16string FNumberFormat::Pattern(double value, std::string_view pattern)
{
    // Only the presence of a comma counts, not its place; groups are always of three digits.
    const bool grouping = pattern.find(',') != std::string_view::npos;
    int minFraction = 0;
    int maxFraction = 0;
    const size_t point = pattern.find('.');
    if (point != std::string_view::npos)
        for (char c : pattern.substr(point + 1))
        {
            if (c == '0')
                ++minFraction, ++maxFraction;
            else if (c == '#')
                ++maxFraction;
        }
    // The pattern is rebuilt from the counts, zeros first, so "0.#0" acts as "0.0#". With
    // "#,##0.0#" the counts are 1 and 2: 1234.5 gives "1,234.5" and 1234.567 gives "1,234.57".
    std::string icuPattern = grouping ? "#,##0" : "0";
    if (maxFraction > 0)
        icuPattern += "." + std::string(static_cast<size_t>(minFraction), '0') +
                      std::string(static_cast<size_t>(maxFraction - minFraction), '#');
    UErrorCode status = U_ZERO_ERROR;
    // The root locale with the symbols set below keeps the result independent of the environment.
    auto symbols = std::make_unique<icu::DecimalFormatSymbols>(icu::Locale::getRoot(), status);
    if (U_FAILURE(status))
        return u"";
    symbols->setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, u".");
    symbols->setSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, u",");
    symbols->setSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol, u"-");
    return FormatWith(value, icu::UnicodeString::fromUTF8(icuPattern), symbols.release());
}

std::u16string FNumberFormat::LocalePattern(double value, std::string_view pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    auto symbols = std::make_unique<icu::DecimalFormatSymbols>(NumericLocale(), status);
    if (U_FAILURE(status))
        return u"";
    // The pattern goes to ICU unchanged, and its '.' and ',' only mark positions: "#,##0.00" under
    // de_DE turns 1234.5 into "1.234,50".
    return FormatWith(value,
                      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
                      symbols.release());
}

std::u16string FNumberFormat::FormatLocale(const char* format, double value)
{
    if (format == nullptr || !IsOneFloatConversion(format))
    {
        FDebugPrintf("FNumberFormat::FormatLocale: \"%s\" is not one floating-point conversion\n",
                     format ? format : "(null)");
        return u"";
    }
    // The C form whatever locale the process has set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // uselocale changes this thread only. Under a process locale with a decimal comma, snprintf
    // would write no point for ReplaceDecimalPoints to find.
    const locale_t previous = cLocale ? uselocale(cLocale) : nullptr;
    char small[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(small, sizeof small, format, value);
    std::string text;
    // snprintf returns the full length without the terminator, even when it had to cut the text.
    // "%.2f" of 1e70 needs 74 characters and so takes the second pass.
    if (length >= 0 && static_cast<size_t>(length) < sizeof small)
        text.assign(small, static_cast<size_t>(length));
    else if (length >= 0)
    {
        // One more character for the terminator, which the last resize drops again.
        text.resize(static_cast<size_t>(length) + 1);
        std::snprintf(text.data(), text.size(), format, value);
        text.resize(static_cast<size_t>(length));
    }
#pragma GCC diagnostic pop
    // Restored before returning, since the thread would otherwise stay in the C locale.
    if (previous)
        uselocale(previous);
    // Each byte becomes one UTF-16 unit, so literal text in the format has to be ASCII.
    std::u16string out(text.begin(), text.end());
    ReplaceDecimalPoints(out);
    return out;
}
