// A colour as filters take it: red, green, blue and alpha as floats in the
// encoded values of sRGB (1, 1, 1 is white; components may lie outside
// 0 .. 1). A plain value type.
#pragma once

class FFilterColor
{
public:
    FFilterColor() = default;
    FFilterColor(float red, float green, float blue, float alpha = 1.0f)
        : m_fRed(red), m_fGreen(green), m_fBlue(blue), m_fAlpha(alpha)
    {
    }
    static FFilterColor White() { return FFilterColor(1.0f, 1.0f, 1.0f); }

    float Red() const { return m_fRed; }
    float Green() const { return m_fGreen; }
    float Blue() const { return m_fBlue; }
    float Alpha() const { return m_fAlpha; }
    // Whether red, green and blue are the same (a colour without a cast).
    bool IsGray() const { return m_fRed == m_fGreen && m_fGreen == m_fBlue; }

    bool operator==(const FFilterColor&) const = default;

private:
    float m_fRed = 0.0f;
    float m_fGreen = 0.0f;
    float m_fBlue = 0.0f;
    float m_fAlpha = 1.0f;
};
