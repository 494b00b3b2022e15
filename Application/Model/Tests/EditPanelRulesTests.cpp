// The adjustment panel's arithmetic without its window: slider steps and the
// tenths sent, the clip limits, the leading number of a colour text, and the
// layout pass over a small column of recorded sections.
#include <gtest/gtest.h>

#include "EditPanelRules.h"

namespace edit_panel_rules_tests
{
using R = EditPanelRules;

TEST(EditPanelRulesTest, StepsAndSentValuesAreWholeTenthsTruncatedTowardZero)
{
    struct Case
    {
        double value;
        bool up;
        double stepped;
    };
    const Case steps[] = {
        {0.95, true, 1.0}, {-0.05, false, -0.1}, {-0.35, false, -0.4}, {-0.35, true, -0.2},
        {0.35, true, 0.4}, {0.0, false, -0.1},   {1.99, true, 2.0},
    };
    for (const Case& c : steps)
        EXPECT_DOUBLE_EQ(R::StepValue(c.value, c.up), c.stepped) << c.value << (c.up ? " up" : " down");

    // Negative values tell truncation from rounding down: -0.37 must be sent as -0.3, not -0.4,
    // and 0.09 becomes 0.0 since it holds no whole tenth.
    const double sent[][2] = {{0.37, 0.3}, {-0.37, -0.3}, {0.0, 0.0}, {1.0, 1.0}, {-2.0, -2.0}, {0.09, 0.0}};
    for (const auto& c : sent)
        EXPECT_DOUBLE_EQ(R::SentValue(c[0]), c[1]) << c[0];
}

TEST(EditPanelRulesTest, TheHighlightLimitStaysAboveTheShadowLimit)
{
    // Each function may change only the limit that was moved, which it takes by reference. With
    // both at 10, red is put back to 11, one above blue.
    int red = 10;
    R::RedLimitMoved(red, 10);
    EXPECT_EQ(red, 11) << "red stepped down onto blue gives way";
    int blue = 11;
    R::BlueLimitMoved(11, blue);
    EXPECT_EQ(blue, 10) << "blue stepped up onto red gives way";
    // Limits that are already apart must come through both functions unchanged.
    red = 200;
    blue = 10;
    R::RedLimitMoved(red, blue);
    R::BlueLimitMoved(red, blue);
    EXPECT_EQ(red, 200);
    EXPECT_EQ(blue, 10);
}

TEST(EditPanelRulesTest, TheLeadingNumberOfAColourText)
{
    // Reading stops at the first character that is no digit, so "12M+29Y" gives 12. Leading blanks
    // and a minus sign are accepted, a text without a leading number and a null pointer give 0,
    // and a number too large for an int stops at the largest int.
    const std::pair<const char*, int> cases[] = {{"0", 0},   {"12M+29Y", 12}, {"5C", 5}, {"  7Y", 7},
                                                  {"-3", -3}, {"C", 0},       {"", 0},   {nullptr, 0},
                                                  {"99999999999", 2147483647}};
    // The null case needs a word of its own here, because a null character pointer must not be
    // streamed into the message.
    for (const auto& [text, value] : cases)
        EXPECT_EQ(R::LeadingInteger(text), value) << (text != nullptr ? text : "null");
}

// A column 280 wide: every section a 20-point header over its box, stacked
// from the top of a 700-point view; the white-balance, colour-mode and noise
// boxes have fractions of a point so that the truncation after each shows.
struct Column
{
    R::LayoutInput input;
    // Indexed by section, from the top down: 40.6 stands at white balance and colour mode, 60.7 at
    // noise reduction, 120 at the histogram, which is last.
    double boxes[R::kSectionCount] = {100, 230, 40.6, 40.6, 130, 60.7, 120};

    explicit Column(bool raw)
    {
        // y grows upward and a section's y is its lower edge, so the column is built by
        // subtracting heights from 700. The seven sections add up to 861.9, which puts the lowest
        // ones at a negative y.
        double top = 700;
        for (int s = 0; s < R::kSectionCount; ++s)
        {
            const double h = 20 + boxes[s];
            input.sections[s] = {0, top - h, 280, h};
            input.boxHeights[s] = boxes[s];
            input.open[s] = true;
            top -= h;
        }
        // The two boxes that the layout for other files shortens also have their heights passed on
        // their own, here equal to their entries in boxHeights.
        input.imageModeBoxHeight = boxes[R::kImageMode];
        input.compensationBoxHeight = boxes[R::kImageCompensation];
        input.raw = raw;
    }
};

TEST(EditPanelRulesTest, TheRawLayoutWithEverySectionOpenIsTheRecordedOne)
{
    const Column column(true);
    const R::Layout layout = R::LayoutPass(column.input);
    EXPECT_EQ(layout.removed, 0);
    for (int s = 0; s < R::kSectionCount; ++s)
    {
        EXPECT_DOUBLE_EQ(layout.sections[s].y, column.input.sections[s].y) << s;
        EXPECT_DOUBLE_EQ(layout.sections[s].height, column.input.sections[s].height) << s;
        EXPECT_TRUE(layout.sectionShown[s] && layout.boxShown[s]) << s;
    }
}

TEST(EditPanelRulesTest, AClosedSectionKeepsItsTopAndTheOnesBelowMoveUp)
{
    struct Case
    {
        const char* what;
        int closed;
        int removed;
    };
    const Case cases[] = {
        {"histogram", R::kHistogram, 120},
        {"white balance (40.6 truncated)", R::kWhiteBalance, 40},
        {"image mode", R::kImageMode, 100},
        {"compensation", R::kImageCompensation, 230},
    };
    for (const Case& c : cases)
    {
        // A new column for each case, so that exactly one section is closed.
        Column column(true);
        column.input.open[c.closed] = false;
        const R::Layout layout = R::LayoutPass(column.input);
        // The removed amount is a whole number while the closed section loses its full box. For
        // white balance the header keeps 20 points, yet the sections below rise by 40 and not
        // 40.6, which leaves 0.6 of a point between them.
        EXPECT_EQ(layout.removed, c.removed) << c.what;
        EXPECT_FALSE(layout.boxShown[c.closed]) << c.what;
        const FRectF& before = column.input.sections[c.closed];
        const FRectF& after = layout.sections[c.closed];
        EXPECT_DOUBLE_EQ(after.MaxY(), before.MaxY()) << c.what << ": the top edge stays";
        EXPECT_DOUBLE_EQ(after.height, 20) << c.what << ": only the header is left";
        for (int s = 0; s < R::kSectionCount; ++s)
        {
            if (s < c.closed)
            {
                EXPECT_DOUBLE_EQ(layout.sections[s].y, column.input.sections[s].y) << c.what << " " << s;
            }
            else if (s > c.closed)
            {
                // Moving up means a larger y, so the removed height is added.
                EXPECT_DOUBLE_EQ(layout.sections[s].y, column.input.sections[s].y + c.removed) << c.what << " " << s;
            }
        }
    }
}

TEST(EditPanelRulesTest, TheJTLayoutDropsTheRawSectionsTruncatingStepByStep)
{
    const Column column(false);
    const R::Layout layout = R::LayoutPass(column.input);
    // 50 + 38 = 88; + 60.6 -> 148; + 60.6 -> 208; + 80.7 -> 288 (289 if
    // the fractions were added up first).
    EXPECT_EQ(layout.removed, 288);
    // These sections vanish with their headers, unlike a closed one, which still shows its header.
    for (int s : {R::kWhiteBalance, R::kColorMode, R::kNoiseReduction})
        EXPECT_FALSE(layout.sectionShown[s]) << s;
    for (int s : {R::kImageMode, R::kImageCompensation, R::kColorAdjust, R::kHistogram})
        EXPECT_TRUE(layout.sectionShown[s] && layout.boxShown[s]) << s;
    const auto& in = column.input.sections;
    EXPECT_DOUBLE_EQ(layout.sections[R::kImageMode].height, in[R::kImageMode].height - 50);
    EXPECT_DOUBLE_EQ(layout.sections[R::kImageMode].MaxY(), in[R::kImageMode].MaxY());
    EXPECT_DOUBLE_EQ(layout.sections[R::kImageCompensation].height, in[R::kImageCompensation].height - 38);
    // The compensation section follows the raised lower edge of the image mode, 50 higher, and is
    // itself 38 shorter, so its own lower edge rises by 88.
    EXPECT_DOUBLE_EQ(layout.sections[R::kImageCompensation].MaxY(), in[R::kImageMode].y + 50);
    // The colour adjust moves up by what was removed above it (white
    // balance and colour mode, 208), the histogram by everything.
    EXPECT_DOUBLE_EQ(layout.sections[R::kColorAdjust].y, in[R::kColorAdjust].y + 208);
    EXPECT_DOUBLE_EQ(layout.sections[R::kHistogram].y, in[R::kHistogram].y + 288);

    Column closed(false);
    closed.input.open[R::kImageMode] = false;
    // The running total goes 100, 138, 198, 258, 338: the closed image mode takes away its whole
    // box of 100 instead of the 50 it loses when open.
    EXPECT_EQ(R::LayoutPass(closed.input).removed, 100 + 38 + 60 + 60 + 80)
        << "a closed image-mode section loses its whole box whatever the layout";
}

TEST(EditPanelRulesTest, TheWindowKeepsItsLeftAndTopEdges)
{
    const FRectF recorded{0, 0, 280, 700};
    // The size comes from the recorded frame and the position from the current one, whose top edge
    // is at 300 + 500 = 800. With 288 removed the height is 412, so y must become 388 to keep that
    // top.
    const FRectF current{40, 300, 200, 500};
    for (int removed : {0, 88, 288})
    {
        const FRectF frame = R::WindowFrame(current, recorded, removed);
        EXPECT_DOUBLE_EQ(frame.x, 40);
        EXPECT_DOUBLE_EQ(frame.MaxY(), 800);
        EXPECT_DOUBLE_EQ(frame.width, 280);
        EXPECT_DOUBLE_EQ(frame.height, 700 - removed);
    }
}
}
