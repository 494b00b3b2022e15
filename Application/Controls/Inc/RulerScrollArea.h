// A scroll area that carries rulers in its margins: a horizontal ruler above
// the viewport and a vertical one to its left, both following the scroll.
// The rulers show only while rulersVisible is set.
#pragma once

#include <QScrollArea>

class RulerView;

class RulerScrollArea : public QScrollArea
{
public:
    explicit RulerScrollArea(QWidget* parent = nullptr);

    // Makes a horizontal ruler (on) or removes it (off).
    void setHasHorizontalRuler(bool has);
    // Installs `ruler` (owned from now on) as the vertical ruler.
    void setVerticalRulerView(RulerView* ruler);
    RulerView* horizontalRulerView() const { return m_pHorizontal; }
    RulerView* verticalRulerView() const { return m_pVertical; }
    void setRulersVisible(bool visible);
    bool rulersVisible() const { return m_bRulersVisible; }
    // Redraws both rulers (after the unit or the origin changed).
    void updateRulers();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void priLayoutRulers();

    RulerView* m_pHorizontal = nullptr;
    RulerView* m_pVertical = nullptr;
    bool m_bRulersVisible = false;
};
