// The print layout model: how print sizes fit the printable area, the paper
// text and the print-size titles in inches and centimetres, the image
// records and their source rectangles, the group matrix's clicks and the
// copies field's digits.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "CNSMatrix.h"
#include "FPrintInfo.h"
#include "FQtText.h"
#include "INTFormatter.h"
#include "PrintController.h"
#include "PrintImageInfo.h"
#include "PrintSizeLists.h"
#include "TestFolders.h"

namespace
{
// The locale of the paper texts: measurement and numbers alike.
class PaperLocale
{
public:
    // LC_ALL outranks the other variables, so one name decides both the units and the decimal
    // sign. The other three are given no value to keep the machine's own settings out.
    explicit PaperLocale(const char* locale)
        : m_all("LC_ALL", locale), m_measurement("LC_MEASUREMENT", nullptr), m_numeric("LC_NUMERIC", nullptr),
          m_lang("LANG", nullptr)
    {
    }

private:
    // Held as members so that the settings last as long as the object; a test must keep it alive
    // while texts are being made.
    lvtest::ScopedEnv m_all, m_measurement, m_numeric, m_lang;
};

// US Letter with a printable area of 8.0 × 10.5 inches; the printer's list
// injected (or none). Puts the shared print info back when it goes.
class LetterPaper
{
public:
    explicit LetterPaper(std::optional<std::vector<FPrintInfo::PaperOption>> options)
    {
        FPrintInfo& info = FPrintInfo::sharedPrintInfo();
        // The numbers are points, 72 to the inch: 612 × 792 is 8.5 × 11 inches, and margins of 18
        // points leave 576 × 756, or 8.0 × 10.5 inches.
        info.InjectPaper("Letter", FPrintSize{612.0f, 792.0f}, FPrintRect{18.0f, 18.0f, 576.0f, 756.0f});
        info.InjectPaperOptions(std::move(options));
    }
    ~LetterPaper() { FPrintInfo::sharedPrintInfo().ClearInjected(); }
};

struct FitCase
{
    FPrintSize size;
    int rows;
    int columns;
    // The cell as it lies on the page, so a turned size has its sides swapped. Left empty where
    // nothing fits.
    FPrintSize cell;
};

TEST(PrintSizeLists, FitsEachSizeUprightOrTurned)
{
    const FPrintSize area{8.0f, 10.5f};
    // The way that gives more cells wins, and a size that would use up the area exactly loses one.
    // For 2 × 3, upright gives 3 columns (four would need all 8 inches) by 3 rows, 9 cells; turned
    // gives 2 columns by 5 rows, 10 cells, so it is turned. For 1.5 × 1.5, seven rows would need
    // exactly 10.5 inches, so there are 6.
    const FitCase cases[] = {
        // Upright one row of no columns: no cell fits.
        {{8.0f, 10.0f}, 1, 0, {}},
        {{5.0f, 7.0f}, 2, 1, {7.0f, 5.0f}},
        {{4.0f, 6.0f}, 2, 1, {6.0f, 4.0f}},
        {{3.0f, 5.0f}, 2, 2, {3.0f, 5.0f}},
        {{2.0f, 3.0f}, 5, 2, {3.0f, 2.0f}},
        {{1.5f, 1.5f}, 6, 5, {1.5f, 1.5f}},
    };
    for (const FitCase& c : cases)
    {
        const auto entry = PrintController::checkPrintSize(area, c.size);
        EXPECT_EQ(entry->rowNumber(), c.rows) << c.size.width << "x" << c.size.height;
        EXPECT_EQ(entry->columnNumber(), c.columns) << c.size.width << "x" << c.size.height;
        // With no columns there is no cell to speak of, so its size is not checked.
        if (c.columns > 0)
        {
            EXPECT_EQ(entry->eachImageSize(), c.cell) << c.size.width << "x" << c.size.height;
        }
    }
}

TEST(PrintSizeLists, ListsTheSizesThatFitThenTheFitEntry)
{
    PaperLocale locale("en_US.UTF-8");
    const auto items = PrintSizeLists::Build(FPrintSize{8.0f, 10.5f}, FPrintSize{8.5f, 11.0f}, u"US Letter", true,
                                             false, u"Fit");
    struct Expected
    {
        std::u16string title;
        int rows, columns;
    };
    // The number in brackets is rows times columns, as in 5 × 2 = 10, and the paper is given at
    // its full size, not its printable one. The 8 × 10 size, which gets no column on this area,
    // has no entry.
    const Expected expected[] = {
        {u"5\"x7\"(2) US Letter(8.50\"x11.00\")", 2, 1},     {u"4\"x6\"(2) US Letter(8.50\"x11.00\")", 2, 1},
        {u"3\"x5\"(4) US Letter(8.50\"x11.00\")", 2, 2},     {u"2\"x3\"(10) US Letter(8.50\"x11.00\")", 5, 2},
        {u"1.5\"x1.5\"(30) US Letter(8.50\"x11.00\")", 6, 5}, {u"Fit", 1, 1},
    };
    // Must hold before the loop, which indexes the expected entries by the position in the result.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ(items[i].title, expected[i].title) << i;
        EXPECT_EQ(items[i].info.rowNumber(), expected[i].rows) << i;
        EXPECT_EQ(items[i].info.columnNumber(), expected[i].columns) << i;
    }
    // The fit entry is a single cell as large as the whole printable area.
    EXPECT_EQ(items.back().info.eachImageSize(), (FPrintSize{8.0f, 10.5f}));

    // Under 1.52 inches either way only the fit entry is left.
    for (const FPrintSize small : {FPrintSize{1.51f, 10.0f}, FPrintSize{10.0f, 1.51f}})
    {
        const auto fit = PrintSizeLists::Build(small, FPrintSize{8.5f, 11.0f}, u"", true, false, u"Fit");
        ASSERT_EQ(fit.size(), 1u);
        EXPECT_EQ(fit[0].title, u"Fit");
        EXPECT_EQ(fit[0].info.eachImageSize(), small);
    }
}

TEST(PrintSizeLists, TheLastEqualKeywordNamesThePaper)
{
    using Option = FPrintInfo::PaperOption;
    // "Letter" is listed twice with different names to show which one wins, and "Tabloid" has no
    // translation.
    const std::vector<Option> options = {
        {"A4", u"A4"}, {"Letter", u"Letter (first)"}, {"Legal", u"US Legal"}, {"Letter", u"US Letter"},
        {"Tabloid", std::nullopt},
    };
    EXPECT_EQ(PrintSizeLists::LocalizedPaperName(options, "Letter"), u"US Letter");
    // Without a translation the keyword shows itself; case counts.
    EXPECT_EQ(PrintSizeLists::LocalizedPaperName(options, "Tabloid"), u"Tabloid");
    // A keyword that is not in the list gives an empty name, unlike a listed one without a
    // translation.
    EXPECT_EQ(PrintSizeLists::LocalizedPaperName(options, "letter"), u"");
}

struct TitleCase
{
    const char* locale;
    bool withList;
    std::u16string paperText;
    std::u16string fourBySix;
};

// The controller reads the shared print info and fills its menu and
// entries alike; the paper text changes only with a list of papers.
TEST(PrintController, PaperTextAndTitlesFollowTheLocale)
{
    // Inches become centimetres at 2.54: 8.5 × 11 gives 21.59 × 27.94, and 4 × 6 gives 10.16 ×
    // 15.24. The British row has centimetres with a decimal point, so unit and decimal sign are
    // separate choices. Without a list the paper has no name, so nothing stands between the count
    // and the paper size.
    const TitleCase cases[] = {
        {"en_US.UTF-8", true, u"US Letter  8.50\" x 11.00\"", u"4\"x6\"(2) US Letter(8.50\"x11.00\")"},
        {"de_DE.UTF-8", true, u"US Letter  21,59x27,94cm", u"10,16x15,24cm(2) US Letter(21,59x27,94cm)"},
        {"en_GB.UTF-8", true, u"US Letter  21.59x27.94cm", u"10.16x15.24cm(2) US Letter(21.59x27.94cm)"},
        {"en_US.UTF-8", false, u"kept", u"4\"x6\"(2) (8.50\"x11.00\")"},
    };
    for (const TitleCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.locale) + (c.withList ? " with a list" : " without a list"));
        PaperLocale locale(c.locale);
        std::optional<std::vector<FPrintInfo::PaperOption>> options;
        if (c.withList)
            options = std::vector<FPrintInfo::PaperOption>{{"A4", u"A4"}, {"Letter", u"US Letter"}};
        // The locale and the paper have to be in place before setPageSizeList reads them.
        LetterPaper paper(options);
        PrintController controller;
        // Starts with a text of its own, so the row without a list can show that the label was not
        // written.
        QLabel text(QStringLiteral("kept"));
        QComboBox menu;
        // The controller fills widgets that belong to the test, so both pointers must be set
        // before the call below.
        controller.paperSizeText = &text;
        controller.printSizePopupSelector = &menu;
        controller.setPageSizeList();

        EXPECT_EQ(text.text().toStdU16String(), c.paperText);
        EXPECT_EQ(controller.selectedPaperName, "Letter");
        EXPECT_EQ(controller.selectedPaperName_localized, c.withList ? u"US Letter" : u"");
        EXPECT_EQ(controller.selectedPaperSize_inch, (FPrintSize{8.5f, 11.0f}));
        EXPECT_EQ(controller.offScreenFrameSize(), (FPrintSize{612.0f, 792.0f}));
        // Menu items and entries run in parallel: the item at an index describes the entry at the
        // same index.
        ASSERT_EQ(menu.count(), static_cast<int>(controller.printSizeInfoArray.size()));
        ASSERT_EQ(menu.count(), 6);
        EXPECT_EQ(menu.itemText(1).toStdU16String(), c.fourBySix);
        EXPECT_EQ(menu.itemText(5), FQtText::Localized("FitTOPrintableArea"));
        // Entry 3 is the 2 × 3 inch size. Its grid is the same in every locale, as only the titles
        // change.
        EXPECT_EQ(controller.printSizeInfoArray[3]->rowNumber(), 5);
        EXPECT_EQ(controller.printSizeInfoArray[3]->columnNumber(), 2);

        // A rebuild replaces the items rather than adding to them.
        controller.setPrintSizeList();
        EXPECT_EQ(menu.count(), 6);
        EXPECT_EQ(controller.printSizeInfoArray.size(), 6u);
    }
}

TEST(PrintImageInfo, CopiesAndRescalesItsSourceRectangle)
{
    PrintImageInfo record;
    EXPECT_FLOAT_EQ(record.sourceRectScaleRatio(), 1.0f);
    EXPECT_FLOAT_EQ(record.scaleRatio(), 0.0f);
    record.setImageFilePath("/pictures/a.k7r");
    record.setImageSourceRect(FPrintRect{10.0f, 20.0f, 400.0f, 300.0f});
    record.setDestinationRect(FPrintRect{1.0f, 2.0f, 3.0f, 4.0f});
    record.setoffScreen_DestinationRect(FPrintRect{5.0f, 6.0f, 7.0f, 8.0f});
    record.setIsAutoRotate(true);
    record.setScaleRatio(0.5f);

    // Scales all four numbers by 0.25, so 10 becomes 2.5 and 400 becomes 100, and keeps the ratio.
    // The next step needs it: 0.5 / 0.25 = 2 turns 2.5 into 5 and 100 into 200.
    record.updateSourceRatioByImageRatio(0.25f);
    EXPECT_EQ(record.imageSourceRect(), (FPrintRect{2.5f, 5.0f, 100.0f, 75.0f}));
    EXPECT_FLOAT_EQ(record.sourceRectScaleRatio(), 0.25f);
    // The print-resolution image at half the full size: twice the preview's.
    record.setSrcRectOfOffscreenByImageRatio(0.5f);
    EXPECT_EQ(record.sourceRectOfOffscreen(), (FPrintRect{5.0f, 10.0f, 200.0f, 150.0f}));

    const auto copy = record.copy();
    EXPECT_EQ(copy->imageFilePath(), "/pictures/a.k7r");
    EXPECT_EQ(copy->imageSourceRect(), record.imageSourceRect());
    EXPECT_EQ(copy->destinationRect(), record.destinationRect());
    EXPECT_EQ(copy->offScreen_destinationRect(), record.offScreen_destinationRect());
    EXPECT_TRUE(copy->isAutoRotate());
    EXPECT_FLOAT_EQ(copy->scaleRatio(), 0.5f);
    // The copy has the source rectangle as already scaled, but its ratio starts at 1 again and its
    // offscreen source rectangle is empty.
    EXPECT_FLOAT_EQ(copy->sourceRectScaleRatio(), 1.0f);
    EXPECT_EQ(copy->sourceRectOfOffscreen(), FPrintRect{});
}

TEST(CNSMatrix, OnlyPressesOnATitleChoose)
{
    CNSMatrix matrix;
    matrix.resize(200, 60);
    matrix.addRow(QStringLiteral("Alle"), 0);
    matrix.addRow(QStringLiteral("Mark"), 1);
    matrix.addRow(QStringLiteral("Sele"), 2);
    matrix.selectCellAtRow(0);
    int actions = 0;
    // Set after the first selection, so that only what follows is counted.
    matrix.setAction([&](CNSMatrix&) { ++actions; });
    // The points below are worked out for rows of 20, which is the height of 60 shared by three
    // rows.
    ASSERT_EQ(matrix.rowHeight(), 20);

    struct Press
    {
        QPoint at;  // in the matrix
        // The presses run one after another on the same matrix, so a refused press shows the row
        // chosen before it. The first three keep row 0; the one at (20, 24) lies on the very edge
        // of the title and still counts.
        int chosenRow;
    };
    // Row 1 spans y 20 .. 40: titles of 4 characters reach x 20; the top 4
    // and the bottom 10 points of a row take nothing.
    const Press presses[] = {
        {{21, 26}, 0}, {{10, 22}, 0}, {{10, 31}, 0}, {{10, 26}, 1}, {{20, 24}, 1}, {{5, 46}, 2},
    };
    for (const Press& p : presses)
    {
        const int row = p.at.y() / 20;
        QRadioButton* button = matrix.cellAtRow(row);
        // The click position is relative to the button, so the matrix point is mapped into it
        // first.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->mapFrom(&matrix, p.at));
        EXPECT_EQ(matrix.selectedRow(), p.chosenRow) << p.at.x() << "," << p.at.y();
    }
    EXPECT_EQ(matrix.selectedTag(), 2);
    // Every press that reached a button, the chosen one's too.
    EXPECT_EQ(actions, 3);
    // Tags equal row numbers here, so tag 1 chooses row 1. A tag that no row has is answered with
    // false.
    EXPECT_TRUE(matrix.selectCellWithTag(1));
    EXPECT_EQ(matrix.selectedRow(), 1);
    EXPECT_FALSE(matrix.selectCellWithTag(7));
}

TEST(INTFormatter, LetsOnlyDigitsIn)
{
    // The empty text has to be valid, or the field could not be cleared; leading zeros are let in
    // too.
    for (const char* text : {"", "0", "12", "0042"})
        EXPECT_TRUE(INTFormatter::isPartialStringValid(QString::fromLatin1(text))) << text;
    // Read as UTF-8 because the last entry is one character outside ASCII, which Latin-1 would
    // split into two.
    for (const char* text : {"1.5", "1,5", "-3", "+3", " 7", "7 ", "x", "\xd9\xa3"})
        EXPECT_FALSE(INTFormatter::isPartialStringValid(QString::fromUtf8(text))) << text;

    QLineEdit field;
    INTFormatter formatter;
    field.setValidator(&formatter);
    QTest::keyClicks(&field, QStringLiteral("12"));
    EXPECT_EQ(field.text(), QStringLiteral("12"));
    field.clear();
    // Refused keys leave the field as it was.
    QTest::keyClicks(&field, QStringLiteral("-"));
    QTest::keyClicks(&field, QStringLiteral(" "));
    EXPECT_EQ(field.text(), QString());
    // Each key is judged by the text it would leave. The point is refused and the digits around it
    // are taken, which gives "15".
    QTest::keyClicks(&field, QStringLiteral("1.5"));
    EXPECT_EQ(field.text(), QStringLiteral("15"));
}
} // namespace
