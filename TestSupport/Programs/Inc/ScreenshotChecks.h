// Test helper: checks of the pixels of a program's screenshot.
#pragma once

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

namespace lvtest
{
inline ::testing::AssertionResult IsGrey(const QImage& image, int x, int y, int grey, int tolerance = 2)
{
    const QColor c = image.pixelColor(x, y);
    if (std::abs(c.red() - grey) <= tolerance && std::abs(c.green() - grey) <= tolerance &&
        std::abs(c.blue() - grey) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << c.red() << "," << c.green() << ","
                                         << c.blue() << ", not grey " << grey;
}

// Most of a pane's column is its background: rows of names (how many depends on the folders listed
// above the current one) cover only some of it.
inline ::testing::AssertionResult MostlyGrey(const QImage& image, int x, int y0, int y1, int grey)
{
    int matching = 0;
    for (int y = y0; y < y1; ++y)
        if (IsGrey(image, x, y, grey))
            ++matching;
    if (matching * 2 > y1 - y0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << matching << " of " << (y1 - y0) << " points of column " << x
                                         << " are grey " << grey;
}

// More than half of the points of the rectangle at (x0, y0) to (x1, y1),
// ends excluded, are at least `light` in every channel.
inline ::testing::AssertionResult MostlyLight(const QImage& image, int x0, int y0, int x1, int y1, int light)
{
    int matching = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const QColor c = image.pixelColor(x, y);
            matching += c.red() >= light && c.green() >= light && c.blue() >= light;
        }
    const int all = (x1 - x0) * (y1 - y0);
    if (matching * 2 > all)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << matching << " of " << all << " points are at least " << light;
}
}
