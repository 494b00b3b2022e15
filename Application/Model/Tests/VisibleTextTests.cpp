// Names from outside as the windows show them: every control character
// becomes a visible symbol, so that a text made from a name stays one line,
// and every byte that was no UTF-8 the replacement character; every other
// unit stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "VisibleText.h"

namespace
{
using namespace std::string_literals;

TEST(VisibleText, ControlCharactersOfANameShowAsSymbols)
{
    const struct
    {
        const char* what;
        std::u16string name;
        std::u16string shown;
    } cases[] = {
        {"a plain name", u"IMG_0001.K7R", u"IMG_0001.K7R"},
        {"a line feed", u"two\nlines.jpg", u"two\u21B5lines.jpg"},
        {"a carriage return and a tab", u"a\rb\tc", u"a\u21B5b\u2192c"},
        {"a zero unit and the last C0 control", u"a\0b\x1F"s, u"a\uFFFDb\uFFFD"},
        {"DEL", u"a\u007Fb", u"a\uFFFDb"},
        {"C1 controls, the next line among them", u"a\u0080b\u0085c\u009F", u"a\uFFFDb\u21B5c\uFFFD"},
        {"line and paragraph separators", u"a\u2028b\u2029c", u"a\u21B5b\u21B5c"},
        {"a blank, markup and other scripts stay", u" <a&b> \u00E9\u65E5 ", u" <a&b> \u00E9\u65E5 "},
        {"a character past the first plane stays", u"\U0001F4F7", u"\U0001F4F7"},
        // Bytes that were no UTF-8 read alike in a title and in the grid.
        {"escaped bytes", u"bad\xDC80\xDCFF.jpg", u"bad\uFFFD\uFFFD.jpg"},
        {"surrogates without their pair", u"\xD83D.\xDCF7\xD83D", u"\uFFFD.\uFFFD\uFFFD"},
        {"nothing", u"", u""},
    };
    for (const auto& c : cases)
    {
        const std::u16string shown = VisibleText::Name(c.name);
        EXPECT_EQ(shown, c.shown) << c.what;
        for (const char16_t unit : shown)
            EXPECT_FALSE(VisibleText::IsControl(unit)) << c.what;
    }
    // The name of a path: its last component, decoded and shown so.
    EXPECT_EQ(VisibleText::FileName("/pictures/new\nfolder/two\nlines.K7R"), u"two\u21B5lines.K7R");
    EXPECT_EQ(VisibleText::FileName("two\tlines.K7R"), u"two\u2192lines.K7R");
    EXPECT_EQ(VisibleText::FileName("/p/caf\xC3\xA9.jpg"), u"caf\u00E9.jpg");
    EXPECT_EQ(VisibleText::FileName("/p/bad\xFF.jpg"), u"bad\uFFFD.jpg");
}
} // namespace
