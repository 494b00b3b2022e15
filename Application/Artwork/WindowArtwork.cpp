// The pictures of the small windows: the program's icon and the two test
// patterns of the monitor verification panel.
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <array>
#include <cmath>
#include <numbers>

#include "Artwork.h"
#include "ArtworkKit.h"
#include "ProgramIcon.h"

using artwork::Grey;
using artwork::Rgb;

// The program's icon: six vanes turning round a light centre, like the
// blades of a lens opening, in a dark ring. Designed on a square of 64
// units and scaled to the picture, so that the icon of the windows and the
// desktop's icons of every size are one drawing.
void artwork::DrawProgramIcon(QPainter& painter, QSize size)
{
    painter.save();
    painter.scale(size.width() / 64.0, size.height() / 64.0);
    const QPointF centre(32, 32);
    QRadialGradient ring(centre, 31);
    ring.setColorAt(0.0, Rgb(0.16, 0.2, 0.28));
    ring.setColorAt(1.0, Rgb(0.05, 0.07, 0.11));
    painter.setPen(QPen(Grey(0.75), 1.5));
    painter.setBrush(ring);
    painter.drawEllipse(centre, 30, 30);

    const std::array<QColor, 2> vaneColours = {Rgb(0.2, 0.62, 0.86), Rgb(0.12, 0.45, 0.72)};
    for (int vane = 0; vane < 6; ++vane)
    {
        QPainterPath blade;
        blade.moveTo(0, -8);
        blade.cubicTo(10, -24, 22, -16, 25, -4);
        blade.lineTo(6, 2);
        blade.closeSubpath();
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(vane * 60.0);
        painter.setPen(QPen(Rgb(0.02, 0.05, 0.1, 0.6), 0.8));
        painter.setBrush(vaneColours[static_cast<std::size_t>(vane % 2)]);
        painter.drawPath(turn.map(blade));
    }
    QRadialGradient light(centre, 9);
    light.setColorAt(0.0, Rgb(1.0, 0.97, 0.85));
    light.setColorAt(1.0, Rgb(0.98, 0.78, 0.35));
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawEllipse(centre, 7, 7);
    painter.restore();
}

LV_ARTWORK_PICTURE(LumiVaneIcon, 64, 64)
{
    artwork::DrawProgramIcon(painter, size);
}

// Shadow detail: ten squares a little above black, from 4 to 48 of 255,
// on black.
LV_ARTWORK_PICTURE(MonitorPatternShadows, 500, 60)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(0, 0, size.width(), size.height()), QColor(0, 0, 0));
    constexpr std::array<int, 10> kLevels = {4, 8, 12, 16, 20, 24, 28, 32, 40, 48};
    constexpr int kSide = 36;
    const int gap = (size.width() - static_cast<int>(kLevels.size()) * kSide) / (static_cast<int>(kLevels.size()) + 1);
    for (std::size_t i = 0; i < kLevels.size(); ++i)
    {
        const int x = gap + static_cast<int>(i) * (kSide + gap);
        painter.fillRect(QRect(x, (size.height() - kSide) / 2, kSide, kSide), QColor(kLevels[i], kLevels[i], kLevels[i]));
    }
}

// Grey balance: sixteen even steps from black to white, framed in black so
// that the step as light as the panel still shows as a step.
LV_ARTWORK_PICTURE(MonitorPatternGreys, 500, 60)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(0, 0, size.width(), size.height()), QColor(0, 0, 0));
    constexpr int kSteps = 16;
    const QRect inside(1, 1, size.width() - 2, size.height() - 2);
    for (int step = 0; step < kSteps; ++step)
    {
        const int level = step * 255 / (kSteps - 1);
        const int x0 = inside.x() + step * inside.width() / kSteps;
        const int x1 = inside.x() + (step + 1) * inside.width() / kSteps;
        painter.fillRect(QRect(x0, inside.y(), x1 - x0, inside.height()), QColor(level, level, level));
    }
}
