// Whole low-ISO developments of K7R fixtures through a manager, with stage 2
// run by a procedure of the test that records which noise steps filtered
// the image and what range the stage-2 result holds: the chroma blurs at
// strengths 50 and 150, the small 320 x 100 image (whose work pixmap is too
// small to be the FIR filter's scratch), and "FIR_" keys of 0, a
// negative number and NaN.
#include "IPManager2.h"

#include "FIPEngine2.h"
#include "FIPERequestStage2.h"
#include "FIPMImage.h"
#include "FIPManagerRequest.h"
#include "FStage2Process.h"
#include "K7RCalibration.h"
#include "K7RScene.h"
#include "Support/AsyncText.h"
#include "Support/DevelopHarness.h"
#include "Stage2Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
constexpr double kLowISOTimeout = 120.0;

// What the test's stage-2 procedure saw of the last run.
struct Stage2Record
{
    std::atomic<uint32_t> noiseSteps{0};
    std::atomic<uint32_t> stepsRun{0};
    std::atomic<int> lowest{0};
    std::atomic<int> highest{0};
    std::atomic<double> meanGreen{0.0};
};

// F-basic whose calibration also holds the keys that `add` writes.
K7RRecipe BasicWith(const std::string& name, std::function<void(CamdataBuilder&)> add)
{
    K7RRecipe r = K7RRecipe::ByName("F-basic");
    r.name = name;
    r.calibrationPayload = [add = std::move(add)](const K7RRecipe& recipe) {
        CamdataBuilder b = K7RCalibration::Minimal(recipe);
        add(b);
        return b.BuildFile(CamOrder::Little);
    };
    return r;
}

// F-basic with every float "FIR_" key of `value` and "FIR_Iterations".
K7RRecipe FIRKeys(const std::string& name, double value, int iterations)
{
    return BasicWith(name,
                     [value, iterations](CamdataBuilder& b) { K7RCalibration::AddFIRKeys(b, value, iterations); });
}

class IPManager2LowISONoise : public DevelopTest
{
protected:
    IPManager2LowISONoise()
    {
        // Stage 2 as the engine runs it, stopping before the end to look at
        // the result; the last step then sets the end state, after which the
        // request is not touched.
        Engine().SetProcedure(FIPERequest::kStage2, [record = m_pRecord](FIPERequest* base) {
            auto* r = static_cast<FIPERequestStage2*>(base);
            FStage2Process process(r);
            FStage2Process::Turn turn;
            if (!turn.Wait(r->m_Async.m_bCancel))
            {
                r->m_Async.m_eState.store(FAsync::kStateCancelled);
                return;
            }
            process.Run(FStage2Process::kEndStep);
            if (r->m_Async.m_eState.load() != FAsync::kStateWorking)
                return;
            record->noiseSteps.store(process.NoiseStepsApplied());
            record->stepsRun.store(process.StepsRun());
            const FPixmapTemplate<FPixelClass48SRGB>& image = *r->m_pStage1Image;
            int lowest = std::numeric_limits<int>::max();
            int highest = std::numeric_limits<int>::min();
            double green = 0.0;
            for (int y = 0; y < image.GetRows(); ++y)
            {
                const FPixelClass48SRGB* row = image.GetPixelRow(y);
                for (int x = 0; x < image.GetCols(); ++x)
                {
                    lowest = std::min({lowest, int(row[x].R), int(row[x].G), int(row[x].B)});
                    highest = std::max({highest, int(row[x].R), int(row[x].G), int(row[x].B)});
                    green += row[x].G;
                }
            }
            record->lowest.store(lowest);
            record->highest.store(highest);
            record->meanGreen.store(green / (double(image.GetRows()) * image.GetCols()));
            process.Run();
        });
    }

    FIPEngine2& Engine() { return *dynamic_cast<FIPEngine2*>(m_Manager.GetEngine()); }

    // Develops the recipe's file to the header size; the result's pixels.
    std::vector<uint8_t> Develop(const K7RRecipe& recipe)
    {
        m_pRecord->noiseSteps.store(UINT32_MAX);
        m_pRecord->stepsRun.store(0);
        const FUnicodeStr url = MakeK7R(recipe, recipe.name + ".k7r");
        FIPManagerRequest r;
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, url, int(recipe.headerSize.columns),
                    int(recipe.headerSize.rows));
        m_Manager.Request(&r);
        EXPECT_TRUE(RunToCompletion(m_Manager, r, kLowISOTimeout)) << recipe.name;
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << recipe.name << ": " << Text(r.m_Async);
        if (r.m_pResultImage == nullptr)
        {
            ADD_FAILURE() << recipe.name << ": no result";
            return {};
        }
        ExpectPlausible(recipe, *r.m_pResultImage->GetPixmapPtr());
        return ResultBytes(r);
    }

    // The stage-2 result within the FIR filter's range and of a middling
    // brightness; in the developed picture the grey patch is about neutral
    // and darker than the clipped one.
    void ExpectPlausible(const K7RRecipe& recipe, const FPixmap& image) const
    {
        // The low-ISO road, to its end.
        EXPECT_EQ(m_pRecord->stepsRun.load() & StepMask({6, 10, 11, 15, 16}), StepMask({10, 11, 15, 16})) << recipe.name;
        EXPECT_GE(m_pRecord->lowest.load(), -500) << recipe.name;
        EXPECT_LE(m_pRecord->highest.load(), 24000) << recipe.name;
        EXPECT_GT(m_pRecord->meanGreen.load(), 200.0) << recipe.name;
        EXPECT_LT(m_pRecord->meanGreen.load(), 16000.0) << recipe.name;

        ASSERT_EQ(image.GetCols(), int(recipe.headerSize.columns)) << recipe.name;
        ASSERT_EQ(image.GetRows(), int(recipe.headerSize.rows)) << recipe.name;
        const K7RScene scene(recipe);
        // The mean of the middle half of a patch, per channel.
        auto mean = [&](int index) {
            const K7RScene::Rect p = scene.Patch(index);
            const uint32_t w = (p.right - p.left) / 4, h = (p.bottom - p.top) / 4;
            double sum[3] = {};
            int n = 0;
            for (uint32_t y = p.top + h; y < p.bottom - h; ++y)
                for (uint32_t x = p.left + w; x < p.right - w; ++x)
                {
                    const auto* row = reinterpret_cast<const FPixelClass32ARGB*>(image.GetRow(int(y - recipe.shieldTop)));
                    const FPixelClass32ARGB& px = row[x - recipe.shieldLeft];
                    sum[0] += px.R;
                    sum[1] += px.G;
                    sum[2] += px.B;
                    ++n;
                }
            return std::array<double, 3>{sum[0] / n, sum[1] / n, sum[2] / n};
        };
        const auto grey = mean(K7RScene::kGreyPatch);
        const auto white = mean(K7RScene::kClippedPatch);
        EXPECT_NEAR(grey[0], grey[1], 12.0) << recipe.name;
        EXPECT_NEAR(grey[2], grey[1], 12.0) << recipe.name;
        EXPECT_GT(grey[1], 20.0) << recipe.name;
        EXPECT_GT(white[1], grey[1] + 20.0) << recipe.name;
    }

    std::shared_ptr<Stage2Record> m_pRecord = std::make_shared<Stage2Record>();
    IPManager2 m_Manager;
};
}  // namespace

TEST_F(IPManager2LowISONoise, ChromaBlurStrengthChoosesTheBlurSteps)
{
    const std::vector<uint8_t> strong = Develop(K7RRecipe::ByName("F-basic-nr"));
    EXPECT_EQ(m_pRecord->noiseSteps.load(), StepMask({8, 9, 11, 12}));

    const std::vector<uint8_t> weak =
        Develop(BasicWith("F-basic-cb50", [](CamdataBuilder& b) { K7RCalibration::AddChromaBlur(b, 50.0); }));
    EXPECT_EQ(m_pRecord->noiseSteps.load(), StepMask({8, 9, 11}));

    const std::vector<uint8_t> none = Develop(K7RRecipe::ByName("F-basic"));
    EXPECT_EQ(m_pRecord->noiseSteps.load(), StepMask({11}));
    // Each blur shows in the picture.
    EXPECT_NE(weak, none);
    EXPECT_NE(strong, weak);
}

TEST_F(IPManager2LowISONoise, SmallImageDevelopsThroughTheFIRStep)
{
    // 320 x 100: the work pixmap that step 11 lends the filter holds fewer
    // bytes than the filter's scratch needs (432 x 320), so the filter takes
    // its own.
    const K7RRecipe recipe = K7RRecipe::ByName("F-small");
    const uint32_t cols = recipe.headerSize.columns, rows = recipe.headerSize.rows;
    ASSERT_LT(uint64_t{FIPERequestStage2::WorkPixmapRows(cols, rows)} * 6 * cols, uint64_t{432} * std::max(cols, rows));
    Develop(recipe);
    EXPECT_EQ(m_pRecord->stepsRun.load() & StepMask({10, 11}), StepMask({10, 11}));
    EXPECT_EQ(m_pRecord->noiseSteps.load(), StepMask({11}));
}

TEST_F(IPManager2LowISONoise, FIRKeysOfZeroOrNaNDevelopWithTheDefaultsAndNegativeOnesDevelop)
{
    const std::vector<uint8_t> defaults = Develop(K7RRecipe::ByName("F-basic"));
    ASSERT_FALSE(defaults.empty());
    EXPECT_EQ(Develop(FIRKeys("F-fir-zero", 0.0, 0)), defaults);
    EXPECT_EQ(Develop(FIRKeys("F-fir-nan", std::numeric_limits<double>::quiet_NaN(), 0)), defaults);

    // Proportions and locality take their defaults; the offset, steepnesses
    // and exponent are used as given.
    const std::vector<uint8_t> negative = Develop(FIRKeys("F-fir-negative", -0.5, -3));
    EXPECT_EQ(m_pRecord->noiseSteps.load(), StepMask({11}));
    EXPECT_NE(negative, defaults);
}
}  // namespace lvtest
