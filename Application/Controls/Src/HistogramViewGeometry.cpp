/*
 * Turns histogram counts into points for a view with y up and a margin of 1 on each side.
 * CapCounts comes first: its result, cut by CapMax, is the maximum that HeightPoint scales by.
 * LuminanceArea gives a closed shape to fill, ColourOutline a line to stroke.
 */
#include "HistogramViewGeometry.h"

#include <algorithm>
#include <cmath>

double HistogramViewGeometry::LevelX(double level, double width)
{
    // In a width of 102, level 0 falls on 1 and kLevels on 101, the two margins.
    return 1.0 + level * (width - 2.0) / kLevels;
}

double HistogramViewGeometry::CapCounts(Counts& red, Counts& green, Counts& blue, Counts& bright)
{
    double sum = 0.0;
    for (const float v : red)
        sum += v;
    // Ten times the mean red count, applied to all four channels, keeps single peaks from
    // flattening the rest: with a mean of 50, a count of 800 becomes 500.
    const double cap = 10.0 * sum / kLevels;
    const auto lower = [cap](Counts& counts) {
        for (float& v : counts)
            if (v > cap)
                v = static_cast<float>(cap);
    };
    lower(red);
    lower(green);
    lower(blue);
    lower(bright);
    return cap;
}

int HistogramViewGeometry::CapMax(double cap)
{
    // A cap below 1 becomes 0, which HeightPoint treats as an empty histogram.
    return static_cast<int>(std::trunc(cap));
}

double HistogramViewGeometry::HeightPoint(double value, int max, double height)
{
    if (max == 0)
        return 1.0;
    const double r = value / max;
    const double span = height - 2.0;
    // Ratios above 0.05 are lifted, less and less towards the top. With height 502, a ratio of 0.5
    // gives 250 + 1 + 50 = 301, while a ratio of 1 gives a plain 501.
    if (value != 0.0 && (1.0 - r) * 100.0 < 95.0)
        return span * r + 1.0 + span / 500.0 * (1.0 - r) * 100.0;
    return span * r + 1.0;
}

std::vector<FPointF> HistogramViewGeometry::LuminanceArea(const Counts& bright, int max, FSizeF bounds)
{
    std::vector<FPointF> points;
    points.reserve(kLevels + 2);
    points.push_back({1.0, HeightPoint(bright[0], max, bounds.height)});
    for (int i = 1; i < kLevels; ++i)
        points.push_back({LevelX(i, bounds.width), std::max(1.0, HeightPoint(bright[i], max, bounds.height))});
    // Two points along the base line close the curve into an area.
    points.push_back({bounds.width - 1.0, 1.0});
    points.push_back({1.0, 1.0});
    return points;
}

std::vector<FPointF> HistogramViewGeometry::ColourOutline(const Counts& values, int max, FSizeF bounds)
{
    std::vector<FPointF> points;
    points.reserve(2 * kLevels);
    points.push_back({1.0, HeightPoint(values[0], max, bounds.height)});
    for (int i = 1; i < kLevels; ++i)
    {
        const double x = LevelX(i, bounds.width);
        const double h = HeightPoint(values[i], max, bounds.height);
        if (h >= 1.0)
        {
            // A second point 3 lower adds a short downward stroke at each level, so even a flat
            // curve shows as a band.
            points.push_back({x, h});
            points.push_back({x, h - 3.0});
        }
        else
        {
            points.push_back({x, 1.0});
        }
    }
    return points;
}

double HistogramViewGeometry::LimitX(int limit, double width)
{
    return LevelX(limit, width);
}
