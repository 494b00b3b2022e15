/*
 * Runs alerts through both entry points: Run, which returns the answer, and RunSheet, which passes
 * it to a callback. One test scripts a responder and reads back the requests it recorded; the
 * other takes the presenter away and reads the text from stderr. In both, 1000 is the answer when
 * nothing else is scripted.
 */
#include <gtest/gtest.h>

#include "FAlert.h"
#include "AlertResponder.h"

namespace
{
TEST(FAlert, AResponderSeesTheAlertAndAnswers)
{
    lvtest::AlertResponder responder;
    responder.Answer(1001);
    EXPECT_EQ(FAlert::Run(FAlert::kCriticalStyle, u"Delete?", u"It goes to the Trash.", {u"Delete", u"Cancel"}), 1001);
    // With the script used up the first button is taken.
    int answer = 0;
    // Only the address is used, as a window pointer that must come back unchanged in the record.
    int window = 0;
    const FAlert::Request request{FAlert::kInformationalStyle, u"Saved", u"", {}, &window, {}};
    FAlert::RunSheet(request, [&](int code) { answer = code; });
    EXPECT_EQ(answer, 1000);

    const auto alerts = responder.Alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].request.style, FAlert::kCriticalStyle);
    EXPECT_EQ(alerts[0].request.message, u"Delete?");
    EXPECT_EQ(alerts[0].request.informative, u"It goes to the Trash.");
    EXPECT_EQ(alerts[0].request.buttons, (std::vector<std::u16string>{u"Delete", u"Cancel"}));
    EXPECT_FALSE(alerts[0].sheet);
    EXPECT_TRUE(alerts[1].sheet);
    EXPECT_EQ(alerts[1].request.window, &window);
}

TEST(FAlert, WithoutAPresenterTheTextGoesToStderr)
{
    auto previous = FAlert::SetPresenter(nullptr);
    testing::internal::CaptureStderr();
    const int answer = FAlert::Run(FAlert::kWarningStyle, u"Disk full \u00E9", u"Free some space.", {u"OK"});
    int sheetAnswer = 0;
    FAlert::RunSheet(FAlert::Request{}, [&](int code) { sheetAnswer = code; });
    const std::string text = testing::internal::GetCapturedStderr();
    FAlert::SetPresenter(previous);
    EXPECT_EQ(answer, 1000);
    EXPECT_EQ(sheetAnswer, 1000);
    // U+00E9 must arrive as UTF-8, the two bytes C3 A9.
    EXPECT_NE(text.find("Disk full \xC3\xA9"), std::string::npos) << text;
    EXPECT_NE(text.find("Free some space."), std::string::npos) << text;
}
} // namespace
