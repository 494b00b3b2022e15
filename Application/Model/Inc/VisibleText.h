// VisibleText: names from outside (of files, folders, settings) as the
// windows show them. A name may hold any character its file system or file
// allows, line breaks and other control characters among them; a caption,
// a title, a status or print line or an alert made from it must stay on its
// line and show every character, in one form wherever it is shown. Every
// text the windows make from such a name takes it through Name().
//
// No Qt: the named settings' file reader uses the control test too.
#pragma once

#include <string>
#include <string_view>

class VisibleText
{
public:
    // Control characters: U+0000..U+001F, U+007F..U+009F, and the line and
    // paragraph separators U+2028 and U+2029, which break a line as a line
    // feed does.
    static bool IsControl(char16_t unit);

    // `name` with each control character replaced by a visible symbol (a
    // line break by U+21B5, a tab by U+2192, every other control by U+FFFD)
    // and each byte that was no UTF-8 (kept in the name as a lone surrogate,
    // FPlatformPath::DecodeName) by U+FFFD, as the grid and a window's title
    // alike can draw it. Every other unit is kept.
    static std::u16string Name(std::u16string_view name);
    // The symbols Name puts in, which the fonts the program is set in draw.
    static constexpr std::u16string_view kSymbols = u"\u21B5\u2192\uFFFD";
    // The last component of `path` (its bytes as on disk) as Name shows it.
    static std::u16string FileName(const std::string& path);
};
