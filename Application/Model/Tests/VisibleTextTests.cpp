// Names from outside as the windows show them: every control character
// becomes a visible symbol, so that a text made from a name stays one line;
// every other unit, escaped bytes included, stays as it is.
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
        {"a line feed", u"two\nlines.jpg", u"two\u240Alines.jpg"},
        {"a carriage return and a tab", u"a\rb\tc", u"a\u240Db\u2409c"},
        {"a zero unit and the last C0 control", u"a\0b\x1F"s, u"a\u2400b\u241F"},
        {"DEL", u"a\u007Fb", u"a\u2421b"},
        {"C1 controls, the next line among them", u"a\u0080b\u0085c\u009F", u"a\u2424b\u2424c\u2424"},
        {"line and paragraph separators", u"a\u2028b\u2029c", u"a\u2424b\u2424c"},
        {"a blank, markup and other scripts stay", u" <a&b> \u00E9\u65E5 ", u" <a&b> \u00E9\u65E5 "},
        {"a character past the first plane and escaped bytes stay", u"\U0001F4F7\xDC80\xDCFF",
         u"\U0001F4F7\xDC80\xDCFF"},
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
    EXPECT_EQ(VisibleText::FileName("/pictures/new\nfolder/two\nlines.K7R"), u"two\u240Alines.K7R");
    EXPECT_EQ(VisibleText::FileName("two\tlines.K7R"), u"two\u2409lines.K7R");
    EXPECT_EQ(VisibleText::FileName("/p/caf\xC3\xA9.jpg"), u"caf\u00E9.jpg");
    EXPECT_EQ(VisibleText::FileName("/p/bad\xFF.jpg"), u"bad\xDCFF.jpg");
}
} // namespace
