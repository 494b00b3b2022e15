// The FireWire layer without a backend, and the pseudo space's dispatch.
#include <gtest/gtest.h>

#include <vector>

#include "FPlatformFireWire.h"

namespace
{

// A watch on units is accepted though no unit exists, while calls that name unit 1 are refused,
// and the refused CreateDevice leaves the device pointer null.
TEST(FPlatformFireWire, WithoutABackendTheBusHasNoUnit)
{
    FPlatformFireWire& bus = CurrentPlatformFireWire();
    bool reported = false;
    const std::uint32_t watch = bus.WatchUnits([&](std::uint32_t, const FPlatformFireWireProperties&) { reported = true; });
    EXPECT_NE(watch, 0u);
    EXPECT_FALSE(reported);
    // Here 0 means that no watch was made, in contrast to the non-zero number WatchUnits gave
    // above.
    EXPECT_EQ(bus.WatchInterest(1, [](std::uint32_t, std::uint32_t) {}), 0u);
    std::unique_ptr<FPlatformFireWireDevice> device;
    EXPECT_EQ(bus.CreateDevice(1, device), kFireWireResultGone);
    EXPECT_EQ(device, nullptr);
    // The callback holds a reference to the local reported, so the watch has to go before this
    // scope ends.
    bus.Unwatch(watch);
}

// A space that records its answers.
class RecordingSpace final : public FPlatformFireWirePseudoSpace
{
public:
    // The base is constructed before m_Bytes, so it gets only the array's address here; the zeroes
    // are written afterwards. The 0x1234 comes back as the write handler's refCon.
    RecordingSpace() : FPlatformFireWirePseudoSpace(16, 0x1234, m_Bytes) {}
    FPlatformFireWireAddress GetFWAddress() const override { return {}; }
    bool TurnOnNotification() override { return true; }
    void ClientCommandIsComplete(std::uint64_t command, std::uint32_t result) override
    {
        answers.emplace_back(command, result);
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> answers;

private:
    std::uint8_t m_Bytes[16] = {};
};

// The handlers capture nothing, so they record through this global, which outlives a test and is
// cleared before use.
std::vector<std::uint32_t> gCalls;

TEST(FPlatformFireWire, DispatchCallsTheHandlerOfTheKindOrAnswersWithAnError)
{
    RecordingSpace space;
    FPlatformFireWireDelivery write;
    write.kind = FPlatformFireWireDelivery::kWrite;
    write.command = 1;
    write.length = 2;
    write.packet = {7, 8};
    FPlatformFireWireDelivery read;
    read.kind = FPlatformFireWireDelivery::kRead;
    read.command = 2;
    read.offset = 3;
    FPlatformFireWireDelivery skipped;
    skipped.kind = FPlatformFireWireDelivery::kSkipped;
    skipped.command = 3;
    skipped.skipped = 5;

    for (FPlatformFireWireDelivery* d : {&write, &read, &skipped})
        space.Dispatch(*d);
    // With no handler set, Dispatch answers each command itself through ClientCommandIsComplete,
    // in the order of the deliveries.
    EXPECT_EQ(space.answers, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{
                                 {1, kFireWireResultFailed}, {2, kFireWireResultFailed}, {3, kFireWireResultFailed}}));

    gCalls.clear();
    space.answers.clear();
    space.SetWriteHandler([](FPlatformFireWirePseudoSpace*, std::uint64_t, std::uint32_t length, std::uint8_t* packet,
                             std::uint16_t, std::uint32_t, std::uint32_t, std::uintptr_t refCon) {
        gCalls.push_back(length * 100 + packet[1]);
        gCalls.push_back(static_cast<std::uint32_t>(refCon));
    });
    space.SetReadHandler([](FPlatformFireWirePseudoSpace*, std::uint64_t, std::uint32_t, std::uint32_t offset,
                            std::uint16_t, std::uint32_t, std::uint32_t, std::uintptr_t) { gCalls.push_back(offset); });
    space.SetSkippedPacketHandler(
        [](FPlatformFireWirePseudoSpace*, std::uint64_t, std::uint32_t count) { gCalls.push_back(count); });
    for (FPlatformFireWireDelivery* d : {&write, &read, &skipped})
        space.Dispatch(*d);
    // The write gives 2 * 100 + 8 = 208, which shows that both length and packet arrived, then its
    // refCon; the read gives its offset 3 and the skipped delivery its count 5.
    EXPECT_EQ(gCalls, (std::vector<std::uint32_t>{208, 0x1234, 3, 5}));
    EXPECT_TRUE(space.answers.empty());  // the handlers answer
}

} // namespace
