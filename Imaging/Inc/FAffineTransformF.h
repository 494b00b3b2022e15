// An affine transform of the y-up plane: x' = a·x + c·y + tx,
// y' = b·x + d·y + ty. A plain value type.
#pragma once

#include <cmath>

struct FAffineTransformF
{
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    // A rotation by `degrees` counter-clockwise about the origin; whole
    // quarter turns are exact.
    static FAffineTransformF Rotation(double degrees)
    {
        double cosine = 0.0;
        double sine = 0.0;
        const double turns = degrees / 90.0;
        if (turns == std::floor(turns))
        {
            static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
            static constexpr double kSin[4] = {0.0, 1.0, 0.0, -1.0};
            const int quarter = static_cast<int>(std::fmod(std::fmod(turns, 4.0) + 4.0, 4.0));
            cosine = kCos[quarter];
            sine = kSin[quarter];
        }
        else
        {
            const double radians = degrees * 3.14159265358979323846 / 180.0;
            cosine = std::cos(radians);
            sine = std::sin(radians);
        }
        return FAffineTransformF{cosine, sine, -sine, cosine, 0.0, 0.0};
    }

    // This transform followed by a translation by (x, y).
    FAffineTransformF ThenTranslated(double x, double y) const
    {
        return FAffineTransformF{a, b, c, d, tx + x, ty + y};
    }

    double MapX(double x, double y) const { return a * x + c * y + tx; }
    double MapY(double x, double y) const { return b * x + d * y + ty; }

    bool operator==(const FAffineTransformF&) const = default;
};
