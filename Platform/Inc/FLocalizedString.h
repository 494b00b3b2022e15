// The program's visible texts, looked up by key in the string tables of the
// resources folder: strings/<language>.strings, UTF-8 lines "key = value"
// (blank lines and lines starting with "#" are ignored; in values "\n", "\t"
// and "\\" stand for a newline, a tab and a backslash).
//
// The language comes from LC_ALL, LC_MESSAGES or LANG (the first that is
// set), "de" from "de_DE.UTF-8"; "C", "POSIX" or nothing mean "en". A key
// missing from the language's table (strings/de_DE.strings, then
// strings/de.strings) is taken from strings/en.strings; a key missing there
// too gives the key itself. Tables are read once and kept; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace FLocalizedString
{
// The text of `key`.
std::u16string Get(std::string_view key);
// The same as UTF-8.
std::string GetUTF8(std::string_view key);
// The language used ("en", "de", ...).
std::string Language();
}
