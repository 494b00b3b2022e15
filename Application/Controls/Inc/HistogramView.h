// The histogram of the adjustment panel (nib "EditPanel"): the luminance
// histogram as a grey area, the red, green and blue histograms as
// translucent bands, and the shadow and highlight limits of the panel's two
// counters as translucent blue and red bands at the ends. It keeps its own
// copy of the counts and limits and redraws at once when one is set. Main
// thread only.
#pragma once

#include <QRect>
#include <QWidget>

#include <cstdint>

#include "ColorTypes.h"
#include "HistogramViewGeometry.h"

class QPainter;

class HistogramView : public QWidget
{
public:
    using Counts = HistogramViewGeometry::Counts;

    // The nib's frame; the limits start at 250 (highlight) and 10 (shadow).
    HistogramView(QWidget* parent, const QRect& frame);

    // 256 red, green and blue counts per level and 256 luminance counts, as
    // a raw image's histogram carries them. Null tables change nothing.
    void setColors(const FColorInt* colors, const std::int32_t* luma);
    // Four separate tables of 256 counts (JPEG and TIFF images).
    void setHistogram(const int* red, const int* HistG, const int* HistB, const int* HistLumi);
    // No picture: every count 0, drawn at once as an empty histogram.
    void clear();
    void setRedLimit(int limit);
    void setBlueLimit(int limit);

    // The height at which a count is drawn in this view.
    double heightPoint(float value, int max) const;

    // Draws the whole view, whatever part is dirty. Each drawing lowers the
    // view's own counts to its cap.
    void drawRect(QPainter& painter, const QRectF& dirty);

    const Counts& redCounts() const { return red; }
    const Counts& greenCounts() const { return green; }
    const Counts& blueCounts() const { return blue; }
    const Counts& brightCounts() const { return Bright; }
    int getRedLimit() const { return redLimit; }
    int getBlueLimit() const { return blueLimit; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Counts red{};
    Counts blue{};
    Counts green{};
    Counts Bright{};
    int redLimit = 250;
    int blueLimit = 10;
};
