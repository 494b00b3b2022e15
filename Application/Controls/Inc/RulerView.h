// A ruler beside a scroll area's document: hash marks and numbers in a
// measurement unit, from an origin offset, following the scroll.
//
// Units are registered by name with an abbreviation, a conversion factor
// (points per unit) and the step cycles: the labelled marks start one unit
// apart and are spread by the step-up cycle's factors in turn (10, or 10
// then 5, ...) until they are far enough apart to carry a number; the
// step-down cycle's factors (0.5, ...) subdivide them while the marks stay
// readable. A horizontal ruler counts along the document's x; a vertical
// one along its y, upward, or downward from the top when it is flipped.
// The origin offset is the document coordinate (in the ruler's direction)
// of the unit's 0.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class RulerView : public QWidget
{
public:
    enum class Orientation
    {
        Horizontal,
        Vertical,
    };

    struct Unit
    {
        std::string name;
        std::string abbreviation;
        double conversionFactor = 1.0;
        std::vector<double> stepUpCycle;
        std::vector<double> stepDownCycle;
    };

    // Registers or replaces the unit `name` for every ruler; a factor that
    // is not above 0 or step factors not above 1 (up) or below 1 (down) and
    // above 0 are left out.
    static void registerUnitWithName(const std::string& name, const std::string& abbreviation, double conversionFactor,
                                     std::vector<double> stepUpCycle, std::vector<double> stepDownCycle);
    static const Unit* unitNamed(const std::string& name);

    static constexpr int kThickness = 22;
    // Labelled marks closer than this get the next step up.
    static constexpr double kMinimumLabelSpacing = 48.0;
    // Subdivisions closer than this are not drawn.
    static constexpr double kMinimumMarkSpacing = 4.0;

    RulerView(Orientation orientation, QWidget* parent = nullptr);

    Orientation orientation() const { return m_eOrientation; }
    virtual bool isFlipped() const { return false; }

    // The view whose coordinates the ruler measures.
    void setClientView(QWidget* client);
    QWidget* clientView() const { return m_pClient; }
    // Sets the unit by name; an unknown name keeps the current one
    // ("Points" at first: factor 1, steps up 2 and 5, down 0.5).
    void setMeasurementUnits(const std::string& name);
    const Unit& measurementUnit() const { return m_Unit; }
    void setOriginOffset(double offset);
    double originOffset() const { return m_dOriginOffset; }

    // The value the ruler shows at `position` along it (its own pixels).
    double valueAt(double position) const;
    // The labelled step and the subdivision step now, in units.
    double labelStep() const;
    double markStep() const;

    // Draws the ruler's marks and numbers inside `dirty`.
    virtual void drawRect(QPainter& painter, const QRect& dirty);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The document coordinate at `position` along the ruler.
    double documentCoordinate(double position) const;

    Orientation m_eOrientation;
    QWidget* m_pClient = nullptr;
    Unit m_Unit;
    double m_dOriginOffset = 0.0;
};
