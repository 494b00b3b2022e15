#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FNotificationCenter.h"

namespace
{
struct Sender
{
    int tag;
};

TEST(FNotificationCenter, SenderFilterAndRegistrationOrder)
{
    FNotificationCenter center;
    Sender a{1}, b{2};
    std::vector<std::string> calls;
    int owner1 = 0, owner2 = 0;
    center.AddObserver(&owner1, "SelectThumbnail", [&](const FNotification& n) {
        calls.push_back("filtered:" + std::to_string(static_cast<const Sender*>(n.object.Sender())->tag) + ":" +
                        std::to_string(n.Integer("modeValue", -1)));
    }, &a);
    center.AddObserver(&owner2, "SelectThumbnail", [&](const FNotification& n) {
        calls.push_back("any:" + std::to_string(static_cast<const Sender*>(n.object.Sender())->tag));
    });
    center.AddObserver(&owner2, "", [&](const FNotification& n) { calls.push_back("every:" + n.name); });
    center.AddObserver(&owner2, "Other", [&](const FNotification&) { calls.push_back("other"); });

    center.Post("SelectThumbnail", &a, {{"modeValue", 1}});
    center.Post("SelectThumbnail", &b, {{"modeValue", 1}});
    center.Post("Unrelated");
    EXPECT_EQ(calls, (std::vector<std::string>{"filtered:1:1", "any:1", "every:SelectThumbnail", "any:2",
                                               "every:SelectThumbnail", "every:Unrelated"}));

    // Removal by name and sender leaves the owner's other registrations.
    calls.clear();
    center.RemoveObserver(&owner1, "SelectThumbnail", &b); // not registered on b: nothing
    center.RemoveObserver(&owner2, "SelectThumbnail");
    center.Post("SelectThumbnail", &a);
    EXPECT_EQ(calls, (std::vector<std::string>{"filtered:1:-1", "every:SelectThumbnail"}));
}

TEST(FNotificationCenter, RemovalTakesEffectDuringADelivery)
{
    FNotificationCenter center;
    int self = 0, other = 0, late = 0;
    int selfCalls = 0, otherCalls = 0, lateCalls = 0;
    // The first observer removes itself and the second; the second is then
    // skipped in the same post, and an observer added meanwhile waits for the
    // next post.
    center.AddObserver(&self, "N", [&](const FNotification&) {
        ++selfCalls;
        center.RemoveObserver(&self);
        center.RemoveObserver(&other);
        center.AddObserver(&late, "N", [&](const FNotification&) { ++lateCalls; });
    });
    center.AddObserver(&other, "N", [&](const FNotification&) { ++otherCalls; });
    center.Post("N");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(otherCalls, 0);
    EXPECT_EQ(lateCalls, 0);
    center.Post("N");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(lateCalls, 1);

    const auto id = center.AddObserver(&late, "N", [&](const FNotification&) { lateCalls += 10; });
    center.RemoveObserverById(id);
    center.Post("N");
    EXPECT_EQ(lateCalls, 2);
}

TEST(FNotificationCenter, ValueObjectsAndUserInfo)
{
    FNotificationCenter center;
    int owner = 0;
    std::vector<FNotification> seen;
    center.AddObserver(&owner, "", [&](const FNotification& n) { seen.push_back(n); });
    // A sender filter never matches a value object.
    int filterOwner = 0, filtered = 0;
    center.AddObserver(&filterOwner, "", [&](const FNotification&) { ++filtered; }, &owner);

    center.Post("ImagePropertyUpdatedNotification", std::u16string(u"/p/\U0001F600.k7r"));
    center.Post("FileCopiedFromDriveNotification", std::vector<std::u16string>{u"a.jpg", u"b.jpg"});
    center.Post("FolderRenamedNotification", nullptr,
                {{"OldPath", std::u16string(u"/a")}, {"NewPath", std::u16string(u"/b")}, {"flag", true},
                 {"ratio", 2.75}, {"list", std::vector<std::u16string>{u"x"}}});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(filtered, 0);
    ASSERT_NE(seen[0].object.Text(), nullptr);
    EXPECT_EQ(*seen[0].object.Text(), u"/p/\U0001F600.k7r");
    EXPECT_EQ(seen[0].object.Sender(), nullptr);
    ASSERT_NE(seen[1].object.Texts(), nullptr);
    EXPECT_EQ(seen[1].object.Texts()->size(), 2u);
    EXPECT_TRUE(seen[2].object.IsNone());
    EXPECT_EQ(seen[2].Text("OldPath"), u"/a");
    EXPECT_EQ(seen[2].Text("NewPath"), u"/b");
    EXPECT_TRUE(seen[2].Bool("flag"));
    EXPECT_EQ(seen[2].Integer("flag"), 1);
    EXPECT_EQ(seen[2].Integer("ratio"), 2);
    EXPECT_DOUBLE_EQ(seen[2].Double("ratio"), 2.75);
    EXPECT_EQ(seen[2].Texts("list"), std::vector<std::u16string>{u"x"});
    // Missing keys and keys of another kind give the fallback.
    EXPECT_EQ(seen[2].Integer("missing", 7), 7);
    EXPECT_EQ(seen[2].Integer("OldPath", 7), 7);
    EXPECT_EQ(seen[2].Text("ratio"), u"");
}

// Four threads post while the main thread adds and removes observers. Every
// observer checks that its owner is still registered: after RemoveObserver
// returns, the owner is marked dead and a call would be counted as late.
TEST(FNotificationCenterConcurrency, NoCallAfterRemoveObserverReturned)
{
    FNotificationCenter center;
    struct Owner
    {
        std::atomic<bool> dead{false};
        std::atomic<int> calls{0};
    };
    std::atomic<bool> stop{false};
    std::atomic<int> late{0};
    std::atomic<long> posts{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            while (!stop.load())
            {
                center.Post(t % 2 ? "A" : "B", nullptr, {{"thread", t}});
                ++posts;
            }
        });
    // The rounds start once the posters post: on a loaded machine the three
    // hundred rounds could otherwise end before a poster thread first runs.
    while (posts.load() == 0)
        std::this_thread::yield();
    for (int round = 0; round < 300; ++round)
    {
        auto owners = std::vector<std::unique_ptr<Owner>>();
        for (int i = 0; i < 4; ++i)
        {
            owners.push_back(std::make_unique<Owner>());
            Owner* owner = owners.back().get();
            center.AddObserver(owner, i % 2 ? "A" : "B", [owner, &late](const FNotification&) {
                if (owner->dead.load())
                    ++late;
                ++owner->calls;
                std::this_thread::yield();
                if (owner->dead.load())
                    ++late;
            });
        }
        std::this_thread::yield();
        for (auto& owner : owners)
        {
            center.RemoveObserver(owner.get());
            owner->dead = true;
        }
        // The owners are destroyed here; a late call would touch freed memory.
    }
    stop = true;
    for (auto& poster : posters)
        poster.join();
    EXPECT_EQ(late.load(), 0);
    EXPECT_GT(posts.load(), 0);
}

// RemoveObserver waits for a call running on another thread.
TEST(FNotificationCenterConcurrency, RemoveWaitsForARunningCall)
{
    FNotificationCenter center;
    int owner = 0;
    std::atomic<bool> entered{false}, release{false}, finished{false};
    center.AddObserver(&owner, "N", [&](const FNotification&) {
        entered = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
    });
    std::thread poster([&] { center.Post("N"); });
    while (!entered.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> removed{false};
    bool finishedWhenRemoved = false;
    std::thread remover([&] {
        center.RemoveObserver(&owner);
        finishedWhenRemoved = finished.load();
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(removed.load());
    release = true;
    remover.join();
    poster.join();
    EXPECT_TRUE(finishedWhenRemoved);
}
} // namespace
