// The review window's information line, built from property lists without a
// window: each part's rule in one table, under the plain and a decimal-comma
// locale.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestFolders.h"
#include "FDateTimeStr.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "ImageInfoPanelData.h"
#include "NSThumbnailItem.h"
#include "ReviewInfoLine.h"
#include "ThumbnailItemTexts.h"
#include "UnicodeTextConversion.h"

namespace review_info_line_tests
{
using Props = std::vector<std::pair<const char*, std::u16string>>;

// Stores every value as text, numbers included, as the line reads them from a file's properties.
// Parsing and blank handling are thereby part of what the tests cover.
std::unique_ptr<FPropList> MakeProps(const Props& pairs)
{
    auto list = std::make_unique<FPropList>(nullptr, "ImageProps");
    for (const auto& [key, value] : pairs)
        list->SetStrPropValue(FUnicodeStr(key), ToFUnicode(value));
    return list;
}

// Chooses the number format through the environment for the life of the object. LC_ALL would
// override LC_NUMERIC, so it is removed together with LANG. With a null argument none of the three
// is set and the plain "C" format applies, with a point as decimal mark.
struct LocaleScope
{
    explicit LocaleScope(const char* numeric)
        : all("LC_ALL", nullptr), lang("LANG", nullptr), numericEnv("LC_NUMERIC", numeric)
    {
    }
    lvtest::ScopedEnv all;
    lvtest::ScopedEnv lang;
    lvtest::ScopedEnv numericEnv;
};

constexpr char kName[] = "IMG_1.K7R";
// The name and the blanks that stand for a missing capture time.
const std::u16string kLead = u"IMG_1.K7R    ";

TEST(ReviewInfoLine, EachPartByItsRule)
{
    struct Case
    {
        const char* what;
        // The texts may hold characters beyond ASCII on purpose: the line shows each as a question
        // mark. Comparisons use that form too, so a length of 50é and a range of 50è both read
        // "50?" and count as equal, which drops the range.
        Props props;
        // The file size in bytes. Without a value the size is left out of the line, not shown as
        // 0.
        std::optional<long long> size;
        // The locale for LC_NUMERIC; null asks for the plain format.
        const char* numeric;
        // The whole line, so a stray or missing blank fails as well. Every part brings its own
        // leading blank, which is why a part that is left out leaves no gap.
        std::u16string expected;
    };
    const char* de = "de_DE.UTF-8";
    // Each row sets as few properties as its rule needs. Compensation is shown with a sign and one
    // decimal, so 0.333 gives +0.3, and it appears solely behind a program; zero or a blank drops
    // it. 1572864 bytes are 1.5 × 1048576 and read 1.50 MB. The last row lists its properties out
    // of order to show that the line has an order of its own: aperture, shutter, sensitivity,
    // program, focal length, size, colour mode.
    const std::vector<Case> cases = {
        {"nothing but the name", {}, std::nullopt, nullptr, kLead},
        {"compensation of a third", {{"PMODE", u"P"}, {"EXPNET", u"0.333"}}, std::nullopt, nullptr, kLead + u" P(+0.3)"},
        {"negative compensation", {{"PMODE", u"P"}, {"EXPNET", u"-0.667"}}, std::nullopt, nullptr, kLead + u" P(-0.7)"},
        {"no compensation", {{"PMODE", u"P"}, {"EXPNET", u"0"}}, std::nullopt, nullptr, kLead + u" P"},
        {"blank compensation", {{"PMODE", u"P"}, {"EXPNET", u" "}}, std::nullopt, nullptr, kLead + u" P"},
        {"compensation under a decimal comma", {{"PMODE", u"P"}, {"EXPNET", u"0.333"}}, std::nullopt, de,
         kLead + u" P(+0,3)"},
        {"compensation without a program", {{"EXPNET", u"0.333"}}, std::nullopt, nullptr, kLead},
        {"program text in its 8-bit form", {{"PMODE", u"Pr\u00e9"}}, std::nullopt, nullptr, kLead + u" Pr?"},
        {"focal length with the lens range", {{"FLENGTH", u"50"}, {"LENSFRANGE", u"18 to 50"}}, std::nullopt, nullptr,
         kLead + u" 50 mm (18-50)"},
        {"range equal to the length", {{"FLENGTH", u"50"}, {"LENSFRANGE", u"50"}}, std::nullopt, nullptr,
         kLead + u" 50 mm"},
        {"no range", {{"FLENGTH", u"50"}}, std::nullopt, nullptr, kLead + u" 50 mm"},
        {"blank focal length", {{"FLENGTH", u" "}, {"LENSFRANGE", u"18 to 50"}}, std::nullopt, nullptr, kLead},
        {"bulb", {{"SH_DESC", u"BULB"}}, std::nullopt, nullptr, kLead + u" Bulb"},
        {"shutter speed", {{"SH_DESC", u"1/250"}}, std::nullopt, nullptr, kLead + u" 1/250s"},
        {"aperture", {{"AP_DESC", u"5.6"}}, std::nullopt, nullptr, kLead + u" F5.6"},
        {"aperture under a decimal comma", {{"AP_DESC", u"5.6"}}, std::nullopt, de, kLead + u" F5,6"},
        {"sensitivity", {{"ISO", u"400"}}, std::nullopt, nullptr, kLead + u" ISO400"},
        {"blank sensitivity", {{"ISO", u" "}}, std::nullopt, nullptr, kLead},
        {"small file", {}, 512, nullptr, kLead + u" 512B"},
        {"file in megabytes", {}, 1572864, nullptr, kLead + u" 1.50 MB"},
        {"file in megabytes under a decimal comma", {}, 1572864, de, kLead + u" 1,50 MB"},
        {"resolution, labels unknown to the lists",
         {{"RESOLUTION", u"2640x1760"}, {"WB_DESC", u"Odd light"}, {"CM_DESC", u"Odd mode"}}, std::nullopt, nullptr,
         kLead + u" 2640x1760 Odd light Odd mode"},
        // Compensations no camera makes: shown as they stand, never pushed
        // through an integer they do not fit.
        {"a compensation of 1e9", {{"PMODE", u"P"}, {"EXPNET", u"1e9"}}, std::nullopt, nullptr,
         kLead + u" P(+1000000000.0)"},
        {"a compensation of 1e308", {{"PMODE", u"P"}, {"EXPNET", u"1e308"}}, std::nullopt, nullptr,
         kLead + u" P(+inf)"},
        // Read as the panel reads it: after any blank, a hexadecimal form too.
        {"a compensation after a carriage return", {{"PMODE", u"P"}, {"EXPNET", u"\r0.333"}}, std::nullopt, nullptr,
         kLead + u" P(+0.3)"},
        {"a hexadecimal compensation", {{"PMODE", u"P"}, {"EXPNET", u"0x1p-1"}}, std::nullopt, nullptr,
         kLead + u" P(+0.5)"},
        // Every property text in its 8-bit form, the labels the lists do not
        // know and the aperture included; a lone surrogate is no exception.
        {"labels unknown to the lists in their 8-bit form",
         {{"WB_DESC", u"Lumi\u00e8re"}, {"CM_DESC", std::u16string(u"Mode\xD800x")}}, std::nullopt, nullptr,
         kLead + u" Lumi?re Mode?x"},
        {"aperture in its 8-bit form", {{"AP_DESC", u"5.6\u00b9"}}, std::nullopt, de, kLead + u" F5,6?"},
        {"a lens range that differs only beyond ASCII", {{"FLENGTH", u"50\u00e9"}, {"LENSFRANGE", u"50\u00e8"}},
         std::nullopt, nullptr, kLead + u" 50? mm"},
        {"parts in their order",
         {{"CM_DESC", u"Cm"}, {"ISO", u"100"}, {"SH_DESC", u"2"}, {"AP_DESC", u"8"}, {"PMODE", u"M"}, {"FLENGTH", u"35"}},
         100, nullptr, kLead + u" F8 2s ISO100 M 35 mm 100B Cm"},
    };
    for (const Case& c : cases)
    {
        // Has to exist before the line is built and ends with the round, so one case's locale
        // can't reach the next.
        LocaleScope locale(c.numeric);
        const auto props = MakeProps(c.props);
        // The size is passed in, so the path need not exist. Only its last component appears in
        // the line.
        EXPECT_EQ(ReviewInfoLine::Build(*props, std::string("/pictures/") + kName, c.size), c.expected) << c.what;
    }
}

// An aperture reads alike in the review window's line, the grid's item (and
// the status line, which shows it) and the information panel.
TEST(ReviewInfoLine, TheApertureReadsAsInEveryWindow)
{
    // The pair types are spelled out because a braced list holding nullptr and a literal gives the
    // compiler nothing to deduce them from.
    for (const auto& [numeric, expected] : {std::pair<const char*, std::u16string>{nullptr, u"F5.6"},
                                            std::pair<const char*, std::u16string>{"de_DE.UTF-8", u"F5,6"}})
    {
        // A null pointer must not be streamed as text, so the plain case is traced under the name
        // "C".
        SCOPED_TRACE(numeric ? numeric : "C");
        LocaleScope locale(numeric);
        const auto props = MakeProps({{"AP_DESC", u"5.6"}});
        EXPECT_EQ(ReviewInfoLine::Build(*props, std::string("/pictures/") + kName, std::nullopt), kLead + u" " + expected);
        // The same property list goes through all three readers. If one of them formatted the
        // number in its own way, the decimal comma round would tell them apart.
        NSThumbnailItem item;
        ThumbnailItemTexts::FromProps(*props).ApplyTo(item);
        EXPECT_EQ(item.mFValue(), expected);
        ImageInfoPanelData panel;
        panel.setCaptureInfo(*props);
        // The panel hands out its values by letter, and 'H' is the one that holds the aperture.
        EXPECT_EQ(panel.captureValue('H'), expected);
    }
}

TEST(ReviewInfoLine, CaptureTimeAndTheFileOnDisk)
{
    LocaleScope locale(nullptr);
    lvtest::TempFolder folder;
    const std::string path = folder / kName;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // 512 bytes on disk must come back as "512B", which shows that the size was read from the file
    // and not taken from a property.
    const std::string bytes(512, 'x');
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), 512);
    ::close(fd);

    FPropList props(nullptr, "ImageProps");
    props.SetIntPropValue(FUnicodeStr("TIME"), 1000000000u);
    // The expected date and time come from the same formatter the program uses, so the test holds
    // in any time zone. They take the place of the blanks that a missing capture time leaves.
    const std::u16string date = ToU16(FDateTimeStr::GetLocalDateStr(1000000000u));
    const std::u16string time = ToU16(FDateTimeStr::GetLocalTimeStr(1000000000u));
    // Called without a size, Build looks the file up on disk itself. The calls below use names
    // that were never created, so their lines end after the time.
    EXPECT_EQ(ReviewInfoLine::Build(props, path), u"IMG_1.K7R " + date + u" " + time + u" 512B");
    // A file that cannot be read leaves its size out.
    EXPECT_EQ(ReviewInfoLine::Build(props, folder / "gone.K7R"), u"gone.K7R " + date + u" " + time);
    // A line break of the name shows as a symbol: the line stays one line.
    EXPECT_EQ(ReviewInfoLine::Build(props, folder / "two\nlines.K7R"), u"two\u21B5lines.K7R " + date + u" " + time);
}

TEST(ReviewInfoLine, MarkBits)
{
    FPropList props(nullptr, "ImageProps");
    // A list without the property counts as not marked, so a picture that was never marked needs
    // no entry.
    EXPECT_FALSE(ReviewInfoLine::IsMarked(props));
    props.SetBoolPropValue(FUnicodeStr("MARKBITS"), true);
    EXPECT_TRUE(ReviewInfoLine::IsMarked(props));
}
} // namespace review_info_line_tests
