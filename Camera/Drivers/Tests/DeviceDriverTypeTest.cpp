/*
 * Compares the USB and FireWire driver records with the texts and client functions they are
 * expected to hold, then calls one entry through each record. Comparing function addresses needs
 * no bus or camera, so a swapped entry shows here directly. The configuration query is the entry
 * that gets called, with a null handle, because the two clients answer it differently.
 */
#include "DeviceDriverType.h"

#include <gtest/gtest.h>

#include <cstring>

#include "BrenikConfigurationRecord.h"
#include "F1394CameraDriven.h"
#include "F1394ClientMacOSX.h"
#include "FUSBClientMacOSX.h"

namespace {

TEST(DeviceDriverType, RecordsCarryTheirTextsAndTheirClientsFunctions) {
  const DeviceDriverType& usb = DeviceDriverTypeFUSB;
  EXPECT_STREQ(usb.name, "FUSB");
  EXPECT_STREQ(usb.driverName, "FUSBDriver");
  EXPECT_EQ(usb.countDevices, CountDevicesFUSB);
  EXPECT_EQ(usb.getNameOfNthDevice, GetNameOfNthDeviceFUSB);
  EXPECT_EQ(usb.openDevice, OpenUSBDevice_OSX);
  EXPECT_EQ(usb.closeDevice, CloseUSBDevice_OSX);
  EXPECT_EQ(usb.readBytes, ReadBytesFUSB);
  EXPECT_EQ(usb.writeBytes, WriteBytesFUSB);
  // USB has no camera-driven read. The entry is null, so a caller must test it before calling
  // through it.
  EXPECT_EQ(usb.readBytesCameraDriven, nullptr);

  const DeviceDriverType& fireWire = DeviceDriverTypeF1394;
  EXPECT_STREQ(fireWire.name, "F1394");
  EXPECT_STREQ(fireWire.driverName, "F1394Driver");
  EXPECT_EQ(fireWire.countDevices, CountDevicesF1394);
  EXPECT_EQ(fireWire.getNameOfNthDevice, GetNameOfNthDeviceF1394);
  EXPECT_EQ(fireWire.openDevice, Open1394Device_OSX);
  EXPECT_EQ(fireWire.closeDevice, Close1394Device_OSX);
  EXPECT_EQ(fireWire.readBytes, ReadBytesF1394);
  EXPECT_EQ(fireWire.writeBytes, WriteBytesF1394);
  EXPECT_EQ(fireWire.readBytesCameraDriven, ReadBytesCameraDrivenF1394);
  EXPECT_EQ(fireWire.getConfigurationArea, GetBrenikConfigurationAreaF1394);

  // The USB query copies nothing; the FireWire one refuses a null handle.
  struct Case {
    const DeviceDriverType* type;
    s32 result;
  };
  for (const Case& c : {Case{&usb, 0}, Case{&fireWire, -1}}) {
    SCOPED_TRACE(c.type->name);
    BrenikConfigurationRecord record;
    // With every byte 0x5A, a write to initialized by either query would show as a value other
    // than 0x5A5A5A5A.
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(c.type->getConfigurationArea(nullptr, &record), c.result);
    EXPECT_EQ(record.initialized, 0x5A5A5A5Au);
  }
}

}  // namespace
