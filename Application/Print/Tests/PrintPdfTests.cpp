// Printing to a PDF file through the print panel: five pictures of 3 × 5
// inches on US Letter, turned automatically, with their basic information
// and a footer, read back with pdfinfo, pdftotext and pdftoppm.
#include <QCheckBox>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DefaultsKeys.h"
#include "FAlert.h"
#include "FPrintOperation.h"
#include "FQtText.h"
#include "Preferences.h"
#include "PrintController.h"
#include "PrintImageView.h"
#include "PrintOffScreenView.h"
#include "PrintSizeInfo.h"
#include "PrintView.h"
#include "Support/FileTestSupport.h"
#include "Support/PrintTestSupport.h"

namespace
{
// Tests the print path from start to finish: a PrintController is filled with fixture pictures,
// laid out by loadNib and told to print, while a scoped responder answers the modal dialogs in
// place of a user. The first test then reads the PDF back with command line tools and compares its
// pixels with the frames of the off-screen page. The others cover the caption of the information
// box and the alert for a failed job. Stored preferences and the print manager are shared across
// tests, so the fixture resets both around each one.
const char* const kPdfKeys[] = {kPref_Print_Size_Index, kPref_Auto_Rotate_Enable, kPref_Enable_Print_Info,
                                kPref_Enable_Basic_Print_Info, kPref_Enable_Capture_Print_Info,
                                kPref_Enable_Print_HeaderFooter,
                                kPref_Print_HeaderFooter_Strijng, kPref_Print_HeaderFooter_Position_Index};

// Compares channel by channel, leaving room for JPEG loss and resampling. Any two fixture colours,
// and white against each of them, differ by at least 150 in some channel, so with a tolerance of
// 40 a pixel can't match two of them.
bool Near(QRgb pixel, lvtest::PrintColour colour, int tolerance = 40)
{
    return std::abs(qRed(pixel) - colour.r) <= tolerance && std::abs(qGreen(pixel) - colour.g) <= tolerance &&
           std::abs(qBlue(pixel) - colour.b) <= tolerance;
}

std::string Describe(QRgb pixel)
{
    return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," + std::to_string(qBlue(pixel));
}

class PrintPdfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Choices left in the preferences would change the cell size or the printed texts, so each
        // test starts with none stored.
        for (const char* key : kPdfKeys)
            Preferences::setPreferenceKey(key, std::nullopt);
    }
    void TearDown() override
    {
        // Runs even when an ASSERT has left the test early, so the choices stored by one test
        // don't reach the next.
        for (const char* key : kPdfKeys)
            Preferences::setPreferenceKey(key, std::nullopt);
        // The controllers are locals of the test bodies and are already destroyed here; only then
        // is the shared manager taken down.
        PrintController::DestroyPrintManager();
    }
    // Members are destroyed in reverse order: the printer drops its output file name before the
    // folder that held the file goes.
    lvtest::TempFolder folder;
    lvtest::ScopedLetterPrinter printer;
};

TEST_F(PrintPdfTest, FivePicturesOnTwoLetterPages)
{
    const std::vector<std::string> paths = lvtest::WritePrintFixtures(folder);
    PrintController::ItemArray items;
    for (const std::string& path : paths)
        items.push_back(lvtest::PrintItem(path));
    // The 3 × 5 inch item of this paper.
    int sizeIndex = -1;
    {
        // This controller only serves to look up the index, which depends on the paper's size
        // list. Its block ends its life before the preferences are written and the controller
        // under test is built.
        PrintController sizes;
        sizes.setPageSizeList();
        for (std::size_t i = 0; i < sizes.printSizeInfoArray.size(); ++i)
            if (sizes.printSizeInfoArray[i]->eachImageSize() == FPrintSize{3, 5})
                sizeIndex = static_cast<int>(i);
    }
    // With no 3 × 5 entry the index is still -1, and storing that would make every later check
    // meaningless.
    ASSERT_GE(sizeIndex, 0);
    // The choices go in before the controller under test is constructed, so that it can start from
    // them.
    Preferences::setPreferenceKey(kPref_Print_Size_Index, FDefaultsValue(std::int64_t{sizeIndex}));
    Preferences::setPreferenceKey(kPref_Auto_Rotate_Enable, FDefaultsValue(true));
    Preferences::setPreferenceKey(kPref_Enable_Print_Info, FDefaultsValue(true));
    Preferences::setPreferenceKey(kPref_Enable_Basic_Print_Info, FDefaultsValue(true));
    Preferences::setPreferenceKey(kPref_Enable_Print_HeaderFooter, FDefaultsValue(true));
    Preferences::setPreferenceKey(kPref_Print_HeaderFooter_Strijng, FDefaultsValue(std::u16string(u"Footer text")));
    Preferences::setPreferenceKey(kPref_Print_HeaderFooter_Position_Index, FDefaultsValue(std::int64_t{4}));

    PrintController controller;
    controller.setImageFileInfoArrayAllImage(items, {}, {});
    controller.loadNib();
    // Two columns by two rows of 3 × 5 inches fit the 8.0 × 10.5 inch imageable area, so five
    // pictures take 4 + 1 cells.
    ASSERT_EQ(controller.printView->getStoredNumberOfPage(), 2);

    const std::string pdf = folder / "out.pdf";
    std::vector<std::string> runs;
    // The lambda holds pdf and runs by reference; both are declared earlier and so outlive the
    // responder.
    lvtest::ScopedPrintResponder responder([&](QDialog& dialog) {
        auto* panel = dynamic_cast<QPrintDialog*>(&dialog);
        // Every dialog is noted, also an unexpected one, which is then cancelled with 0. The
        // comparison after printing therefore proves that the panel ran once and nothing else did.
        runs.push_back(panel ? "panel" : dialog.objectName().toStdString());
        if (panel == nullptr)
            return 0;
        panel->printer()->setOutputFileName(QString::fromStdString(pdf));
        return static_cast<int>(QDialog::Accepted);
    });
    ASSERT_TRUE(controller.print(controller.printButton));
    EXPECT_EQ(runs, std::vector<std::string>{"panel"});
    EXPECT_FALSE(FPrintOperation::IsRunning());

    // The tool's error stream is joined to its output, so a failing check shows the tool's own
    // message.
    const lvtest::ToolResult info = lvtest::RunTool("pdfinfo " + lvtest::Quote(pdf) + " 2>&1");
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Pages:           2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Page size:       612 x 792 pts"), std::string::npos) << info.out;
    // Five items give the first name and "others"; two items would give both names.
    EXPECT_NE(info.out.find("a.jpg & others"), std::string::npos) << "the job's title names the document\n" << info.out;
    // The pages are drawn, not a picture of them: the cells' pictures at
    // their own sizes, the texts as text.
    const lvtest::ToolResult images = lvtest::RunTool("pdfimages -list " + lvtest::Quote(pdf) + " 2>&1");
    EXPECT_EQ(images.out.find(" 9600 "), std::string::npos) << images.out;

    // The same number as first and last page limits the text to that page, and the lone dash sends
    // it to standard output.
    const auto text = [&](int page) {
        const std::string p = std::to_string(page);
        return lvtest::RunTool("pdftotext -f " + p + " -l " + p + " " + lvtest::Quote(pdf) + " - 2>&1").out;
    };
    const std::string one = text(1);
    const std::string two = text(2);
    EXPECT_NE(one.find("Footer text"), std::string::npos) << one;
    EXPECT_NE(two.find("Footer text"), std::string::npos) << two;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
    {
        EXPECT_NE(one.find(name), std::string::npos) << name << "\n" << one;
        EXPECT_EQ(two.find(name), std::string::npos) << name << "\n" << two;
    }
    EXPECT_EQ(one.find("e.jpg"), std::string::npos) << one;
    EXPECT_NE(two.find("e.jpg"), std::string::npos) << two;

    const std::string prefix = folder / "page";
    // At 72 dots to the inch one pixel is one point: 8.5 × 72 = 612 and 11 × 72 = 792. Frames of
    // the off-screen page can thus be used as pixel positions once the 18-point margin is added.
    const lvtest::ToolResult pictures =
        lvtest::RunTool("pdftoppm -r 72 -png " + lvtest::Quote(pdf) + " " + lvtest::Quote(prefix) + " 2>&1");
    ASSERT_EQ(pictures.status, 0) << pictures.out;
    const QImage page1(QString::fromStdString(prefix + "-1.png"));
    const QImage page2(QString::fromStdString(prefix + "-2.png"));
    ASSERT_EQ(page1.size(), QSize(612, 792));
    ASSERT_EQ(page2.size(), QSize(612, 792));

    // The printed cells, at the imageable area's corner (18, 18).
    PrintOffScreenView& off = *controller.printView->offScreenView();
    ASSERT_EQ(off.imageViews().size(), 4u);
    const auto centre = [&](int cell) {
        const FPrintRect f = off.imageViews()[static_cast<std::size_t>(cell)]->frameRect();
        return QPoint(static_cast<int>(18 + f.x + f.width / 2), static_cast<int>(18 + f.y + f.height / 2));
    };
    // Down the first column, then the second.
    EXPECT_EQ(centre(0).x(), centre(1).x());
    EXPECT_LT(centre(0).y(), centre(1).y());
    EXPECT_LT(centre(0).x(), centre(2).x());
    for (int cell = 0; cell < 4; ++cell)
    {
        const QRgb pixel = page1.pixel(centre(cell));
        EXPECT_TRUE(Near(pixel, lvtest::PrintFixtureColours()[static_cast<std::size_t>(cell)]))
            << "cell " << cell << ": " << Describe(pixel);
    }
    // Each picture has its print size on the paper: the first, 3 × 4 inches
    // in its 3 × 5 inch cell, spans 216 points across its middle row.
    {
        // The picture to the right on this row has another colour, so the first and last match
        // both belong to the first cell.
        const int row = centre(0).y();
        int first = -1, last = -1;
        for (int x = 0; x < page1.width(); ++x)
            if (Near(page1.pixel(x, row), lvtest::PrintFixtureColours()[0]))
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        EXPECT_NEAR(last - first + 1, 3 * 72, 2) << "the first picture spans " << first << " to " << last;
    }
    // An upright picture has its band along its top.
    const FPrintRect a = off.imageViews()[0]->frameRect();
    const FPrintRect aDrawn = controller.imageFileInfoArray[0]->offScreen_destinationRect();
    // The frame's y runs down the page, but the drawn rectangle's y counts up from the bottom of
    // the frame. In a frame 360 high, a picture 288 high at y 36 leaves 360 - 36 - 288 = 36 above
    // it.
    const int aTop = static_cast<int>(18 + a.y + (a.height - aDrawn.y - aDrawn.height));
    // The band is 16 of 400 rows; at 216 / 300 = 0.72 points a pixel it prints about 11.5 points
    // deep. So 4 points in is white and 30 points in is the picture's colour.
    EXPECT_TRUE(Near(page1.pixel(centre(0).x(), aTop + 4), {255, 255, 255})) << Describe(page1.pixel(centre(0).x(), aTop + 4));
    EXPECT_TRUE(Near(page1.pixel(centre(0).x(), aTop + 30), lvtest::PrintFixtureColours()[0]));
    // Page 2: the fifth, turned, its band along its box's left side; the
    // other cells empty.
    const QPoint e = centre(0);
    EXPECT_TRUE(Near(page2.pixel(e), lvtest::PrintFixtureColours()[4])) << Describe(page2.pixel(e));
    const int left = static_cast<int>(18 + a.x);
    // The stored top edge comes to lie on the left after the turn. The scale is again 0.72, as 300
    // pixels span the width, so the same offsets of 4 and 30 apply.
    EXPECT_TRUE(Near(page2.pixel(left + 4, e.y()), {255, 255, 255})) << Describe(page2.pixel(left + 4, e.y()));
    EXPECT_TRUE(Near(page2.pixel(left + 30, e.y()), lvtest::PrintFixtureColours()[4]));
    // Bare paper has no JPEG loss, hence the tight tolerance of 2.
    EXPECT_TRUE(Near(page2.pixel(centre(1)), {255, 255, 255}, 2)) << Describe(page2.pixel(centre(1)));
    EXPECT_TRUE(Near(page2.pixel(centre(3)), {255, 255, 255}, 2));
}

// Ticking "Print information" prints the file names before any part was
// chosen under Options…; with both parts turned off there, the box says
// that nothing is chosen.
TEST_F(PrintPdfTest, PrintInformationPrintsTheFileNameUntilThePartsAreChosen)
{
    const std::vector<std::string> paths = lvtest::WritePrintFixtures(folder, 2);
    PrintController controller;
    controller.setImageFileInfoArrayAllImage({lvtest::PrintItem(paths[0]), lvtest::PrintItem(paths[1])}, {}, {});
    controller.loadNib();
    ASSERT_NE(controller.informationPrintCheckBox, nullptr);
    EXPECT_FALSE(controller.informationPrintCheckBox->isChecked());
    // A click emits the clicked signal as a user's would; setChecked would not.
    controller.informationPrintCheckBox->click();
    ASSERT_TRUE(controller.informationPrintCheckBox->isChecked());
    EXPECT_EQ(controller.informationPrintCheckBox->text(), FQtText::Localized("PrintInformation"));

    const std::string pdf = folder / "info.pdf";
    lvtest::ScopedPrintResponder responder(lvtest::PrintIntoPdf(pdf));
    ASSERT_TRUE(controller.print(controller.printButton));
    const std::string text = lvtest::RunTool("pdftotext " + lvtest::Quote(pdf) + " - 2>&1").out;
    EXPECT_NE(text.find("a.jpg"), std::string::npos) << text;
    EXPECT_NE(text.find("b.jpg"), std::string::npos) << text;

    // Both parts turned off under Options…: the box says so.
    controller.enableBasicInfoPrint = false;
    controller.enableCaptureInfoPrint = false;
    // The two parts were set directly on the controller, so this call has to come before the
    // caption is read.
    controller.changePrintOption(nullptr);
    EXPECT_EQ(controller.informationPrintCheckBox->text(), FQtText::Localized("PrintInformation") + " " +
                                                                FQtText::Localized("PrintInformationNothingChosen"));
    // Both parts are still off, yet the hint goes: it belongs to a ticked box only.
    controller.informationPrintCheckBox->click();
    EXPECT_EQ(controller.informationPrintCheckBox->text(), FQtText::Localized("PrintInformation"));
}

// A file that cannot be written is reported, never passed over.
TEST_F(PrintPdfTest, AnUnwritableFileIsReported)
{
    const std::vector<std::string> paths = lvtest::WritePrintFixtures(folder, 1);
    PrintController controller;
    controller.setImageFileInfoArrayAllImage({lvtest::PrintItem(paths[0])}, {}, {});
    controller.loadNib();
    // Stands in for the alert's presenter, so that no alert waits for a user; it keeps the text
    // and answers with the first button.
    struct Recorder : FAlert::Presenter
    {
        std::vector<std::u16string> messages;
        int Run(const FAlert::Request& request) override
        {
            messages.push_back(request.message);
            return FAlert::kFirstButton;
        }
    };
    auto recorder = std::make_shared<Recorder>();
    auto previous = FAlert::SetPresenter(recorder);
    // The folders in this path are not created, so the file can't be opened. The responder keeps
    // its own copy of the path, which makes the temporary string fine here.
    lvtest::ScopedPrintResponder responder(lvtest::PrintIntoPdf(folder / "missing/folder/out.pdf"));
    EXPECT_FALSE(controller.print(nullptr));
    // The presenter is put back before the ASSERT below, which would leave the test at once on
    // failure and keep the recorder installed.
    FAlert::SetPresenter(previous);
    // Exactly one message: a failure must be neither silent nor reported twice.
    ASSERT_EQ(recorder->messages.size(), 1u);
    // A failed job has to clear the running state just as a finished one does.
    EXPECT_FALSE(FPrintOperation::IsRunning());
}
} // namespace
