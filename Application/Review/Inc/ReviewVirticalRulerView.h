// The review window's vertical ruler: flipped, so that its scale runs
// downward from the top like image rows, and drawn only as far down as the
// scroll area's content reaches.
#pragma once

#include "RulerView.h"

class QAbstractScrollArea;

class ReviewVirticalRulerView : public RulerView
{
public:
    explicit ReviewVirticalRulerView(QWidget* parent = nullptr) : RulerView(Orientation::Vertical, parent) {}

    bool isFlipped() const override { return true; }
    // The scroll area whose content view bounds the drawing.
    void setScrollArea(QAbstractScrollArea* area) { m_pScrollArea = area; }

    void drawRect(QPainter& painter, const QRect& dirty) override;

private:
    QAbstractScrollArea* m_pScrollArea = nullptr;
};
