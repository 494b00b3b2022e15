/*
 * Checks how a configuration record gets its defaults and is then filled from a camera's
 * configuration area. The area is faked as a map from addresses to quadlets, which the code under
 * test reads through a callback. Most cases set quadlets, run the reading and compare the record's
 * fields; some also compare the number of reads, which shows where the reading stopped. No test
 * shares state with another, so their order does not matter.
 */
#include "BrenikConfigurationRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "CameraRegisterMap.h"

namespace {

// A configuration area as quadlets by address, with addresses whose reads fail.
struct FakeArea {
  std::map<u64, u32> quadlets;
  std::set<u64> failing;
  u32 reads = 0;

  // Static, so that it can be passed as a plain function with the area as its context. A failing
  // read is counted but leaves `value` alone; an address never set reads as 0.
  static bool Read(void* context, u64 address, u32* value) {
    auto* area = static_cast<FakeArea*>(context);
    ++area->reads;
    if (area->failing.count(address) != 0) return false;
    const auto found = area->quadlets.find(address);
    *value = found != area->quadlets.end() ? found->second : 0;
    return true;
  }

  // `count` is stored apart from the table's size, so a test can make them disagree. Each
  // descriptor takes four quadlets, so the one at index 1 starts 16 bytes into the table. Quadlets
  // from an earlier call stay.
  void SetDescriptors(u32 count, const std::vector<ProtocolDescriptor>& table) {
    quadlets[kCameraDescriptorCountAddress] = count;
    for (size_t i = 0; i < table.size(); ++i) {
      const u64 at = kCameraDescriptorTableAddress + 16 * i;
      quadlets[at] = table[i].type;
      quadlets[at + 4] = table[i].version;
      quadlets[at + 8] = table[i].parameter2;
      quadlets[at + 12] = table[i].parameter3;
    }
  }
};

BrenikConfigurationRecord Read(FakeArea& area) {
  BrenikConfigurationRecord record;
  ReadBrenikConfigurationArea(&record, FakeArea::Read, &area);
  return record;
}

TEST(BrenikConfigurationRecord, DefaultsHoldTheAddressesAndPieceSizes) {
  BrenikConfigurationRecord record;
  // Filled with a pattern so that a field the defaults miss shows up instead of passing as a lucky
  // zero.
  std::memset(&record, 0xA5, sizeof record);
  InitializeBrenikConfigurationRecord(&record);
  EXPECT_EQ(record.areaAddress, 0xFFFFF0010000u);
  EXPECT_EQ(record.signatureAddress, 0xFFFFF0010000u);
  EXPECT_EQ(record.descriptorCountAddress, 0xFFFFF0010004u);
  EXPECT_EQ(record.descriptorTableAddress, 0xFFFFF0010010u);
  EXPECT_EQ(record.signature, 0u);
  EXPECT_EQ(record.descriptorCount, 0u);
  EXPECT_EQ(record.swapFlag, 1u);
  EXPECT_EQ(record.largestReadPiece, 128u);
  EXPECT_EQ(record.largestWritePiece, 128u);
  EXPECT_EQ(record.furtherSize, 128u);
  EXPECT_EQ(record.cameraDrivenPieceSize, 128u);
  EXPECT_EQ(record.initialized, 1u);
  EXPECT_EQ(record.areaRead, 0u);
  EXPECT_EQ(record.descriptors[49].type, 0u);
  EXPECT_TRUE(IsBrenikConfigurationReversing(&record));
  record.swapFlag = 0;
  EXPECT_FALSE(IsBrenikConfigurationReversing(&record));
}

TEST(BrenikConfigurationRecord, SignatureDecidesTheSwapFlag) {
  struct Case {
    u32 signature;
    u32 swapFlag;
    u32 storedSignature;
    u32 descriptorCount;  // descriptors are read only after a known signature
  };
  // A byte-reversed signature clears the swap flag and is stored in its normal form. An unknown
  // one is stored as read, leaves the flag at 1 and stops before the descriptors, though the area
  // still counts as read.
  const Case cases[] = {
      {kBrenikConfigurationSignature, 1, kBrenikConfigurationSignature, 1},
      {kBrenikConfigurationSignatureReversed, 0, kBrenikConfigurationSignature, 1},
      {0x12345678u, 1, 0x12345678u, 0},
  };
  for (const Case& c : cases) {
    FakeArea area;
    area.quadlets[kCameraConfigurationAreaAddress] = c.signature;
    // The table is the same in each case, so a count of 0 can come only from the signature.
    area.SetDescriptors(1, {{kProtocolTypeReadPieceLimit, 1, 0, 512}});
    const BrenikConfigurationRecord record = Read(area);
    EXPECT_EQ(record.areaRead, 1u) << std::hex << c.signature;
    EXPECT_EQ(record.swapFlag, c.swapFlag) << std::hex << c.signature;
    EXPECT_EQ(record.signature, c.storedSignature) << std::hex << c.signature;
    EXPECT_EQ(record.descriptorCount, c.descriptorCount) << std::hex << c.signature;
  }
}

TEST(BrenikConfigurationRecord, FailedSignatureReadLeavesTheDefaults) {
  FakeArea area;
  area.failing.insert(kCameraConfigurationAreaAddress);
  const BrenikConfigurationRecord record = Read(area);
  EXPECT_EQ(record.areaRead, 0u);
  EXPECT_EQ(record.initialized, 1u);
  // One read: nothing more is tried after the signature fails.
  EXPECT_EQ(area.reads, 1u);
}

TEST(BrenikConfigurationRecord, DescriptorTypesSetTheirFieldsAndLaterOnesWin) {
  FakeArea area;
  area.quadlets[kCameraConfigurationAreaAddress] = kBrenikConfigurationSignature;
  area.SetDescriptors(6, {{kProtocolTypeRegisterPage, 1, 0x1234, 0},
                          {kProtocolTypeCameraDriven, 1, 0x1FFF, 2048},
                          {kProtocolTypeReadPieceLimit, 1, 0, 256},
                          {kProtocolTypeWritePieceLimit, 1, 0, 64},
                          {kProtocolTypeReadPieceLimit, 1, 0, 1024},
                          {0x90000, 7, 8, 9}});
  const BrenikConfigurationRecord record = Read(area);
  EXPECT_EQ(record.descriptorCount, 6u);
  // Parameter 2 supplies the upper 16 bits of the 48-bit address: 0x1234 shifted left by 32. The
  // second address lies 0x8000000 above the first.
  EXPECT_EQ(record.registerPageAddress, 0x123400000000u);
  EXPECT_EQ(record.registerPageAddress2, 0x123408000000u);
  EXPECT_EQ(record.cameraDrivenPieceSize, 2048u);
  EXPECT_EQ(record.largestReadPiece, 1024u);
  EXPECT_EQ(record.largestWritePiece, 64u);
  EXPECT_EQ(record.furtherSize, 128u);
  EXPECT_EQ(record.descriptors[5].type, 0x90000u);
  EXPECT_EQ(record.descriptors[5].parameter3, 9u);
  ASSERT_NE(FindProtocolDescriptor(&record, kProtocolTypeCameraDriven), nullptr);
  EXPECT_EQ(FindProtocolDescriptor(&record, kProtocolTypeCameraDriven)->parameter2, 0x1FFFu);
  EXPECT_EQ(FindProtocolDescriptor(&record, kProtocolTypeReadCRC), nullptr);
}

TEST(BrenikConfigurationRecord, CountIsCutAtFiftyAndZeroEndsTheReading) {
  FakeArea area;
  area.quadlets[kCameraConfigurationAreaAddress] = kBrenikConfigurationSignature;
  std::vector<ProtocolDescriptor> table(60, ProtocolDescriptor{0x10000, 1, 2, 3});
  table[55].type = kProtocolTypeCameraDriven;  // beyond the 50 read
  area.SetDescriptors(60, table);
  BrenikConfigurationRecord record = Read(area);
  EXPECT_EQ(record.descriptorCount, 50u);
  // The signature, the count and four quadlets for each of 50 descriptors: 202 reads.
  EXPECT_EQ(area.reads, 2u + 50u * 4u);
  EXPECT_EQ(FindProtocolDescriptor(&record, kProtocolTypeCameraDriven), nullptr);

  // A record with a larger count (from elsewhere) is never looked at beyond 50.
  record.descriptorCount = 0xFFFFFFFFu;
  EXPECT_EQ(FindProtocolDescriptor(&record, 0x77777), nullptr);

  area.SetDescriptors(0, {});
  area.reads = 0;
  record = Read(area);
  EXPECT_EQ(record.descriptorCount, 0u);
  // The 60 descriptors are still in the area, so two reads show that a count of 0 keeps the table
  // from being read.
  EXPECT_EQ(area.reads, 2u);
}

TEST(BrenikConfigurationRecord, FailedReadKeepsTheDescriptorsBeforeIt) {
  FakeArea area;
  area.quadlets[kCameraConfigurationAreaAddress] = kBrenikConfigurationSignature;
  std::vector<ProtocolDescriptor> table(20, ProtocolDescriptor{0x10000, 1, 2, 3});
  table[10] = {kProtocolTypeReadPieceLimit, 1, 0, 4096};
  area.SetDescriptors(20, table);
  area.failing.insert(kCameraDescriptorTableAddress + 16 * 10 + 8);  // parameter 2 of descriptor 10
  const BrenikConfigurationRecord record = Read(area);
  EXPECT_EQ(record.descriptors[9].type, 0x10000u);
  // Only one of its four quadlets fails, yet the whole entry stays empty and its limit of 4096 is
  // not applied.
  EXPECT_EQ(record.descriptors[10].type, 0u);
  EXPECT_EQ(record.largestReadPiece, 128u);
}

}  // namespace
