/*
 * Does the edit panel's arithmetic: limits settings to the ranges its controls hold, steps and
 * cuts values to tenths, keeps the red and blue limits apart, reads an integer from text and
 * places the panel's sections. LayoutPass moves sections together over folded or hidden ones and
 * totals the height taken out; WindowFrame takes such a total and shrinks the window by it. No
 * state is kept between calls, so each result depends on the arguments alone.
 */
#include "EditPanelRules.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

namespace
{
// The finite test comes first because std::clamp would hand a NaN back unchanged.
double WithinSlider(double value)
{
    return std::isfinite(value) ? std::clamp(value, EditPanelRules::kSliderMin, EditPanelRules::kSliderMax) : 0.0;
}

// Zero, negative and non-finite gains fall back to 1.0. Small positive gains are kept, since only
// the upper end is limited.
double WithinWheel(double gain)
{
    return std::isfinite(gain) && gain > 0.0 ? std::min(gain, EditPanelRules::kGainMax) : 1.0;
}
} // namespace

FIPSettings EditPanelRules::WithinControls(const FIPSettings& settings)
{
    FIPSettings s = settings;
    for (double* value : {&s.m_fExposure, &s.m_fBlackness, &s.m_fContrast, &s.m_fHighlight, &s.m_fSaturation,
                          &s.m_fSharpness, &s.m_fRetinex})
        *value = WithinSlider(*value);
    for (double* gain : {&s.m_cfColorAdjust.R, &s.m_cfColorAdjust.G, &s.m_cfColorAdjust.B})
        *gain = WithinWheel(*gain);
    return s;
}

// Cuts to whole tenths before stepping, so a value between two tenths lands on one: 1.25 goes up
// to 1.3 and down to 1.1.
double EditPanelRules::StepValue(double value, bool up)
{
    const double t = std::trunc(value * 10.0);
    return (up ? t + 1.0 : t - 1.0) / 10.0;
}

// Cuts toward zero instead of rounding: 1.27 gives 1.2 and -1.27 gives -1.2.
double EditPanelRules::SentValue(double value)
{
    return std::trunc(value * 10.0) / 10.0;
}

// The limit that moved gives way and the other stays, so red ends above blue: red moved to 100
// with blue at 120 becomes 121.
void EditPanelRules::RedLimitMoved(int& red, int blue)
{
    if (red <= blue)
        red = blue + 1;
}

void EditPanelRules::BlueLimitMoved(int red, int& blue)
{
    if (red <= blue)
        blue = red - 1;
}

// Skips blanks, takes one optional sign and stops at the first character that is no digit: "-12px"
// gives -12, while "px" and null give 0.
int EditPanelRules::LeadingInteger(const char* text)
{
    if (text == nullptr)
        return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
    {
        value = value * 10 + (*text - '0');
        // A longer number saturates instead of wrapping.
        if (value > INT_MAX)
            value = INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

// Frames have y growing upward. A folded section gives up its box height from below and keeps its
// top edge, and `d`, the height removed so far, lifts the sections after it. With d = 80 and a box
// of 50, a folded section at y 200, height 120, goes to y 330, height 70: its top moves from 320
// to 400, by exactly d.
EditPanelRules::Layout EditPanelRules::LayoutPass(const LayoutInput& in)
{
    Layout out;
    out.sections = in.sections;
    double d = 0.0;
    const auto truncated = [](double value) { return std::trunc(value); };

    // Image mode: always shown.
    {
        const FRectF& r = in.sections[kImageMode];
        out.sectionShown[kImageMode] = true;
        out.boxShown[kImageMode] = in.open[kImageMode];
        if (in.open[kImageMode])
        {
            if (in.raw)
            {
                out.sections[kImageMode] = r;
                d = 0.0;
            }
            else
            {
                out.sections[kImageMode] = {r.x, r.y + kJTImageModeCut, r.width, r.height - kJTImageModeCut};
                d = kJTImageModeCut;
            }
        }
        else
        {
            const double b = in.imageModeBoxHeight;
            out.sections[kImageMode] = {r.x, r.y + b, r.width, r.height - b};
            // Only whole units are carried on: a box of 80.5 lifts the next section by 80.
            d = truncated(b);
        }
    }
    // Image compensation: always shown.
    {
        const FRectF& r = in.sections[kImageCompensation];
        out.sectionShown[kImageCompensation] = true;
        out.boxShown[kImageCompensation] = in.open[kImageCompensation];
        if (in.open[kImageCompensation])
        {
            const double e = in.raw ? 0.0 : kJTCompensationCut;
            out.sections[kImageCompensation] = {r.x, r.y + d + e, r.width, r.height - e};
            d += e;
        }
        else
        {
            const double b = in.compensationBoxHeight;
            out.sections[kImageCompensation] = {r.x, r.y + d + b, r.width, r.height - b};
            d = truncated(d + b);
        }
    }
    // The rest, in order; white balance, colour mode and noise reduction
    // belong to the raw layout alone.
    for (int s = kWhiteBalance; s < kSectionCount; ++s)
    {
        const FRectF& r = in.sections[s];
        const bool rawOnly = s == kWhiteBalance || s == kColorMode || s == kNoiseReduction;
        if (rawOnly && !in.raw)
        {
            // The frame stays as it came in, but its full height counts as removed, so the
            // sections after it close the gap.
            out.sectionShown[s] = false;
            out.boxShown[s] = in.open[s];
            d = truncated(d + r.height);
            continue;
        }
        out.sectionShown[s] = true;
        out.boxShown[s] = in.open[s];
        if (in.open[s])
        {
            out.sections[s] = {r.x, r.y + d, r.width, r.height};
        }
        else
        {
            const double b = in.boxHeights[s];
            out.sections[s] = {r.x, r.y + d + b, r.width, r.height - b};
            d = truncated(d + b);
        }
    }
    out.removed = static_cast<int>(d);
    return out;
}

FRectF EditPanelRules::WindowFrame(const FRectF& current, const FRectF& recorded, int removed)
{
    // Keeps the window's top edge in place: a current y of 100 and height of 700, with 800
    // recorded and 300 removed, give height 500 and y 300, the top still at 800.
    const double height = recorded.height - removed;
    return {current.x, current.y + current.height - height, recorded.width, height};
}
