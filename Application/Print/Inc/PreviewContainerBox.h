// The box around the print preview: a dark-grey fill over its bounds inset
// by 3 points on every side, under a plain box frame.
#pragma once

#include <QFrame>

class PreviewContainerBox : public QFrame
{
public:
    explicit PreviewContainerBox(QWidget* parent = nullptr);

    // The fill's colour.
    static QColor FillColour();

protected:
    void paintEvent(QPaintEvent* event) override;
};
