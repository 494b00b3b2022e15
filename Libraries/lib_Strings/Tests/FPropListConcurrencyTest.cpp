// Trees are used by one thread at a time, but different threads may make and
// delete their own trees at once: the live-node count must stay exact.
#include "FPropList.h"
#include "FPropListTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace proptest;

TEST(FPropListConcurrency, NodeCountStaysExactWithTreesOnSeveralThreads)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    const long before = FPropList::GetNumAllocedPropLists();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int round = 0; round < kRounds; ++round) {
                FPropList* root = Node(nullptr, "R", {{"k", "v"}});
                for (int i = 0; i < 10; ++i)
                    Node(Node(root, "C"), "D");
                FPropList* copy = root->CreateClone();
                root->AddChildPropList(copy);
                root->RemoveAllNamedDescendants("D");
                FPropList::DeleteFPropList(copy);
                FPropList::DeleteFPropList(root);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before);
}
