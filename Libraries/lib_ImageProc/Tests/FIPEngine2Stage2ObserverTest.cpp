// The engine's stage-2 observer: after each stage-2 run of a development it
// sees the finished process, so that a benchmark can read the step times and
// the noise steps that filtered the image.
#include "FIPEngine2.h"

#include "FIPManagerRequest.h"
#include "FStage2Process.h"
#include "IPManager2.h"
#include "Support/AsyncText.h"
#include "Support/DevelopHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
constexpr double kObserverTimeout = 60.0;

// What the observer saw of one run.
struct Seen
{
    uint32_t stepsRun = 0;
    uint32_t noiseSteps = 0;
    std::array<double, FStage2Process::kStepCount> seconds{};
};

class Stage2Observer : public DevelopTest
{
protected:
    FIPEngine2& Engine() { return *dynamic_cast<FIPEngine2*>(m_Manager.GetEngine()); }

    void Observe()
    {
        Engine().SetStage2Observer([this](const FStage2Process& process) {
            m_Seen.push_back(Seen{process.StepsRun(), process.NoiseStepsApplied(), process.StepSeconds()});
        });
    }

    // Develops the whole 320 x 240 image of the fixture to the display.
    void Develop(const std::string& recipe)
    {
        FIPManagerRequest r;
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, MakeK7R(recipe));
        m_Manager.Request(&r);
        ASSERT_TRUE(RunToCompletion(m_Manager, r, kObserverTimeout));
        ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
    }

    IPManager2 m_Manager;
    // Written on the engine's worker, read after the request has ended.
    std::vector<Seen> m_Seen;
};

constexpr uint32_t Bits(std::initializer_list<uint32_t> steps)
{
    uint32_t bits = 0;
    for (const uint32_t step : steps)
        bits |= 1u << step;
    return bits;
}
}  // namespace

// The low-ISO road with the chroma blurs turned on runs the blurs and the
// FIR filter; the high-ISO road the multi-scale noise reduction alone. Each
// step that ran has its time.
TEST_F(Stage2Observer, SeesTheNoiseStepsOfEachRoadWithTheirTimes)
{
    struct Case
    {
        const char* recipe;
        uint32_t noiseSteps;
    };
    const Case cases[] = {
        {"F-basic-nr", Bits({8, 9, 11, 12})},
        {"F-hiso", Bits({6})},
    };
    Observe();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.recipe);
        m_Seen.clear();
        Develop(c.recipe);
        ASSERT_EQ(m_Seen.size(), 1u);
        const Seen& seen = m_Seen.front();
        EXPECT_EQ(seen.noiseSteps, c.noiseSteps);
        EXPECT_NE(seen.stepsRun & (1u << FStage2Process::kEndStep), 0u);
        for (uint32_t step = 0; step < FStage2Process::kStepCount; ++step)
            if ((c.noiseSteps & (1u << step)) != 0)
            {
                EXPECT_NE(seen.stepsRun & (1u << step), 0u) << step;
                EXPECT_GT(seen.seconds[step], 0.0) << step;
            }
    }
}

// Without the chroma blur keys the low-ISO road filters with the FIR step
// alone; an observer that was removed sees nothing.
TEST_F(Stage2Observer, FollowsTheCalibrationAndCanBeRemoved)
{
    Observe();
    Develop("F-basic");
    ASSERT_EQ(m_Seen.size(), 1u);
    EXPECT_EQ(m_Seen.front().noiseSteps, Bits({11}));

    Engine().SetStage2Observer(nullptr);
    m_Seen.clear();
    Develop("F-rot90");
    EXPECT_TRUE(m_Seen.empty());
}
}  // namespace lvtest
