// Developing on several threads: two managers that develop the same file
// with the same settings share one computation of each stage.
#include "IPManager2.h"

#include "FIPManagerRequest.h"
#include "Support/DevelopHarness.h"

#include <gtest/gtest.h>


namespace lvtest
{
namespace
{
constexpr double kDevelopConcurrencyTimeout = 60.0;

class IPManager2DevelopConcurrency : public DevelopTest
{
};

}  // namespace

TEST_F(IPManager2DevelopConcurrency, TwoManagersShareTheWorkOfEachStage)
{
    // A new file name each round gives its cache labels a name of their own, so the two managers
    // meet on uncached work three times over.
    for (const char* name : {"a.k7r", "b.k7r", "c.k7r"})
    {
        const FUnicodeStr url = MakeK7R(K7RRecipe::ByName("F-basic"), name);
        FIPManagerRequest requests[2];
        bool ended[2] = {false, false};
        for (FIPManagerRequest& r : requests)
            MakeRequest(r, FIPManagerRequest::kRequestDevelop, url);
        DevelopOnTwoThreads<IPManager2>(requests, ended, kDevelopConcurrencyTimeout);
        for (int i = 0; i < 2; ++i)
        {
            // Both requests must have ended in success before their result bytes are compared
            // below.
            ASSERT_TRUE(ended[i]) << name;
            ASSERT_EQ(requests[i].m_Async.m_eState.load(), FAsync::kStateDone)
                << name << ": " << requests[i].m_Async.m_sErrorStr.GetASCIIString();
        }
        EXPECT_EQ(ResultBytes(requests[0]), ResultBytes(requests[1])) << name;
        // Stage 2 consumes the stage-1 block, so no label of it remains. For the later stages a
        // single label per file shows that both requests, having equal settings, ended on one
        // cached result.
        EXPECT_EQ(Labels("-Stage1Out", name).size(), 0u) << name;
        EXPECT_EQ(Labels("-Stage2Out-", name).size(), 1u) << name;
        EXPECT_EQ(Labels("-Stage3-", name).size(), 1u) << name;
        EXPECT_EQ(Labels("-Stage4-", name).size(), 1u) << name;
    }
}

}  // namespace lvtest
