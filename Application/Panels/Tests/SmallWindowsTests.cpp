/*
 * Shows the monitor panel, the about window and the terms panel as real widgets, clicks their
 * buttons and reads back visibility, texts and the clipboard. The monitor panel's place is
 * followed through the user defaults, where it is kept as a text that ParseFrame reads, and the
 * frame test checks that text format by itself. The terms tests point LUMIVANE_RESOURCES at a
 * temporary folder before they make the panel, except for the last one, which reads the program's
 * own terms.
 */
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "AboutWindowController.h"
#include "FImageView.h"
#include "FQtDrawing.h"
#include "FUserDefaults.h"
#include "FWindowController.h"
#include "LicenseAgreementWindowController.h"
#include "MonitorVerificationPanelController.h"
#include "MonitorVerificationPanelRoundRectView.h"
#include "Support/WidgetTestSupport.h"
#include "TestFolders.h"

namespace
{
TEST(MonitorVerificationPanelController, GreyPanelThatClosesOnOKAndKeepsItsPlace)
{
    const std::string key = FWindowController::FrameKey("MonitorVerificationPanel");
    EXPECT_EQ(key, "NSWindow Frame MonitorVerificationPanel");
    // A frame left by an earlier run would otherwise decide where the panel opens.
    FUserDefaults::Standard().Remove(key);
    {
        MonitorVerificationPanelController panel;
        panel.showWindow();
        EXPECT_EQ(panel.windowFrameAutosaveName(), "MonitorVerificationPanel");
        EXPECT_EQ(panel.bgCustomView->bodyBGColor(), FQtDrawing::Grey(0.6));
        // The property alone would not show that the view paints with it, so one pixel of the
        // rendered view is compared as well.
        EXPECT_TRUE(lvtest::PixelIs(lvtest::Render(*panel.bgCustomView), 10, 200, 0.6));
        // The list type is written out because the outlets have different widget classes, from
        // which no common element type could be deduced.
        for (QWidget* outlet : std::initializer_list<QWidget*>{
                 panel.descriptionFoot, panel.descriptionHead, panel.OKButton, panel.pat1CustomView, panel.pat1Desc1,
                 panel.pat1Desc2, panel.pat1Title, panel.pat2CustomView, panel.pat2Desc1, panel.pat2Title})
            ASSERT_NE(outlet, nullptr);

        // Moves the panel to a chosen place before OK, so the frame stored afterwards can be told
        // from none at all.
        panel.window()->move(140, 90);
        panel.OKButton->click();
        EXPECT_FALSE(panel.window()->isVisible());
    }
    QRect stored;
    // The defaults hold UTF-16 text while ParseFrame takes a narrow string, hence the conversion
    // through QString.
    ASSERT_TRUE(FWindowController::ParseFrame(QString::fromStdU16String(FUserDefaults::Standard().GetText(key)).toStdString(),
                                              stored));
    // The first panel is destroyed by now, so the second can learn the place from the defaults
    // alone.
    MonitorVerificationPanelController again;
    again.showWindow();
    EXPECT_EQ(again.window()->geometry(), stored) << "reopened where it was left";
    again.close();
}

TEST(FWindowController, FrameTexts)
{
    struct Case
    {
        const char* text;
        bool ok;
        QRect frame;
    };
    // A frame text is x, y, width and height, four numbers and no more. A negative x is accepted,
    // a width of 0 is not, and three or five numbers are refused.
    const Case cases[] = {
        {"10 20 300 200", true, QRect(10, 20, 300, 200)},
        {"-5 0 40 30", true, QRect(-5, 0, 40, 30)},
        {"10 20 0 200", false, {}},
        {"10 20 300", false, {}},
        {"10 20 300 200 9", false, {}},
        {"a b c d", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        QRect frame;
        EXPECT_EQ(FWindowController::ParseFrame(c.text, frame), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(frame, c.frame);
            // Writing the parsed frame must give back the same characters, so "-5 0 40 30"
            // survives the round trip unchanged.
            EXPECT_EQ(FWindowController::FrameText(frame), c.text);
        }
    }
}

TEST(AboutWindowController, ShowsTheVersionAndOpensOneTermsPanel)
{
    AboutWindowController about;
    about.showWindow();
    about.setVersionString(u"v0.1");
    EXPECT_EQ(about.versionTextField->text(), QStringLiteral("v0.1"));
    // The terms panel is made on first request, so there is none until the button is clicked.
    EXPECT_EQ(about.licenseAgreementWindowController(), nullptr);

    about.openButton->click();
    LicenseAgreementWindowController* terms = about.licenseAgreementWindowController();
    ASSERT_NE(terms, nullptr);
    EXPECT_TRUE(terms->window()->isVisible());
    terms->close();
    // Called without a sender, as the action does not need one here. The closed panel must come
    // back as the same object, so closing may hide it but not destroy it.
    about.openSubPanel(nullptr);
    EXPECT_EQ(about.licenseAgreementWindowController(), terms) << "one panel however often asked";
    EXPECT_TRUE(terms->window()->isVisible());

    about.okButton->click();
    EXPECT_FALSE(about.window()->isVisible());
    terms->close();
}

TEST(LicenseAgreementWindowController, ShowsTheTermsReadOnlyAndCopiesThem)
{
    lvtest::TempFolder resources;
    // The accented letter, the dash and the final line break make a wrong decoding or a trimmed
    // end visible in the comparison.
    const QString terms = QStringLiteral("Terms of use\n\nÉcrit en UTF-8 — 1.\n");
    ASSERT_TRUE(lvtest::WriteFile(resources / "LicenseAgreement.txt", terms.toStdString()));
    lvtest::ScopedEnv env("LUMIVANE_RESOURCES", resources.Path().c_str());

    LicenseAgreementWindowController panel;
    panel.showWindow();
    EXPECT_EQ(panel.windowFrameAutosaveName(), "LicenseAgreementWindow");
    EXPECT_EQ(panel.textView->toPlainText(), terms);
    EXPECT_TRUE(panel.textView->isReadOnly());

    // A known text is put there first, so the later match can come from the button alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    panel.copyButton->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), terms);
    panel.okButton->click();
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST(LicenseAgreementWindowController, WithoutTheTermsShowsNothingAndCopiesNothing)
{
    lvtest::TempFolder resources;
    lvtest::ScopedEnv env("LUMIVANE_RESOURCES", resources.Path().c_str());
    LicenseAgreementWindowController panel;
    panel.showWindow();
    EXPECT_TRUE(panel.textView->toPlainText().isEmpty());
    EXPECT_TRUE(panel.textView->isReadOnly());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Calls the action directly. With no terms to copy, it must leave the clipboard as it was
    // instead of emptying it.
    panel.copy(nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    panel.close();
}

TEST(LicenseAgreementWindowController, TheProgramCarriesItsTerms)
{
    // No resource folder is set here, so the terms come from where the program finds them by
    // default.
    const std::optional<QString> text = LicenseAgreementWindowController::TermsText();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(QStringLiteral("TERMS OF USE")));
}
}
