// Scenes for the noise-removal tests: a reference image in camera space
// (smooth gradients, a vertical colour edge, seeded noise) and the working
// image that a colour transform makes of it, which amplifies the noise.
#pragma once

#include <algorithm>
#include <random>

#include "RemoveNoiseFIR.h"
#include "TestImages.h"

namespace lvtest
{
inline void MakeNoiseScene(Image48S& reference, Image48S& working, unsigned seed, double noise = 60.0)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise);
    const int cols = reference.Cols();
    for (int y = 0; y < reference.Rows(); ++y)
        for (int x = 0; x < cols; ++x)
        {
            const double base = 3000.0 + 40.0 * x + 25.0 * y;
            const double edge = x > cols / 2 ? 6000.0 : 0.0;
            const double r = base + edge + n(rng);
            const double g = base + 500.0 + n(rng);
            const double b = base - 800.0 + 0.5 * edge + n(rng);
            const auto store = [](double v) { return static_cast<int>(std::clamp(v, -1000.0, 30000.0)); };
            reference.At(x, y) = Px(store(r), store(g), store(b));
            working.At(x, y) = Px(store(1.5 * r - 0.3 * g - 0.2 * b), store(-0.2 * r + 1.4 * g - 0.2 * b),
                                  store(-0.1 * r - 0.4 * g + 1.5 * b));
        }
}

// The parameters of one filter call.
struct FIRCall
{
    float p1 = 0.1f;
    float p2 = 0.15f;
    float p3 = 0.2f;
    float locality = 1.0f;
    float offset = 0.55f;
    float steepnessRef = 5.0f;
    float steepnessMean = 7.0f;
    float exponent = 0.7f;
    unsigned int iterations = 1;
    float g1 = 1.0f;
    float g2 = 1.0f;
    unsigned int bands = 8;

    void Run(Image48S& working, Image48S& reference, void* scratch = nullptr, unsigned int scratchBytes = 0) const
    {
        FPixelProc2::FNoiseFIRRun run;
        run.m_uiBands = bands;
        FPixelProc2::RemoveNoiseFIREdgeC1(working.Pixmap(), reference.Pixmap(), p1, p2, p3, locality, offset,
                                          steepnessRef, steepnessMean, exponent, iterations, g1, g2, scratch,
                                          scratchBytes, run);
    }
};
} // namespace lvtest
