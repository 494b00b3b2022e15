// The numbers by which the device notifier recognises the cameras: the USB
// vendor, product and device release numbers, and the unit specifier
// identifiers and unit software versions of their FireWire units.
//
// PLACEHOLDERS. The numbers the cameras really carry are not known here, so
// these are made up; set the real ones when building, as CMake cache
// variables (defaults in brackets):
//   LV_USB_VERDO_VENDOR_ID                  [0x7FF1]
//   LV_USB_VERDO_PRODUCT_ID                 [0x0A10]
//   LV_USB_VERDO_DEVICE_ID                  [0x0200]    the release number, binary-coded decimal
//   LV_FIREWIRE_VERDO_UNIT_SPEC_ID          [0x00F1F0]
//   LV_FIREWIRE_VERDO_UNIT_SPEC_ID_ALT      [0x00F1F1]
//   LV_FIREWIRE_VERDO_UNIT_SW_VERSION_FIRST [0x010000]  the last accepted version is this + 2
// The build passes them to every user of the Drivers library.
#pragma once

#include "TLTypes.h"

#if !defined(LV_USB_VERDO_VENDOR_ID) || !defined(LV_USB_VERDO_PRODUCT_ID) || !defined(LV_USB_VERDO_DEVICE_ID) || \
    !defined(LV_FIREWIRE_VERDO_UNIT_SPEC_ID) || !defined(LV_FIREWIRE_VERDO_UNIT_SPEC_ID_ALT) ||               \
    !defined(LV_FIREWIRE_VERDO_UNIT_SW_VERSION_FIRST)
#error "the camera matching numbers come from the build (CMake cache variables LV_USB_VERDO_* and LV_FIREWIRE_VERDO_*)"
#endif

inline constexpr u16 kUSBVerdoVendorID = LV_USB_VERDO_VENDOR_ID;
inline constexpr u16 kUSBVerdoProductID = LV_USB_VERDO_PRODUCT_ID;
inline constexpr u16 kUSBVerdoDeviceID = LV_USB_VERDO_DEVICE_ID;
inline constexpr u32 kFireWireVerdoUnitSpecID = LV_FIREWIRE_VERDO_UNIT_SPEC_ID;
inline constexpr u32 kFireWireVerdoUnitSpecIDAlt = LV_FIREWIRE_VERDO_UNIT_SPEC_ID_ALT;
inline constexpr u32 kFireWireVerdoUnitSWVersionFirst = LV_FIREWIRE_VERDO_UNIT_SW_VERSION_FIRST;
inline constexpr u32 kFireWireVerdoUnitSWVersionLast = kFireWireVerdoUnitSWVersionFirst + 2;

static_assert(LV_USB_VERDO_VENDOR_ID >= 0 && LV_USB_VERDO_VENDOR_ID <= 0xFFFF, "a USB vendor number has 16 bits");
static_assert(LV_USB_VERDO_PRODUCT_ID >= 0 && LV_USB_VERDO_PRODUCT_ID <= 0xFFFF, "a USB product number has 16 bits");
static_assert(LV_USB_VERDO_DEVICE_ID >= 0 && LV_USB_VERDO_DEVICE_ID <= 0xFFFF, "a USB release number has 16 bits");
static_assert(LV_FIREWIRE_VERDO_UNIT_SPEC_ID >= 0 && LV_FIREWIRE_VERDO_UNIT_SPEC_ID <= 0xFFFFFF &&
                  LV_FIREWIRE_VERDO_UNIT_SPEC_ID_ALT >= 0 && LV_FIREWIRE_VERDO_UNIT_SPEC_ID_ALT <= 0xFFFFFF,
              "a unit specifier identifier has 24 bits");
static_assert(LV_FIREWIRE_VERDO_UNIT_SW_VERSION_FIRST >= 0 && LV_FIREWIRE_VERDO_UNIT_SW_VERSION_FIRST <= 0xFFFFFF - 2,
              "a unit software version has 24 bits");
