// A one-line text that is cut with an ellipsis where its width is too
// small for it, instead of making its window wider; the label's text stays
// whole (text()).
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // As narrow as an ellipsis; as high as a line.
    QSize minimumSizeHint() const override;
    // The text as shown in the label's width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
