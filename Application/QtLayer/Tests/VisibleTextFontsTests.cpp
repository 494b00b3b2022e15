// The symbols that stand for control characters and for bytes that were no
// UTF-8 in a name are drawn by the fonts the windows are set in (the ones
// scripts/setup.sh installs), not as empty boxes.
#include <QApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include "FQtDrawing.h"
#include "VisibleText.h"

namespace
{
TEST(VisibleTextFonts, TheNamesSymbolsAreInTheWindowsFonts)
{
    ASSERT_FALSE(VisibleText::kSymbols.empty());
    for (const QFont& font : {QApplication::font(), FQtDrawing::SansFont(12), FQtDrawing::SansFont(11, true)})
    {
        const QFontMetrics metrics(font);
        for (const char16_t symbol : VisibleText::kSymbols)
            EXPECT_TRUE(metrics.inFont(QChar(symbol)))
                << font.family().toStdString() << ": U+" << std::hex << static_cast<unsigned>(symbol);
    }
    // Every symbol Name puts in is one of them.
    const std::u16string shown = VisibleText::Name(u"a\nb\tc\x01" + std::u16string(1, char16_t(0xDCFF)));
    for (const char16_t unit : shown)
        if (unit > 0x7F)
            EXPECT_NE(VisibleText::kSymbols.find(unit), std::u16string_view::npos) << std::hex << unsigned(unit);
}
} // namespace
