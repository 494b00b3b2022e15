// High-ISO developments on several threads: two managers develop two ISO 800
// files at once, each through the noise reduction of step 6, into the same
// pictures as one at a time.
#include "IPManager2.h"

#include "FIPEngine2.h"
#include "FIPManagerRequest.h"
#include "FStage2Process.h"
#include "Support/AsyncText.h"
#include "Support/DevelopHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace lvtest
{
namespace
{
constexpr double kDenoiseConcurrencyTimeout = 120.0;

// Counts the stage-2 runs of the manager's engine in which step 6 reduced
// the noise.
void CountDenoising(IPManager2& manager, std::atomic<int>& denoised)
{
    auto* engine = dynamic_cast<FIPEngine2*>(manager.GetEngine());
    ASSERT_NE(engine, nullptr);
    engine->SetStage2Observer([&denoised](const FStage2Process& process) {
        if ((process.NoiseStepsApplied() & (1u << 6)) != 0)
            denoised.fetch_add(1);
    });
}

// Two ISO 800 files that differ in their noise and light.
K7RRecipe Recipe(int i)
{
    K7RRecipe r = K7RRecipe::ByName("F-hiso");
    if (i == 1)
    {
        r.name = "F-hiso-second";
        r.seed += 17;
        r.whiteBalance = "Tungsten";
        r.SetProperty("WB_DESC", "Tungsten");
    }
    return r;
}

class IPManager2DenoiseConcurrency : public DevelopTest
{
protected:
    void Request(FIPManagerRequest& r, const FUnicodeStr& url)
    {
        MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
        r.m_fExposure = -3.0;
        r.m_fChromaNoise = 0.8;  // reduction by 4
    }
};
}  // namespace

TEST_F(IPManager2DenoiseConcurrency, TwoManagersDenoiseTwoFilesAtOnceAsOneAtATime)
{
    // One at a time, each file under a name of its own so that the later
    // developments find nothing cached.
    std::vector<uint8_t> alone[2];
    {
        std::atomic<int> denoised{0};
        IPManager2 manager;
        CountDenoising(manager, denoised);
        for (int i = 0; i < 2; ++i)
        {
            FIPManagerRequest r;
            Request(r, MakeK7R(Recipe(i), "alone-" + std::to_string(i) + ".k7r"));
            manager.Request(&r);
            ASSERT_TRUE(RunToCompletion(manager, r, kDenoiseConcurrencyTimeout)) << i;
            ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << i << ": " << Text(r.m_Async);
            alone[i] = ResultBytes(r);
            ASSERT_FALSE(alone[i].empty()) << i;
        }
        EXPECT_EQ(denoised.load(), 2);
    }
    EXPECT_NE(alone[0], alone[1]);

    // Both at once, on two threads with a manager each.
    FUnicodeStr urls[2];
    for (int i = 0; i < 2; ++i)
        urls[i] = MakeK7R(Recipe(i), "together-" + std::to_string(i) + ".k7r");
    FIPManagerRequest requests[2];
    bool ended[2] = {false, false};
    std::atomic<int> denoised{0};
    for (int i = 0; i < 2; ++i)
        Request(requests[i], urls[i]);
    DevelopOnTwoThreads<IPManager2>(requests, ended, kDenoiseConcurrencyTimeout,
                                    [&denoised](int, IPManager2& manager) { CountDenoising(manager, denoised); });
    EXPECT_EQ(denoised.load(), 2);
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(ended[i]) << i;
        ASSERT_EQ(requests[i].m_Async.m_eState.load(), FAsync::kStateDone) << i << ": " << Text(requests[i].m_Async);
        EXPECT_EQ(ResultBytes(requests[i]), alone[i]) << i;
    }
}
}  // namespace lvtest
