// The image information panel on Qt's offscreen platform: selections, the
// files it reads through the manager pool (JPEG files made by the program's
// writer, raw fixtures), copying, notifications and closing. Texts are
// looked up as their keys.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QColor>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <fstream>
#include <string>
#include <vector>

#include "TestFolders.h"
#include "AlertResponder.h"
#include "DefaultsKeys.h"
#include "FDebug.h"
#include "FBundleImage.h"
#include "FImageView.h"
#include "FJPEGLineWriter.h"
#include "FNotificationCenter.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "FUserDefaults.h"
#include "ImageInfoPanelController.h"
#include "ImageInfoPanelStripeTableView.h"
#include "ImageInfoPanelTextFieldWithIconCell.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "MainWindowController.h"
#include "NotificationNames.h"
#include "SCDiskPosix.h"
#include "Support/MainWindowTestSupport.h"

namespace
{
using Pairs = std::vector<std::pair<const char*, const char*>>;

// A JPEG file of `width` x `height` in one colour. With `pairs` it is the
// program's own, with EXIF data from them; without, another program's,
// written by Qt with no EXIF data.
void WriteJpeg(const std::string& path, const Pairs& pairs, int width = 320, int height = 240)
{
    if (pairs.empty())
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(200, 60, 40));
        ASSERT_TRUE(image.save(QString::fromStdString(path), "JPEG"));
        return;
    }
    FPropList props(nullptr, "props");
    for (const auto& [key, value] : pairs)
        props.AddPropPair(key, value);
    std::vector<unsigned char> stream;
    FJPEGLineWriter writer(stream, 6, true);
    writer.SetDimensions(width, height, FPixelClass24RGB::Type());
    writer.WriteProperties(&props);
    // One row of three bytes per pixel serves for the whole picture, since its lines are alike.
    // Pixel 1, for instance, takes bytes 3 to 5.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x)
    {
        row[3 * x] = 200;
        row[3 * x + 1] = 60;
        row[3 * x + 2] = 40;
    }
    for (int y = 0; y < height; ++y)
        writer.WriteLine(row.data(), FPixelClass24RGB::Type());
    writer.Finish();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a test reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                static_cast<std::streamsize>(stream.size()));
}

// A raw fixture of the basic recipe with its "ISO" property.
void WriteRaw(const std::string& path, const char* iso)
{
    lvtest::K7RRecipe recipe = lvtest::K7RRecipe::ByName("F-basic");
    recipe.SetProperty("ISO", iso);
    lvtest::K7RFixtureGenerator::Write(recipe, path);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Collects the debug lines written while it lives.
class DebugLines
{
public:
    DebugLines()
    {
        // The sink holds this object, so the destructor must put the old one back. Nested
        // collectors have to end in reverse order, which scopes ensure.
        m_previous = SetDebugPrintSink([this](const char* text) { m_lines.emplace_back(text); });
    }
    ~DebugLines() { SetDebugPrintSink(std::move(m_previous)); }
    bool Holds(const std::string& start) const
    {
        // rfind() with position 0 can match only at the start of the line, so this is a prefix
        // test that does not search the rest.
        for (const std::string& line : m_lines)
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }

private:
    FDebugPrintSink m_previous;
    std::vector<std::string> m_lines;
};

// Counts line ends, so a last line without one is not counted: "a\tb\n" gives 1 and "a\tb" gives
// 0.
int CountLines(const QString& text)
{
    return static_cast<int>(text.count('\n'));
}

// Sets up a panel that has loaded no file, cleared defaults and a temporary folder. The text
// lookup and the defaults outlive a test, so both are put in order again in TearDown().
class ImageInfoPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ClearDefaults();
        // With an empty lookup texts come back as their keys, which the tests compare with. The
        // previous lookup is kept for TearDown().
        m_lookup = ImageInfoPanelController::SetTextLookup({});
        RegisterStorageClassDiskOnce();
    }
    void TearDown() override
    {
        ImageInfoPanelController::SetTextLookup(std::move(m_lookup));
        lvtest::ClearDefaults();
    }
    static void RegisterStorageClassDiskOnce()
    {
        // The initialiser of a local static runs once per process, so the class is registered once
        // however many tests there are.
        static const bool registered = [] {
            RegisterStorageClassDisk();
            return true;
        }();
        (void)registered;
    }

    QString Message() { return panel.FileNotSelectedTextField->text(); }
    // Tab 0 holds the message for no file or several, tab 1 the facts of a single file.
    int Tab() { return panel.FileInfoTabView->currentIndex(); }

    // Declared before the panel and so destroyed after it: the files remain on disk as long as the
    // panel exists.
    lvtest::TempFolder folder;
    ImageInfoPanelController panel;

private:
    ImageInfoPanelData::Lookup m_lookup;
};
}

TEST_F(ImageInfoPanelTest, SelectionsOfNoneOrSeveralShowTheirMessageAndKeepTheLastFile)
{
    const std::string jpeg = folder / "IMG.JPG";
    const std::string other = folder / "other.JPG";
    WriteJpeg(jpeg, {{"ISO", "200"}});
    WriteJpeg(other, {});
    panel.setSelectedFilePath(std::vector<std::string>{jpeg});
    ASSERT_EQ(Tab(), 1);
    EXPECT_TRUE(panel.CopyToPasteBoardButton->isEnabled());

    // Three forms of an empty selection: no list, a list with no entries, and a list whose files
    // do not exist. They must look the same to the user.
    const std::optional<std::vector<std::string>> selections[] = {
        std::nullopt, std::vector<std::string>{}, std::vector<std::string>{folder / "missing.JPG", folder / "gone.K7R"}};
    for (const auto& selection : selections)
    {
        panel.setSelectedFilePath(selection);
        EXPECT_EQ(Tab(), 0);
        EXPECT_EQ(Message(), "InfoWinNoImagesSelectedText");
        EXPECT_FALSE(panel.CopyToPasteBoardButton->isEnabled());
        EXPECT_EQ(panel.window()->windowTitle(), "InfoWinTitle");
        EXPECT_EQ(panel.filePath(), jpeg) << "the last file shown is kept";
        // The path survives but the values do not: the ISO 200 of the last file must not be left
        // in the data while the message is showing.
        EXPECT_EQ(panel.data().captureValue('D'), u"imageInfoPanelBlank");
    }
    panel.setSelectedFilePath(std::vector<std::string>{jpeg, other});
    EXPECT_EQ(Tab(), 0);
    EXPECT_EQ(Message(), "InfoWinMulitpleImages213");
    // A camera path is taken without a look at the disk: with a readable
    // file it makes two.
    panel.setSelectedFilePath(std::vector<std::string>{"camera://NoSuchCamera/cf/images/X.K7R", jpeg});
    EXPECT_EQ(Message(), "InfoWinMulitpleImages213");
    // A missing file beside a readable one leaves the readable one.
    panel.setSelectedFilePath(std::vector<std::string>{folder / "missing.JPG", other});
    EXPECT_EQ(Tab(), 1);
    EXPECT_EQ(panel.filePath(), other);
    EXPECT_EQ(panel.window()->windowTitle(), "InfoWinTitle - other.JPG");
}

TEST_F(ImageInfoPanelTest, JpegShowsItsFactsPreviewAndCaptureEntries)
{
    lvtest::ScopedEnv zone("TZ", "UTC");
    const std::string jpeg = folder / "IMG.JPG";
    WriteJpeg(jpeg, {{"CAMMANUF", "TORVA"}, {"CAMMODEL", "KR24"}, {"ISO", "200"}, {"AP_DESC", "5.6"}, {"FLENGTH", "50"}});
    panel.setSelectedFilePath(std::vector<std::string>{jpeg});
    EXPECT_EQ(panel.FileTypeTextField->text(), "JPEG");
    EXPECT_EQ(panel.FileTypeLabel->text(), "imageInfoPanel_FileInfo_FileTypeLabel");
    // 320 x 240 = 76800 pixels, or 0.0768 million, which rounds to 0.08.
    EXPECT_EQ(panel.ImageSizeTextField->text(), "0.08 MP (320 x 240)");
    EXPECT_EQ(panel.FilePathTextField->text(), QString::fromStdString(folder.Path()));
    EXPECT_TRUE(panel.FileSizeTextField->text().endsWith(" KB")) << panel.FileSizeTextField->text().toStdString();
    EXPECT_TRUE(panel.IconView1->image().isNull()) << "a JPEG file is never marked as transferred";
    EXPECT_EQ(panel.data().captureValue('N'), u"TORVA KR24");
    EXPECT_EQ(panel.data().captureValue('D'), u"200");
    EXPECT_EQ(panel.data().captureValue('H'), u"F5.6");
    // The preview fits the image view less its margins, in the file's colour.
    const QImage preview = panel.thumbImageRep();
    ASSERT_FALSE(preview.isNull());
    // For this 4:3 picture the width is the limiting side, so it is met exactly while the height
    // is just an upper bound. The margins are 12 across and 18 down.
    EXPECT_EQ(preview.width(), panel.ImageView->width() - 12);
    EXPECT_LE(preview.height(), panel.ImageView->height() - 18);
    const QColor centre = preview.pixelColor(preview.width() / 2, preview.height() / 2);
    // JPEG is lossy, so the colour may differ a little from the 200 and 60 that were written.
    EXPECT_NEAR(centre.red(), 200, 12);
    EXPECT_NEAR(centre.green(), 60, 12);
    // Equal cache keys mean that the view shares the preview's pixels; a picture scaled or changed
    // again would have a key of its own.
    EXPECT_EQ(panel.ImageView->image().cacheKey(), preview.cacheKey());
    // The capture table: 15 rows.
    EXPECT_EQ(panel.numberOfRowsInTableView(panel.CaptureInfoTableView), 15);
    EXPECT_EQ(panel.numberOfRowsInTableView(panel.K7RInfoTableView), 5);
    // A table the panel does not know, here none at all, has no rows.
    EXPECT_EQ(panel.numberOfRowsInTableView(nullptr), 0);
    // Without a metering mode the row shows the missing text alone.
    const std::string plain = folder / "plain.JPG";
    WriteJpeg(plain, {});
    panel.setSelectedFilePath(std::vector<std::string>{plain});
    ImageInfoPanelTextFieldWithIconCell cell;
    // Reading a value also hands the row's icon to the cell, so the same cell is passed again
    // below to see that no icon stays behind. The label columns take no cell.
    EXPECT_EQ(panel.tableViewObjectValue(panel.CaptureInfoTableView, "VALUE", 8, &cell), "InfWinUnavailable473S");
    EXPECT_EQ(panel.tableViewObjectValue(panel.CaptureInfoTableView, "KEY", 8, nullptr), "InfoWinMeteringMode");
    EXPECT_TRUE(cell.image().isNull()) << panel.data().captureIconName('I') << "/" << panel.data().captureIconPos('I');
    EXPECT_EQ(panel.tableViewObjectValue(panel.CaptureInfoTableView, "VALUE", 0, &cell), "InfWinUnavailable473S");
    EXPECT_TRUE(cell.image().isNull()) << "a row without an icon draws none";
    EXPECT_EQ(panel.tableViewObjectValue(panel.K7RInfoTableView, "KEY2", 4, nullptr), "imageInfoPanel_K7RInfo_Quality");
    // An unknown column identifier gives an empty text rather than an error.
    EXPECT_EQ(panel.tableViewObjectValue(panel.K7RInfoTableView, "OTHER", 0, nullptr), "");
}

TEST_F(ImageInfoPanelTest, KindsComeFromTheExtensionAndTheRawFlag)
{
    const std::string tiff = folder / "a.TIFF";
    WriteBytes(tiff, "not a picture");
    {
        // The scope ends the collection before the raw file is read, so the line checked here
        // belongs to the TIFF file.
        DebugLines debug;
        panel.setSelectedFilePath(std::vector<std::string>{tiff});
        EXPECT_TRUE(debug.Holds("ImageInfoPanelController : IPManager returned "));
    }
    EXPECT_EQ(panel.FileTypeTextField->text(), "TIFF");
    EXPECT_EQ(panel.ImageSizeTextField->text(), "0.00 MP (0 x 0)") << "a failed request leaves an empty list";
    // The text written above is 13 bytes long; the leading space is part of the expected text.
    EXPECT_EQ(panel.FileSizeTextField->text(), " 13 B");
    EXPECT_EQ(panel.data().k7rLabel('M'), u"imageInfoPanel_K7RInfo_Blank");

    // A raw file read by its raw loader under another extension is shown
    // as raw because its properties say so.
    const std::string raw = folder / "shot.bzk";
    // ISO 800 is high enough for the noise rows, so the luminance label and the value checked
    // below are filled in. The test after this one uses 399 and finds them blank.
    WriteRaw(raw, "800");
    panel.setSelectedFilePath(std::vector<std::string>{raw});
    EXPECT_EQ(panel.FileTypeTextField->text(), "K7R");
    EXPECT_FALSE(panel.ImageSizeTextField->text().contains(" x 3")) << panel.ImageSizeTextField->text().toStdString();
    EXPECT_FALSE(panel.IconView1->image().isNull()) << "a raw file on disk counts as transferred";
    EXPECT_EQ(panel.data().k7rValue('J'), u"0.50");
    EXPECT_EQ(panel.data().k7rLabel('K'), u"InfoWinLumaNR");
    EXPECT_EQ(panel.data().k7rValue('B'), u"+0.0");
    EXPECT_EQ(panel.data().k7rLabel('A'), u"K7RSaveDialogTitle");
    // The raw file's identifier, 32 digits, is shown whole.
    const QLabel& id = *panel.CaptureInfoFooterTextField2;
    EXPECT_EQ(id.text().size(), 32) << id.text().toStdString();
    // The advance is the width the text needs in its font. Being no wider than the label, the
    // identifier is not clipped.
    EXPECT_LE(id.fontMetrics().horizontalAdvance(id.text()), id.width());
    EXPECT_GE(id.font().pixelSize(), 10) << "it fits without being set small";
}

TEST_F(ImageInfoPanelTest, RawFileBelowISO400HasNoNoiseRows)
{
    const std::string raw = folder / "DSC_0001.K7R";
    // One below the limit of 400, so this also catches a comparison that is off by one.
    WriteRaw(raw, "399");
    panel.setSelectedFilePath(std::vector<std::string>{raw});
    EXPECT_EQ(panel.FileTypeTextField->text(), "K7R");
    EXPECT_EQ(panel.data().captureValue('D'), u"399");
    EXPECT_EQ(panel.data().k7rValue('J'), u"imageInfoPanelBlank");
    EXPECT_EQ(panel.data().k7rValue('K'), u"imageInfoPanelBlank");
    EXPECT_EQ(panel.K7RInfoHeaderTextField->text(), "K7RSaveDialogTitle imageInfoPanelBlank");
}

TEST_F(ImageInfoPanelTest, FailedPreviewShowsTheGreyPlaceholder)
{
    const std::string jpeg = folder / "IMG.JPG";
    WriteJpeg(jpeg, {});
    // Too small a view asks for a preview of size 0, which is refused.
    panel.window();
    // The margins of 12 and 18 are each one more than this view has to give, so nothing is left
    // for a preview.
    panel.ImageView->resize(11, 17);
    DebugLines debug;
    panel.setSelectedFilePath(std::vector<std::string>{jpeg});
    // The two messages differ by the space before the colon. This one comes from the preview
    // request and the other from the property request, so the pair shows that the preview alone
    // failed.
    EXPECT_TRUE(debug.Holds("ImageInfoPanelController: IPManager returned "));
    EXPECT_FALSE(debug.Holds("ImageInfoPanelController : IPManager returned "));
    const QImage shown = panel.ImageView->image();
    // The placeholder has a fixed size of its own and does not follow the tiny view.
    ASSERT_EQ(shown.size(), QSize(160, 120));
    EXPECT_EQ(shown.pixelColor(80, 60), QColor(230, 230, 230));
    EXPECT_EQ(panel.FileTypeTextField->text(), "JPEG") << "the properties are shown all the same";
}

TEST_F(ImageInfoPanelTest, CopyPutsLabelTabValueLines)
{
    const std::string jpeg = folder / "IMG.JPG";
    WriteJpeg(jpeg, {});
    panel.setSelectedFilePath(std::vector<std::string>{jpeg});
    // Goes through the button's signal, while the raw file below calls the handler directly; both
    // ways have to fill the clipboard.
    panel.CopyToPasteBoardButton->click();
    QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(CountLines(copied), 22) << copied.toStdString();
    EXPECT_TRUE(copied.startsWith("InfoWinFileName163\tIMG.JPG\nimageInfoPanel_FileInfo_FileTypeLabel\tJPEG\n"))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains("\nInfoWinISO\tInfWinUnavailable473S\n"));

    const std::string raw = folder / "DSC_0002.K7R";
    WriteRaw(raw, "100");
    panel.setSelectedFilePath(std::vector<std::string>{raw});
    panel.CopyToPasteBoardButtonPushed(panel.CopyToPasteBoardButton);
    copied = QGuiApplication::clipboard()->text();
    // A raw file gives 13 lines more than the 22 of a JPEG file.
    EXPECT_EQ(CountLines(copied), 35);
    // Entries without a label or value are copied too, as their blank texts.
    EXPECT_TRUE(copied.endsWith("imageInfoPanel_K7RInfo_Blank\timageInfoPanelBlank\n")) << copied.toStdString();
    // Exactly one tab to a line lets the text fall into two columns when pasted into a table. The
    // empty piece behind the last line end is skipped, as it has no tab.
    for (const QString& line : copied.split('\n', Qt::SkipEmptyParts))
        EXPECT_EQ(line.count('\t'), 1) << line.toStdString();
}

TEST_F(ImageInfoPanelTest, NotificationsForTheShownFileReadItAgain)
{
    const std::string jpeg = folder / "IMG.JPG";
    const std::string other = folder / "other.JPG";
    WriteJpeg(jpeg, {{"ISO", "100"}});
    WriteJpeg(other, {});
    panel.setSelectedFilePath(std::vector<std::string>{jpeg});
    FNotificationCenter& center = FNotificationCenter::Default();

    // The capture box is shown again from what it holds.
    panel.CaptureInfoHeaderTextField->setText("changed");
    // Same file name as an existing file but another folder, so whole paths must be compared.
    center.Post(kNote_ImagePropertyUpdatedNotification, std::u16string(u"/elsewhere/other.JPG"));
    EXPECT_EQ(panel.CaptureInfoHeaderTextField->text(), "changed");
    center.Post(kNote_ImagePropertyUpdatedNotification, std::u16string(jpeg.begin(), jpeg.end()));
    EXPECT_NE(panel.CaptureInfoHeaderTextField->text(), "changed");

    // Once the selection is empty, a change of the noise settings of the
    // last file shows that file again.
    panel.setSelectedFilePath(std::vector<std::string>{});
    ASSERT_EQ(Tab(), 0);
    // This file exists and could be shown, but it was not the last one, so the message stays.
    center.Post(kNote_NoiseSettingsPropertyUpdatedNotification, std::u16string(other.begin(), other.end()));
    EXPECT_EQ(Tab(), 0);
    center.Post(kNote_NoiseSettingsPropertyUpdatedNotification, std::u16string(jpeg.begin(), jpeg.end()));
    EXPECT_EQ(Tab(), 1);
    // The value is back although the empty selection had blanked it, so the file's data were
    // filled in again.
    EXPECT_EQ(panel.data().captureValue('D'), u"100");
}

TEST_F(ImageInfoPanelTest, ClosingStoresThatThePanelIsClosed)
{
    FUserDefaults& defaults = FUserDefaults::Standard();
    panel.showWindow();
    // Stored by hand as "open" first, so a "close" found afterwards must come from the closing
    // itself. The test does this twice, for closing the window and for the Cancel button.
    defaults.SetText(kDefault_IsOpenImageInfoPanel, u"open");
    defaults.Synchronize();
    panel.window()->close();
    EXPECT_EQ(lvtest::StoredText(kDefault_IsOpenImageInfoPanel), u"close");

    panel.showWindow();
    defaults.SetText(kDefault_IsOpenImageInfoPanel, u"open");
    defaults.Synchronize();
    panel.CancelButton->click();
    EXPECT_EQ(lvtest::StoredText(kDefault_IsOpenImageInfoPanel), u"close");
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST_F(ImageInfoPanelTest, IconStripsAreCutFromTheBottomUp)
{
    panel.window();
    const QImage strip = FBundleImage::Named("MeteringModeIconsSm");
    // Four frames of 11 rows each: 4 x 11 = 44.
    ASSERT_EQ(strip.size(), QSize(16, 44));
    for (int frame = 0; frame < 4; ++frame)
    {
        // The frame number travels as text, so a digit and its terminating zero are put together
        // here: frame 2 becomes u"2".
        const char16_t text[] = {static_cast<char16_t>(u'0' + frame), 0};
        // Frame 0 starts at row 44 - 11 = 33, the lowest quarter, and frame 3 at row 44 - 44 = 0,
        // the top.
        EXPECT_EQ(panel.cutIconFromLongImage("MeteringModeIconsSm", text), strip.copy(0, 44 - 11 * (frame + 1), 16, 11)) << frame;
    }
    // A text that is not a digit falls back to frame 0, hence row 33 again.
    EXPECT_EQ(panel.cutIconFromLongImage("MeteringModeIconsSm", u"x"), strip.copy(0, 33, 16, 11));
    const QImage resolution = panel.cutIconFromLongImage("ImgRes-12px-Icons-4frame", u"2");
    EXPECT_EQ(resolution.size(), QSize(12, 12));
    // An unknown strip gives a null image, which a caller can test for before drawing.
    EXPECT_TRUE(panel.cutIconFromLongImage("NoSuchStrip", u"1").isNull());
}

TEST_F(ImageInfoPanelTest, MainWindowMakesThePanelAndShowsItWithTheSelection)
{
    lvtest::FakeManagers managers;
    // Stored before the main window's controller exists, so that it finds the panel marked as open
    // when it starts.
    FUserDefaults::Standard().SetText(kDefault_IsOpenImageInfoPanel, u"open");
    MainWindowController controller;
    controller.window();
    ImageInfoPanelController* made = controller.imageInfoPanelController();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isWindowLoaded());
    // Loading the main window makes the panel but leaves it hidden; it appears only when the
    // launch has finished.
    EXPECT_FALSE(made->window()->isVisible());
    controller.applicationDidFinishLaunching();
    EXPECT_TRUE(made->window()->isVisible());
    EXPECT_TRUE(controller.isOpenImageInfoPanel());
    // Nothing is selected yet, so the panel opens on its message.
    EXPECT_EQ(made->FileInfoTabView->currentIndex(), 0);
    EXPECT_EQ(made->FileNotSelectedTextField->text(), "InfoWinNoImagesSelectedText");
    made->window()->close();
    // Closing the panel's own window has to reach the main window's idea of whether it is open.
    EXPECT_FALSE(controller.isOpenImageInfoPanel());
}

TEST_F(ImageInfoPanelTest, StateIconsCameraPathsAndTheMissingSourceAlert)
{
    panel.window();
    panel.setMarkIcon(true);
    panel.setLockIcon(true);
    EXPECT_EQ(panel.IconView2->image(), FBundleImage::Named("InfoWinMarkIcon"));
    EXPECT_EQ(panel.IconView3->image(), FBundleImage::Named("InfoWinLockIcon"));
    EXPECT_FALSE(panel.IconView2->image().isNull());
    panel.setMarkIcon(false);
    // Clearing a state leaves a null image, so the icon's place is drawn empty.
    EXPECT_TRUE(panel.IconView2->image().isNull());

    // A camera path is told by its exact prefix: a capital letter, or the same text further along
    // the path, does not count.
    EXPECT_TRUE(ImageInfoPanelController::isCameraImage("camera://KR24/cf/images/A.K7R"));
    EXPECT_FALSE(ImageInfoPanelController::isCameraImage("Camera://KR24/cf/images/A.K7R"));
    EXPECT_FALSE(ImageInfoPanelController::isCameraImage("/home/camera://"));

    // Has to exist before the alert is raised, as it answers in the user's place and records what
    // was asked.
    lvtest::AlertResponder responder;
    panel.showFileErrorAlertAndWaitOK();
    ASSERT_EQ(responder.Alerts().size(), 1U);
    EXPECT_EQ(responder.Alerts()[0].request.message, u"MissingSourceError457S");
    EXPECT_EQ(responder.Alerts()[0].request.informative, u"");
    EXPECT_EQ(responder.Alerts()[0].request.buttons, std::vector<std::u16string>{u"OK"});
    EXPECT_EQ(responder.Alerts()[0].request.style, FAlert::kWarningStyle);
}
