// The local-tone gain and the automatic adjustment from several threads at
// once, and a cancel flag set by another thread while the gain is built
// (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "CalculateAutoAdjustSettings.h"
#include "GlobalLUTs.h"
#include "RetinexLogGain.h"
#include "Support/RunTogether.h"
#include "Support/TestImages.h"

namespace
{
using namespace FPixelProc2;
using lvtest::Image48S;
using lvtest::RunTogether;
using Mono = lvtest::ImageMono;
using lvtest::MonoSamples;

// Large enough for the passes to run on bands.
constexpr int kCols = 400;
constexpr int kRows = 200;

// Each thread writes only to the elements of its own index, so no lock is needed. Afterwards the
// same calls run one at a time and must give exactly equal numbers.
TEST(LocalToneConcurrency, CallsAtOnceGiveTheirOwnResults)
{
    std::vector<Image48S> images;
    for (int i = 0; i < 3; ++i)
    {
        images.emplace_back(kCols, kRows);
        // Each image gets its own range and seed, so results swapped between threads would show
        // up.
        lvtest::FillRandom(images.back(), 0, 9000 + 3000 * i, static_cast<unsigned>(20 + i));
    }
    // The results are allocated in full before the threads start, since a vector growing during
    // the run would move elements in use.
    std::vector<Mono> together(3, Mono(kCols, kRows));
    std::vector<double> suggestion(3);
    std::vector<double> exposure(3);
    RunTogether(3, [&](int i) {
        suggestion[i] = GenerateRetinexLogGain(images[i].Pixmap(), together[i].Pixmap(), 0.01, 5.6, 100, nullptr);
        double contrast, shadow, highlight, saturation;
        FColorFloat colour;
        // The two lookup tables come from shared getters and are requested by all threads at once.
        // Of the results only the exposure is kept for the comparison.
        CalculateAutoAdjustSettings(images[i].Pixmap(), *GetCubeRootLUT(), *GetCubeExpLUT(), suggestion[i],
                                    exposure[i], contrast, shadow, highlight, saturation, colour);
    });
    for (int i = 0; i < 3; ++i)
    {
        Mono alone(kCols, kRows);
        EXPECT_EQ(GenerateRetinexLogGain(images[i].Pixmap(), alone.Pixmap(), 0.01, 5.6, 100, nullptr), suggestion[i]);
        EXPECT_EQ(MonoSamples(alone), MonoSamples(together[i])) << i;
        double e, contrast, shadow, highlight, saturation;
        FColorFloat colour;
        CalculateAutoAdjustSettings(images[i].Pixmap(), *GetCubeRootLUT(), *GetCubeExpLUT(), suggestion[i], e,
                                    contrast, shadow, highlight, saturation, colour);
        EXPECT_EQ(e, exposure[i]) << i;
    }
}

TEST(LocalToneConcurrency, CancelFromAnotherThreadEndsTheCall)
{
    Image48S image(kCols * 2, kRows * 2);
    lvtest::FillRandom(image, 0, 20000, 7);
    Mono gain(kCols * 2, kRows * 2);
    // Atomic, because one thread sets it while the other may be reading it.
    std::atomic<bool> cancel{false};
    // -1.0 matches neither accepted outcome, so a result that was not assigned fails the check.
    double result = -1.0;
    RunTogether(2, [&](int i) {
        if (i == 0)
            result = GenerateRetinexLogGain(image.Pixmap(), gain.Pixmap(), 0.01, 8.0, 100, &cancel);
        else
            cancel = true;
    });
    // Cancelled at some row (0.0), or finished before the flag was seen.
    Mono reference(kCols * 2, kRows * 2);
    const double full = GenerateRetinexLogGain(image.Pixmap(), reference.Pixmap(), 0.01, 8.0, 100, nullptr);
    EXPECT_TRUE(result == 0.0 || result == full) << result;
    // The flag is still set here, so this call has no race and must return 0.0.
    EXPECT_EQ(GenerateRetinexLogGain(image.Pixmap(), gain.Pixmap(), 0.01, 8.0, 100, &cancel), 0.0);
}
} // namespace
