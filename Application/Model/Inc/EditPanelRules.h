// The adjustment panel's arithmetic, apart from its widgets: the tenths its
// sliders step and send, the clip limits that keep the highlight above the
// shadow, the leading number of a colour-compensation text, and the pass that
// lays the panel's seven sections out again, and the ranges of its controls.
//
// The layout works in the panel's y-up frame (a rectangle's origin is its
// bottom-left corner) from the rectangles recorded once from the panel as
// built: the raw layout with every section open. A section that closes, or
// shrinks in the JPEG/TIFF layout, keeps its top edge; the sections below it
// move up, and the window loses the points removed from its bottom.
#pragma once

#include <array>

#include "FGeometryF.h"
#include "FIPSettings.h"

class EditPanelRules
{
public:
    // The sections from the top of the panel to the bottom.
    enum Section
    {
        kImageMode,
        kImageCompensation,
        kWhiteBalance,
        kColorMode,
        kColorAdjust,
        kNoiseReduction,
        kHistogram,
        kSectionCount
    };
    // Points the JPEG/TIFF layout takes off the image-mode box (the
    // named-settings row) and off the compensation box (the fill-light row).
    static constexpr int kJTImageModeCut = 50;
    static constexpr int kJTCompensationCut = 38;
    // The panel as built (points): its width, the headers, and each box in
    // the raw layout, in the order of the sections.
    static constexpr int kNibWidth = 272;
    static constexpr int kNibHeaderHeight = 20;
    static constexpr std::array<int, kSectionCount> kNibBoxHeights = {102, 214, 40, 40, 116, 58, 138};
    // The points the JPEG/TIFF layout takes off the panel with every
    // section open: both cuts and the three raw sections whole.
    static constexpr int kNibJTRemoved = kJTImageModeCut + kJTCompensationCut + 3 * kNibHeaderHeight +
                                         kNibBoxHeights[kWhiteBalance] + kNibBoxHeights[kColorMode] +
                                         kNibBoxHeights[kNoiseReduction];
    // The sliders' range.
    static constexpr double kSliderMin = -2.0;
    static constexpr double kSliderMax = 2.0;
    // The colour-adjust wheel's gains lie above 0 and up to this.
    static constexpr double kGainMax = 1.0;

    // The settings brought into the ranges of the controls that show them,
    // for settings that come from outside (a file): each of the seven values
    // to the sliders' ends, a colour-adjust gain above kGainMax to kGainMax,
    // and one of 0 or less, where the wheel has no point, to 1.0 (no
    // change). A value that is no finite number reads as the control's
    // neutral value (0.0, or 1.0 for a gain). The colour space is left as it
    // is. Values in range pass unchanged.
    static FIPSettings WithinControls(const FIPSettings& settings);

    // A step button's new slider value: t = value x 10 truncated toward zero,
    // then (t - 1) / 10 down or (t + 1) / 10 up.
    static double StepValue(double value, bool up);
    // The value a slider sends: whole tenths, truncated toward zero.
    static double SentValue(double value);
    // The clip limits after the red (highlight) or the blue (shadow) counter
    // moved: the one that moved gives way so that red stays above blue.
    static void RedLimitMoved(int& red, int blue);
    static void BlueLimitMoved(int red, int& blue);
    // The leading whole number of a text ("12M+29Y" 12, "0" 0, "-3" -3,
    // "C" 0), leading blanks skipped.
    static int LeadingInteger(const char* text);

    struct LayoutInput
    {
        // Section views as recorded (y-up, in the view that holds them).
        std::array<FRectF, kSectionCount> sections{};
        // The image-mode and compensation boxes' recorded heights.
        double imageModeBoxHeight = 0.0;
        double compensationBoxHeight = 0.0;
        // The other boxes' current heights (the first two are not read).
        std::array<double, kSectionCount> boxHeights{};
        std::array<bool, kSectionCount> open{};
        bool raw = true;
    };
    struct Layout
    {
        // Each section view's new frame; a hidden view keeps its recorded one.
        std::array<FRectF, kSectionCount> sections{};
        std::array<bool, kSectionCount> sectionShown{};
        std::array<bool, kSectionCount> boxShown{};
        // Points removed from the bottom, truncated after every section that
        // closed or went.
        int removed = 0;
    };
    static Layout LayoutPass(const LayoutInput& input);
    // The window's new frame (y-up): the left and top edges of `current`
    // stay, the width is the recorded width and the height the recorded
    // height less `removed`.
    static FRectF WindowFrame(const FRectF& current, const FRectF& recorded, int removed);
};
