// The information texts of print cells: each text from a file's properties
// (through the manager pool), the composed text of a cell, and the two
// option windows of the print dialog with the shared font panel.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

#include "FDateTimeStr.h"
#include "FFontPanel.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FQtText.h"
#include "HeaderFooterPrintWindowController.h"
#include "InformationPrintWindowController.h"
#include "PrintInformationTextView.h"
#include "PrintInformations.h"
#include "Support/ScriptedManager.h"
#include "DebugCapture.h"
#include "TestFolders.h"

namespace
{
using Props = std::vector<std::pair<std::u16string, std::u16string>>;

// Answers the properties request of the pool with `props`.
struct InfoCase
{
    // Streamed into each check of the row, so that a failure tells which row of the table it came
    // from.
    const char* name;
    Props props;
    const char* key;
    std::u16string expected;  // empty: the unavailable text
};

// Looks the text up by its key at each call instead of holding a literal, so the checks hold in
// whatever language the string table answers.
std::u16string Missing()
{
    return FLocalizedString::Get("InfWinUnavailable473S");
}

// Looks the key up with find, so a key that is not in the dictionary gives "<absent>". That keeps
// it apart from a key with an empty text and from one with the unavailable text.
std::u16string Text(const PrintInformations& info, const char* key)
{
    const auto found = info.infoStringDict().find(key);
    return found != info.infoStringDict().end() ? found->second : u"<absent>";
}

TEST(PrintInformations, EachTextFromTheFilesProperties)
{
    // The property values have a decimal point, while the expected texts have the German comma, as
    // in "0.33" to "+0,3". The locale must be set before the texts are made.
    lvtest::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    using P = PrintInformations;
    // A model that already begins with its maker is shown alone; otherwise the maker goes in
    // front. Compensation has a sign and one decimal, except that "0" stays plain, and a value
    // that is no number counts as zero but shows as "+0,0". The bracket text is only added to a
    // compensation, so a bracket without one leaves the text unavailable. In a lens range " to "
    // becomes a hyphen, a range equal to the focal length is dropped, and other wording is shown
    // as it is.
    const InfoCase cases[] = {
        {"model names the maker", {{u"CAMMANUF", u"ABC"}, {u"CAMMODEL", u"ABC X1"}}, P::kCameraNameKey, u"ABC X1"},
        {"maker and model", {{u"CAMMANUF", u"ABC"}, {u"CAMMODEL", u"X1"}}, P::kCameraNameKey, u"ABC X1"},
        {"model alone", {{u"CAMMODEL", u"X1"}}, P::kCameraNameKey, u"X1"},
        {"no camera", {}, P::kCameraNameKey, u""},
        {"no compensation", {{u"EXPNET", u"0"}}, P::kExposureCompensationKey, u"0"},
        {"a third", {{u"EXPNET", u"0.33"}}, P::kExposureCompensationKey, u"+0,3"},
        {"minus two thirds", {{u"EXPNET", u"-0.7"}}, P::kExposureCompensationKey, u"-0,7"},
        {"bracketed", {{u"EXPNET", u"0.33"}, {u"BRACKET", u"1/3"}}, P::kExposureCompensationKey, u"+0,3 (AB 1/3)"},
        {"compensation no number", {{u"EXPNET", u"n/a"}}, P::kExposureCompensationKey, u"+0,0"},
        {"compensation missing", {{u"BRACKET", u"1/3"}}, P::kExposureCompensationKey, u""},
        {"zoom lens", {{u"FLENGTH", u"50"}, {u"LENSFRANGE", u"18 to 125"}}, P::kFocalLengthKey, u"50 mm (18-125)"},
        {"fixed lens", {{u"FLENGTH", u"50"}, {u"LENSFRANGE", u"50"}}, P::kFocalLengthKey, u"50 mm"},
        {"no range", {{u"FLENGTH", u"50"}}, P::kFocalLengthKey, u"50 mm"},
        {"odd range", {{u"FLENGTH", u"50"}, {u"LENSFRANGE", u"wide"}}, P::kFocalLengthKey, u"50 mm (wide)"},
        {"blank focal length", {{u"FLENGTH", u" "}}, P::kFocalLengthKey, u""},
        {"aperture", {{u"AP_DESC", u"5.6"}}, P::kApertureKey, u"F5,6"},
        {"no aperture", {}, P::kApertureKey, u""},
        {"shutter", {{u"SH_DESC", u"1/250"}}, P::kShutterSpeedKey, u"1/250"},
        {"iso", {{u"ISO", u"400"}}, P::kISOSpeedKey, u"400"},
        {"no time", {}, P::kCaptureDateKey, u""},
    };
    for (const InfoCase& c : cases)
    {
        // New managers for each row keep one row's script from answering the next.
        lvtest::ScriptedManagers managers;
        lvtest::RequestScript script;
        script.imageProps = c.props;
        // The script has to be in place before the object is built, because the constructor with a
        // path already asks for the properties.
        managers.Script(FIPManagerRequest::kRequestProperties, script);
        PrintInformations info(std::string("/pictures/IMG_0001.k7r"));
        // An empty expectation in the table stands for the unavailable text, not for an empty one.
        EXPECT_EQ(Text(info, c.key), c.expected.empty() ? Missing() : c.expected) << c.name;
        // The name comes from the last part of the path, so it is the same for every row, whatever
        // the properties say.
        EXPECT_EQ(info.fileName(), u"IMG_0001.k7r") << c.name;
    }
}

TEST(PrintInformations, AFailedReadGivesOnlyTheName)
{
    lvtest::ScriptedManagers managers;
    lvtest::RequestScript failed;
    // The request ends in the failed state with an error. This differs from a read that succeeds
    // without a property: there the text is the unavailable one, here the getters give empty
    // texts.
    failed.endState = FAsync::kStateFailed;
    failed.error = FAsync::kErrFile;
    failed.errorText = u"gone";
    managers.Script(FIPManagerRequest::kRequestProperties, failed);
    // The capture must begin before the next line, since the request runs, and its failure is
    // logged, while the object is being built.
    lvtest::DebugCapture debug;
    PrintInformations info(std::string("camera://Cam/DCIM/100/IMG_0002.JPG"));
    EXPECT_EQ(info.fileName(), u"IMG_0002.JPG");
    for (const std::u16string& text : {info.captureDate(), info.cameraName(), info.shutterSpeed(),
                                       info.apertureValue(), info.ISOSpeed(), info.exposureCompensation(),
                                       info.focalLength()})
        EXPECT_EQ(text, u"");
    // One failed request leaves exactly one message, although seven texts were asked for.
    EXPECT_EQ(debug.LinesStartingWith("ImageInfoPanelController : IPManager returned").size(), 1u);
    // The camera URL was asked for as it is.
    ASSERT_EQ(managers.Snapshots().size(), 1u);
    EXPECT_EQ(managers.Snapshots()[0].url, u"camera://Cam/DCIM/100/IMG_0002.JPG");

    // No path, no texts.
    info.setFilePath(std::nullopt);
    // The dictionary itself is empty rather than filled with empty texts, so a lookup finds no
    // key.
    EXPECT_TRUE(info.infoStringDict().empty());
}

TEST(PrintInformations, ANamesLineBreakShowsAsASymbol)
{
    lvtest::ScriptedManagers managers;
    managers.Script(FIPManagerRequest::kRequestProperties, lvtest::RequestScript());
    PrintInformations info(std::string("/p/two\nlines.jpg"));
    // The line feed in the path is replaced by the single character U+21B5, which keeps the name
    // on one line of the composed text.
    EXPECT_EQ(info.fileName(), u"two\u21B5lines.jpg");
}

TEST(PrintInformations, TheCaptureTimeIsTheLocalDateAndTime)
{
    lvtest::ScriptedManagers managers;
    lvtest::RequestScript script;
    script.imageProps = {{u"TIME", u"1700000000"}};
    managers.Script(FIPManagerRequest::kRequestProperties, script);
    PrintInformations info(std::string("/p/a.jpg"));
    // Takes the length from the string object instead of looking for a terminator. The cast relies
    // on the string's units being 16 bits wide.
    const auto text = [](const FUnicodeStr& s) {
        return std::u16string(reinterpret_cast<const char16_t*>(s.GetUnicodeString()), s.GetLength());
    };
    // The expected text is made with the same date and time functions, so the check does not
    // depend on the time zone or locale of the machine. What it fixes is the order: date, one
    // space, time.
    EXPECT_EQ(info.captureDate(), text(FDateTimeStr::GetLocalDateStr(1700000000)) + u" " +
                                      text(FDateTimeStr::GetLocalTimeStr(1700000000)));
}

TEST(PrintInformationTextView, ComposesTheChosenParts)
{
    lvtest::ScriptedManagers managers;
    lvtest::RequestScript script;
    // TIME is left out on purpose of the composed text below: the capture date then shows as the
    // unavailable text behind the file name.
    script.imageProps = {{u"CAMMANUF", u"ABC"}, {u"CAMMODEL", u"X1"}, {u"SH_DESC", u"1/250"}, {u"AP_DESC", u"8"},
                         {u"ISO", u"200"},      {u"EXPNET", u"0"},     {u"FLENGTH", u"35"}};
    managers.Script(FIPManagerRequest::kRequestProperties, script);
    PrintInformationTextView view;
    EXPECT_FALSE(view.autoFillBackground());
    view.setFilePath(std::string("/p/b.k7r"));
    // Setting a path does not by itself put text in the view; parts have to be switched on as
    // well.
    EXPECT_EQ(view.text(), QString());

    struct Parts
    {
        // The basic part is the name and capture date on one line and the camera on the next. The
        // capture part is one line of shutter speed, aperture, ISO, compensation and focal length.
        bool basic, capture;
        std::u16string text;
    };
    const std::u16string missing = Missing();
    // With both parts on, the basic lines come first and a line break joins them to the capture
    // line. The last row switches both off and so leaves the empty text that the check after the
    // loop starts from.
    const Parts parts[] = {
        {false, true, u"1/250 F8 200 0 35 mm"},
        {true, false, u"b.k7r " + missing + u"\nABC X1"},
        {true, true, u"b.k7r " + missing + u"\nABC X1\n1/250 F8 200 0 35 mm"},
        {false, false, u""},
    };
    for (const Parts& p : parts)
    {
        // The second argument says whether to compose the text now. Only the second call does,
        // when both switches have their new values.
        view.setEnableBasicInfo(p.basic, false);
        view.setEnableCaptureInfo(p.capture, true);
        EXPECT_EQ(view.text().toStdU16String(), p.text) << p.basic << p.capture;
    }
    // A switch without an update leaves the text.
    view.setEnableCaptureInfo(true, false);
    EXPECT_EQ(view.text(), QString());
}

// The two option windows, driven through the modal run's responder.
class PrintOptionWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_font = QFont(QStringLiteral("DejaVu Sans"), 14);
        m_color = QColor(10, 20, 30);
    }
    // The responder is shared by all modal runs and its lambdas hold references to locals of the
    // test body, so it must not outlive the test.
    void TearDown() override { FModalRun::SetResponder({}); }

    QFont m_font;
    QColor m_color;
};

TEST_F(PrintOptionWindows, InformationWindowItemsAndAnswers)
{
    // Each answer gets its own controller, so the edits made before OK cannot reach the Cancel
    // pass.
    for (const bool ok : {true, false})
    {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        InformationPrintWindowController controller;
        controller.setBasicInfoCheckBox(true);
        controller.setCaptureInfoCheckBox(false);
        controller.setPrintFont(m_font);
        controller.setTextColor(m_color);
        controller.setPositionIndex(2);
        // The setters pass font and colour straight on to the shared panel, before the window is
        // run.
        EXPECT_EQ(FFontPanel::selectedFont(), m_font);
        EXPECT_EQ(FFontPanel::color(), m_color);

        QComboBox* positions = controller.positionPopUpButton;
        // Stops the test on a wrong count, because the loop below uses the same index for the
        // items and for kPositionKeys.
        ASSERT_EQ(positions->count(), 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(positions->itemText(i), FQtText::Localized(InformationPrintWindowController::kPositionKeys[i]));
        EXPECT_EQ(controller.dialog()->windowTitle(), FQtText::Localized("InformationPrintWindowTitle"));
        EXPECT_EQ(controller.okButton->text(), FQtText::Localized("InfoPrintOK"));

        const QFont chosen(QStringLiteral("DejaVu Serif"), 9);
        // Called during runModal in place of a user. It edits the controls and the shared panel,
        // then clicks a real button so that the window's own handling sets the result it returns.
        FModalRun::SetResponder([&](QDialog& dialog) {
            EXPECT_EQ(&dialog, controller.dialog());
            controller.captureInfoCBox->setChecked(true);
            controller.basicInfoCBox->setChecked(false);
            controller.positionPopUpButton->setCurrentIndex(6);
            FFontPanel::setSelectedFont(chosen);
            FFontPanel::setColor(Qt::red);
            QTest::mouseClick(ok ? controller.okButton : controller.cancelButton, Qt::LeftButton);
            return dialog.result();
        });
        // The responder's result comes back through runModal: 1 for OK, 0 for Cancel.
        EXPECT_EQ(controller.runModal(), ok ? 1 : 0);
        EXPECT_FALSE(controller.dialog()->isVisible());
        if (ok)
        {
            // After OK the getters give the edited state; each value differs from the one set
            // before the run, so a stale value would show.
            EXPECT_FALSE(controller.isBasicInfoCheckBoxOn());
            EXPECT_TRUE(controller.isCaptureInfoCheckBoxOn());
            EXPECT_EQ(controller.positionIndex(), 6);
            EXPECT_EQ(controller.printFont(), chosen);
            EXPECT_EQ(controller.textColor(), QColor(Qt::red));
        }
        else
        {
            // The panel has what the window was opened with again.
            EXPECT_EQ(FFontPanel::selectedFont(), m_font);
            EXPECT_EQ(FFontPanel::color(), m_color);
        }
    }
}

TEST_F(PrintOptionWindows, HeaderFooterWindowItemsAndAnswers)
{
    for (const bool ok : {true, false})
    {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        HeaderFooterPrintWindowController controller;
        controller.setHFString(u"Holiday 2026");
        // No value leaves the text as it was instead of clearing it, as the check of hfString
        // below shows.
        controller.setHFString(std::nullopt);
        controller.setPrintFont(m_font);
        controller.setTextColor(m_color);
        controller.setPositionIndex(4);
        EXPECT_EQ(controller.hfString(), u"Holiday 2026");
        // This window offers six positions, one fewer than the information window.
        ASSERT_EQ(controller.positionPopUpButton->count(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(controller.positionPopUpButton->itemText(i),
                      FQtText::Localized(HeaderFooterPrintWindowController::kPositionKeys[i]));
        EXPECT_EQ(controller.dialog()->windowTitle(), FQtText::Localized("HeaderFooterWindowTitle"));

        FModalRun::SetResponder([&](QDialog& dialog) {
            controller.headerFooterTextField->setText(QStringLiteral("Summer"));
            controller.positionPopUpButton->setCurrentIndex(1);
            FFontPanel::setColor(Qt::blue);
            QTest::mouseClick(ok ? controller.okButton : controller.cancelButton, Qt::LeftButton);
            return dialog.result();
        });
        EXPECT_EQ(controller.runModal(), ok ? 1 : 0);
        if (ok)
        {
            EXPECT_EQ(controller.hfString(), u"Summer");
            EXPECT_EQ(controller.positionIndex(), 1);
            EXPECT_EQ(controller.textColor(), QColor(Qt::blue));
        }
        else
        {
            // The responder changed only the colour in the panel, so the colour is what shows that
            // Cancel put the panel back.
            EXPECT_EQ(FFontPanel::color(), m_color);
        }
    }
}

// The font button runs the panel with the window's font; the panel's font
// chooser sets the shared font as it changes.
TEST_F(PrintOptionWindows, TheFontButtonOpensThePanelWithTheWindowsFont)
{
    InformationPrintWindowController controller;
    controller.dialog();
    controller.setPrintFont(m_font);
    // Puts another font into the shared panel after the window has got its own. Without this step
    // the panel would already hold the window's font, and the check in the responder could not
    // tell where it came from.
    FFontPanel::setSelectedFont(QFont(QStringLiteral("DejaVu Serif"), 20));
    const QFont picked(QStringLiteral("DejaVu Sans Mono"), 11);
    bool ran = false;
    FModalRun::SetResponder([&](QDialog& panel) {
        ran = true;
        EXPECT_EQ(panel.objectName(), QStringLiteral("FontPanel"));
        auto* chooser = panel.findChild<QFontDialog*>("FontChooser");
        // An ASSERT returns without a value, which a lambda returning int does not allow, so the
        // null case is caught by the if below.
        EXPECT_NE(chooser, nullptr);
        if (chooser != nullptr)
        {
            EXPECT_EQ(chooser->currentFont().family(), m_font.family());
            chooser->setCurrentFont(picked);
        }
        // The result is 0, yet the picked font stays: it was taken over when the chooser changed,
        // not when the panel closed.
        return 0;
    });
    QTest::mouseClick(controller.fontButton, Qt::LeftButton);
    // The checks inside the responder count only if it was called, and the flag proves that the
    // button led to a modal run.
    EXPECT_TRUE(ran);
    EXPECT_EQ(controller.printFont().family(), picked.family());
    EXPECT_EQ(InformationPrintWindowController::validModesForFontPanel(), 2047u);
}
} // namespace
