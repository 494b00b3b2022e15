/*
 * Checks the FireWire and USB driver-type records while neither has a device. One table drives
 * both through the same calls: nothing is counted, named or opened, and transfers return -1. The
 * records differ in their texts, the camera-driven read and the result of the configuration query.
 */
#include "DeviceDriverType.h"

#include <gtest/gtest.h>

#include <cstring>

#include "BrenikConfigurationRecord.h"

namespace {

TEST(DeviceDriverType, RecordsCarryTheirTextsAndListNoDevice) {
  struct Case {
    DeviceDriverType* type;
    const char* name;
    const char* driverName;
    s32 configurationResult;
    bool hasCameraDriven;
  };
  const Case cases[] = {
      {&DeviceDriverTypeF1394, "F1394", "F1394Driver", -1, true},
      {&DeviceDriverTypeFUSB, "FUSB", "FUSBDriver", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceDriverType& t = *c.type;
    EXPECT_STREQ(t.name, c.name);
    EXPECT_STREQ(t.driverName, c.driverName);
    char name[kDeviceNameBytes] = "unchanged";
    EXPECT_EQ(t.countDevices(), 0u);
    EXPECT_EQ(t.getNameOfNthDevice(0, name), 0);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(t.openDevice("1"), nullptr);
    EXPECT_EQ(t.closeDevice(nullptr), 0);
    u8 bytes[4] = {};
    EXPECT_EQ(t.readBytes(nullptr, 0, bytes, 4, 0), -1);
    EXPECT_EQ(t.writeBytes(nullptr, 0, bytes, 4, 0), -1);
    EXPECT_EQ(t.readBytesCameraDriven != nullptr, c.hasCameraDriven);
    BrenikConfigurationRecord record;
    // The fill makes a copied field visible: USB returns 0 and FireWire -1, but in both cases the
    // field must still hold four 0x5A bytes.
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(t.getConfigurationArea(nullptr, &record), c.configurationResult);
    EXPECT_EQ(record.initialized, 0x5A5A5A5Au);  // nothing copied
  }
}

}  // namespace
