// Colour and geometry value types shared by requests, settings and the pixel passes.
// All are plain aggregates, copied by value.
#pragma once

#include <climits>

struct FColorFloat
{
    double R = 0.0;
    double G = 0.0;
    double B = 0.0;

    FColorFloat& operator/=(double d)
    {
        R /= d;
        G /= d;
        B /= d;
        return *this;
    }

    FColorFloat operator/(double d) const
    {
        FColorFloat c = *this;
        c /= d;
        return c;
    }

    bool operator==(const FColorFloat&) const = default;
};

struct FColorInt
{
    int R = 0;
    int G = 0;
    int B = 0;

    // Integer division truncating toward zero that never traps: a zero
    // divisor yields 0 and INT_MIN / -1 saturates to INT_MAX.
    static constexpr int SafeDiv(int n, int d)
    {
        if (d == 0)
            return 0;
        if (n == INT_MIN && d == -1)
            return INT_MAX;
        return n / d;
    }

    FColorInt operator/(const FColorInt& d) const
    {
        return FColorInt{SafeDiv(R, d.R), SafeDiv(G, d.G), SafeDiv(B, d.B)};
    }

    FColorInt operator/(int d) const
    {
        return FColorInt{SafeDiv(R, d), SafeDiv(G, d), SafeDiv(B, d)};
    }

    bool operator==(const FColorInt&) const = default;
};

// A rectangle in pixels.
struct FRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const FRect&) const = default;
};

// A size: horizontal, vertical.
struct FSize
{
    int m_h = 0;
    int m_v = 0;

    bool operator==(const FSize&) const = default;
};

struct FPoint
{
    int m_x = 0;
    int m_y = 0;

    bool operator==(const FPoint&) const = default;
};

// Chromaticity coordinates x, y, z of the D65 white point.
inline constexpr FColorFloat cfWHITE_XYZ_D65{0.3127, 0.3290, 0.3583};
