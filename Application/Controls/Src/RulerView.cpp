/*
 * Draws a ruler whose marks follow the coordinates of a client widget in a chosen unit.
 * documentCoordinate() maps a ruler position to the client, valueAt() turns that into units, and
 * drawRect() takes the values at both ends to place the marks between them. Units stand in one
 * table shared by the rulers, but each ruler works on its own copy, so registering a name again
 * reaches it only through setMeasurementUnits().
 */
#include "RulerView.h"

#include <QFont>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <map>

namespace
{
// Built on first call, so a unit can be registered even while other static objects are still being
// set up.
std::map<std::string, RulerView::Unit>& Units()
{
    static std::map<std::string, RulerView::Unit> units{
        {"Points", RulerView::Unit{"Points", "pt", 1.0, {2.0, 5.0}, {0.5}}},
    };
    return units;
}

QString Number(double value)
{
    // Whole numbers without a fraction; others with up to two places.
    const double rounded = std::round(value);
    if (std::fabs(value - rounded) < 1e-6)
        return QString::number(static_cast<long long>(rounded));
    // Six significant digits hide the rounding noise of a product: 3 * 0.1 shows as 0.3.
    return QString::number(value, 'g', 6);
}
} // namespace

void RulerView::registerUnitWithName(const std::string& name, const std::string& abbreviation, double conversionFactor,
                                     std::vector<double> stepUpCycle, std::vector<double> stepDownCycle)
{
    // Written as a negation so that not a number is refused too. The factor is a divisor in
    // valueAt() and must not be zero.
    if (!(conversionFactor > 0.0) || !std::isfinite(conversionFactor))
        return;
    // Up factors must enlarge the step and down factors shrink it, or the loops in labelStep() and
    // markStep() would not approach their limits. Unfit factors are dropped and the unit is still
    // registered.
    std::erase_if(stepUpCycle, [](double f) { return !(f > 1.0) || !std::isfinite(f); });
    std::erase_if(stepDownCycle, [](double f) { return !(f > 0.0 && f < 1.0); });
    Units()[name] = Unit{name, abbreviation, conversionFactor, std::move(stepUpCycle), std::move(stepDownCycle)};
}

// The pointer stays valid while other units are added, because a std::map does not move its
// entries; registering the same name overwrites the entry in place.
const RulerView::Unit* RulerView::unitNamed(const std::string& name)
{
    const auto found = Units().find(name);
    return found == Units().end() ? nullptr : &found->second;
}

// "Points" is in the table from the start and no code here removes entries, so the lookup can be
// dereferenced.
RulerView::RulerView(Orientation orientation, QWidget* parent)
    : QWidget(parent), m_eOrientation(orientation), m_Unit(*unitNamed("Points"))
{
    if (orientation == Orientation::Horizontal)
        setFixedHeight(kThickness);
    else
        setFixedWidth(kThickness);
}

void RulerView::setClientView(QWidget* client)
{
    m_pClient = client;
    update();
}

void RulerView::setMeasurementUnits(const std::string& name)
{
    // An unknown name leaves the current unit in use.
    if (const Unit* unit = unitNamed(name))
        m_Unit = *unit;
    update();
}

void RulerView::setOriginOffset(double offset)
{
    m_dOriginOffset = offset;
    update();
}

double RulerView::documentCoordinate(double position) const
{
    if (m_eOrientation == Orientation::Horizontal)
    {
        return m_pClient != nullptr ? m_pClient->mapFromGlobal(mapToGlobal(QPointF(position, 0))).x() : position;
    }
    // The client's y counted upward from its bottom; a flipped ruler counts
    // downward, so its coordinate is the negated y.
    // The client is no ancestor of the ruler: both map through the screen.
    const double clientY =
        m_pClient != nullptr ? m_pClient->mapFromGlobal(mapToGlobal(QPointF(0, position))).y() : position;
    // With a client 500 high, a position that maps to its y 120 gives 380, or -380 on a flipped
    // ruler. Without a client the ruler measures itself.
    const double clientHeight = m_pClient != nullptr ? m_pClient->height() : height();
    const double up = clientHeight - clientY;
    return isFlipped() ? -up : up;
}

double RulerView::valueAt(double position) const
{
    // The factor is the number of coordinates in one unit: at factor 72 and offset 0, coordinate
    // 144 reads 2.
    return (documentCoordinate(position) - m_dOriginOffset) / m_Unit.conversionFactor;
}

// Multiplies by the cycle's factors in turn until labels are far enough apart. The factors 2 and 5
// give 1, 2, 10, 20, 100; if the minimum spacing were 50 at factor 1.0, the step would be 100. The
// count of 200 bounds the loop.
double RulerView::labelStep() const
{
    double step = 1.0;
    if (m_Unit.stepUpCycle.empty())
        return step;
    for (std::size_t i = 0; step * m_Unit.conversionFactor < kMinimumLabelSpacing && i < 200; ++i)
        step *= m_Unit.stepUpCycle[i % m_Unit.stepUpCycle.size()];
    return step;
}

// Goes down from the label step and keeps the last step whose marks are not too close. With the
// factor 0.5 a label step of 100 becomes 50, 25, 12.5 and so on.
double RulerView::markStep() const
{
    double step = labelStep();
    for (std::size_t i = 0; !m_Unit.stepDownCycle.empty() && i < 200; ++i)
    {
        const double next = step * m_Unit.stepDownCycle[i % m_Unit.stepDownCycle.size()];
        if (next * m_Unit.conversionFactor < kMinimumMarkSpacing)
            break;
        step = next;
    }
    return step;
}

void RulerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawRect(painter, event->rect());
}

void RulerView::drawRect(QPainter& painter, const QRect& dirty)
{
    const bool horizontal = m_eOrientation == Orientation::Horizontal;
    painter.fillRect(dirty, QColor(236, 236, 236));
    painter.setPen(QColor(150, 150, 150));
    if (horizontal)
        painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    else
        painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));

    const double length = horizontal ? width() : height();
    const double first = valueAt(0.0), last = valueAt(length);
    // On an upright vertical ruler values fall as positions grow, so the ends are sorted before
    // marks are counted.
    const double low = std::min(first, last), high = std::max(first, last);
    const double label = labelStep(), mark = markStep();
    // The ruler's pixels per unit, signed: positions grow as values do or not.
    const double perUnit = length > 0.0 ? (valueAt(length) - first) / length : 0.0;
    // Also covers a ruler of no length; the positions below are divided by this number.
    if (perUnit == 0.0 || !std::isfinite(perUnit))
        return;
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(QColor(70, 70, 70));
    // Rounded outward, so a mark just before the edge is included and its label can still reach
    // into view.
    const long firstMark = static_cast<long>(std::floor(low / mark));
    const long lastMark = static_cast<long>(std::ceil(high / mark));
    if (lastMark - firstMark > 100000)
        return;
    const double thickness = kThickness;
    for (long i = firstMark; i <= lastMark; ++i)
    {
        // Multiplied afresh for each mark, so rounding errors do not add up along the ruler.
        const double value = i * mark;
        // The inverse of valueAt(): with first = 100 and perUnit = -0.5, the value 90 lies at
        // position 20.
        const double position = (value - first) / perUnit;
        const double labelIndex = value / label;
        // The tolerance absorbs rounding in the division. With labels every 100 and marks every
        // 12.5, 100 gets a long tick and text, 50 a middle tick and 12.5 a short one.
        const bool labelled = std::fabs(labelIndex - std::round(labelIndex)) < 1e-6;
        const double halfIndex = value / (label / 2.0);
        const bool half = std::fabs(halfIndex - std::round(halfIndex)) < 1e-6;
        const double tick = labelled ? thickness * 0.6 : (half ? thickness * 0.35 : thickness * 0.2);
        if (horizontal)
        {
            painter.drawLine(QPointF(position + 0.5, thickness - tick), QPointF(position + 0.5, thickness));
            if (labelled)
                painter.drawText(QPointF(position + 3, 10), Number(value));
        }
        else
        {
            painter.drawLine(QPointF(thickness - tick, position + 0.5), QPointF(thickness, position + 0.5));
            if (labelled)
            {
                // The shift and the quarter turn apply to this one label, whose text then runs
                // down the ruler.
                painter.save();
                painter.translate(9, position + 3);
                painter.rotate(90);
                painter.drawText(QPointF(0, 0), Number(value));
                painter.restore();
            }
        }
    }
}
