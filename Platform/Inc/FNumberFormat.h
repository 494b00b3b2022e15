// Numbers as text for the user, through ICU, so that no installed system
// locale is needed. The locale comes from LC_ALL, LC_NUMERIC or LANG (the
// first that is set; "de_DE.UTF-8" is de_DE); "C", "POSIX" or nothing mean
// the plain form with "." as decimal separator. The environment is read at
// each call.
#pragma once

#include <string>
#include <string_view>

namespace FNumberFormat
{
// The locale's decimal separator ("," for de_DE).
std::u16string DecimalSeparator();

// Replaces every "." of `text` by the decimal separator; true when the text
// held one.
bool ReplaceDecimalPoints(std::u16string& text);

// The value by a fixed pattern, the same in every locale: "#,##" gives whole
// numbers grouped by three with "," ("1,234,567"), "#,##.##" adds "." and at
// most two decimals without trailing zeros ("1.91", "1"). Rounding is half to
// even. More "#" after the point allow more decimals, "0" forces them; a
// pattern without "," has no grouping.
std::u16string Pattern(double value, std::string_view pattern);

// The value in the locale by an ICU pattern such as "0" or "0.0"
// ("1,2" for 1.2 with "0.0" in de_DE).
std::u16string LocalePattern(double value, std::string_view pattern);

// The value formatted by `format` (one floating-point conversion such as
// "%+0.1f", in the C form), then every "." replaced by the locale's decimal
// separator: "+0,3" for 0.3 in de_DE. A format without exactly one
// floating-point conversion gives "" (and a debug line).
std::u16string FormatLocale(const char* format, double value);
}
