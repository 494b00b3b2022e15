/*
 * Runs the program's start through splash.window(), which shows the agreement first when it has
 * not been accepted yet and returns once that is settled. Each responder answers the agreement
 * from inside its modal run, so it has to be installed before window() is called. A ManualClock
 * stands in for real time, which lets the fades and closing times be checked exactly. Accepting
 * leads to the splash, while declining ends the application, and the exit status is then collected
 * in the fixture's `ended`.
 */
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "DefaultsKeys.h"
#include "FNotificationCenter.h"
#include "FWindowList.h"
#include "LicenseAgreeFirstBootWindowController.h"
#include "LicenseAgreementWindowController.h"
#include "NotificationNames.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/WidgetTestSupport.h"
#include "splashWindowController.h"
#include "ManualClock.h"
#include "TestFolders.h"

namespace
{
class SplashTest : public lvtest::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Records the exit status in place of leaving the event loop, so a test can check a
        // termination and carry on.
        FApplication::Shared().setLoopEnder([this](int status) { ended.push_back(status); });
    }
    // Stores the same value that accepting stores, so window() goes on without a modal dialog and
    // needs no responder.
    void Agree() { FUserDefaults::Standard().SetText(kDefault_LicenseAgreeChecked, u"CHECKED"); }

    std::vector<int> ended;
};

TEST_F(SplashTest, AcceptingStoresTheChoiceAndFadesFromTheTermsToTheSplash)
{
    lvtest::ManualClock clock;
    splashWindowController splash;
    // Filled in during the modal run and checked after it, once window() has returned.
    QString shownText;
    bool selectable = true;
    lvtest::ModalResponder responder([&](QDialog& dialog) {
        LicenseAgreeFirstBootWindowController* agreement = splash.licenseAgreeFirstBootWindowController();
        EXPECT_EQ(agreement->dialog(), &dialog);
        EXPECT_TRUE(dialog.isVisible());
        shownText = agreement->textView()->toPlainText();
        selectable = agreement->textView()->textInteractionFlags() != Qt::NoTextInteraction;
        EXPECT_TRUE(agreement->textView()->isReadOnly());
        agreement->yesButton->click();
        return dialog.result();
    });
    // Samples the opacities half-way between the fade steps.
    std::vector<double> agreementSteps;
    // Stays one short of the six fade-in steps, because the sample that would catch the last one
    // falls after the fade has ended.
    std::vector<double> splashSteps;
    FMainQueue::TimerId sampler = 0;
    // Shifts the sampling by half a step. The samples fall at 0.045, 0.075 and so on up to 0.195 s
    // for the agreement, then from 0.225 to 0.345 s for the splash. The next would come at 0.375
    // s, after the fade's end at 0.36 s.
    FMainQueue::StartTimer(0.015, false, [&] {
        sampler = FMainQueue::StartTimer(0.03, true, [&] {
            LicenseAgreeFirstBootWindowController* agreement = splash.licenseAgreeFirstBootWindowController();
            if (agreementSteps.size() < 6)
                agreementSteps.push_back(agreement->dialog()->windowOpacity());
            else
                splashSteps.push_back(splash.window()->windowOpacity());
        });
    });
    const double start = clock.Now();
    // The agreement, its answer and both fades happen inside this one call.
    splash.window();
    // The repeating timer refers to locals of this test, so it must not outlive them.
    FMainQueue::Cancel(sampler);

    EXPECT_EQ(shownText, *LicenseAgreementWindowController::TermsText());
    EXPECT_FALSE(shownText.isEmpty());
    EXPECT_FALSE(selectable);
    EXPECT_EQ(lvtest::StoredText(kDefault_LicenseAgreeChecked), u"CHECKED");
    EXPECT_EQ(lvtest::StoredText(kDefault_MainSaveQualityNeedSetZero), u"ToDefault");
    EXPECT_EQ(lvtest::StoredText(kDefault_ReviewSaveQualityNeedSetZero), u"ToDefault");
    // Twelve steps of 0.03 s make 0.36 s. The time is exact because the manual clock moves it.
    EXPECT_NEAR(clock.Now() - start, 12 * 0.03, 1e-9) << "six steps out, six in";
    ASSERT_EQ(agreementSteps.size(), 6u);
    ASSERT_EQ(splashSteps.size(), 5u);
    // The terms start at full opacity and the last sample is 1 - 5/6, about 0.17.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(agreementSteps[i], 1.0 - i / 6.0, 0.01) << i;
    // The splash starts at 0 and the fifth sample is 4/6, about 0.67. Full opacity is checked
    // separately below.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(splashSteps[i], i / 6.0, 0.01) << i;
    EXPECT_FALSE(splash.licenseAgreeFirstBootWindowController()->dialog()->isVisible());
    EXPECT_TRUE(splash.isSplashShown());
    EXPECT_NEAR(splash.window()->windowOpacity(), 1.0, 0.01);
    EXPECT_TRUE(ended.empty());
}

TEST_F(SplashTest, DecliningEndsBeforeTheMainWindow)
{
    enum class Way
    {
        NoButton,
        ControlQ,
        CloseBox,
    };
    for (Way way : {Way::NoButton, Way::ControlQ, Way::CloseBox})
    {
        SCOPED_TRACE(static_cast<int>(way));
        lvtest::ManualClock clock;
        // The previous round left the application terminating, so its state is cleared and the
        // loop ender is installed again after the reset.
        FApplication::Shared().reset();
        ended.clear();
        FApplication::Shared().setLoopEnder([this](int status) { ended.push_back(status); });
        splashWindowController splash;
        lvtest::ModalResponder responder([&](QDialog& dialog) {
            LicenseAgreeFirstBootWindowController* agreement = splash.licenseAgreeFirstBootWindowController();
            switch (way)
            {
            case Way::NoButton:
                agreement->noButton->click();
                break;
            case Way::ControlQ:
                QTest::keyClick(&dialog, Qt::Key_Q, Qt::ControlModifier);
                // The key press alone does not finish the quit. The queued work has to run while
                // the dialog is still up.
                clock.RunPending();
                break;
            case Way::CloseBox:
                dialog.close();
                break;
            }
            return dialog.result();
        });
        splash.window();
        EXPECT_TRUE(FApplication::Shared().isTerminating());
        // Exactly one entry: the application is ended once, with status 0.
        EXPECT_EQ(ended, std::vector<int>{0});
        EXPECT_EQ(MainWindowServices::current(), nullptr);
        EXPECT_FALSE(splash.isSplashShown());
        EXPECT_FALSE(splash.licenseAgreeFirstBootWindowController()->dialog()->isVisible());
        EXPECT_NE(lvtest::StoredText(kDefault_LicenseAgreeChecked), u"CHECKED");
    }
}

TEST_F(SplashTest, WithoutTheTermsTheTextIsEmptyAndCopyDoesNothing)
{
    lvtest::ManualClock clock;
    lvtest::TempFolder empty;
    lvtest::ScopedEnv resources("LUMIVANE_RESOURCES", empty.Path().c_str());
    QGuiApplication::clipboard()->setText("kept");
    splashWindowController splash;
    lvtest::ModalResponder responder([&](QDialog& dialog) {
        LicenseAgreeFirstBootWindowController* agreement = splash.licenseAgreeFirstBootWindowController();
        EXPECT_TRUE(agreement->textView()->toPlainText().isEmpty());
        // Tries the copy before declining, while the dialog is still open.
        agreement->pasteToClipBoardButton->click();
        agreement->noButton->click();
        return dialog.result();
    });
    splash.window();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(SplashTest, TheSplashClosesAfterLaunchingOrByItself)
{
    Agree();
    struct Case
    {
        double offAt;  // < 0: never posted
        double closesAt;
    };
    // Posted at 2.5 s, the notification closes the splash half a second later. Posted at 0.4 s, it
    // does not shorten the splash below 1.0 s. Without it, the splash goes by itself at 11 s.
    for (const Case& c : {Case{2.5, 3.0}, Case{0.4, 1.0}, Case{-1.0, 11.0}})
    {
        SCOPED_TRACE(c.offAt);
        lvtest::ManualClock clock;
        splashWindowController splash;
        splash.window();
        ASSERT_TRUE(splash.isSplashShown());
        EXPECT_EQ(FWindowList::Shared().level(splash.window()), FWindowList::kScreenSaverWindowLevel);
        EXPECT_TRUE(splash.window()->windowFlags() & Qt::WindowStaysOnTopHint);
        if (c.offAt >= 0)
        {
            clock.Advance(c.offAt);
            FNotificationCenter::Default().Post(kNote_VBN_SPLASH_OFF);
        }
        // Stops 0.01 s short of the closing time. For the first case that is 3.0 - 2.5 - 0.01 =
        // 0.49 s more, so the clock stands at 2.99 s. The max turns the -1 of the last case into
        // 0, which gives 10.99 s.
        clock.Advance(c.closesAt - std::max(0.0, c.offAt) - 0.01);
        EXPECT_TRUE(splash.isSplashShown());
        clock.Advance(0.01);
        EXPECT_FALSE(splash.isSplashShown());
        EXPECT_FALSE(splash.window()->isVisible());
    }
}

TEST_F(SplashTest, AHiddenApplicationShowsNoSplashButTheAgreementUnhidesIt)
{
    lvtest::ManualClock clock;
    {
        Agree();
        FApplication::Shared().setHidden(true);
        splashWindowController splash;
        splash.window();
        EXPECT_FALSE(splash.isSplashShown());
    }
    // Removes the stored acceptance, so that the second splash has to ask again.
    lvtest::ClearDefaults();
    FApplication::Shared().setHidden(true);
    splashWindowController splash;
    lvtest::ModalResponder responder([&](QDialog& dialog) {
        // Checked inside the modal run, because the application must be visible while the user is
        // being asked and not just afterwards.
        EXPECT_FALSE(FApplication::Shared().isHidden());
        splash.licenseAgreeFirstBootWindowController()->yesButton->click();
        return dialog.result();
    });
    splash.window();
    EXPECT_TRUE(splash.isSplashShown());
}
}
