// The camera's configuration area: defaults, look-ups and the reading that
// the driver clients run when they open a device.
#include "BrenikConfigurationRecord.h"

#include <cstring>

#include "CameraRegisterMap.h"

// Zeroing the whole record first leaves the signature, the descriptor count and the area-read mark
// at 0, so a record whose area was never read lists no descriptors but still has usable addresses
// and piece sizes.
void InitializeBrenikConfigurationRecord(BrenikConfigurationRecord* record) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof(*record));
  record->areaAddress = kCameraConfigurationAreaAddress;
  record->signatureAddress = kCameraConfigurationAreaAddress;
  record->descriptorCountAddress = kCameraDescriptorCountAddress;
  record->descriptorTableAddress = kCameraDescriptorTableAddress;
  record->swapFlag = 1;
  record->largestReadPiece = kDefaultCameraPieceSize;
  record->largestWritePiece = kDefaultCameraPieceSize;
  record->furtherSize = kDefaultCameraPieceSize;
  record->cameraDrivenPieceSize = kDefaultCameraPieceSize;
  record->initialized = 1;
}

bool IsBrenikConfigurationReversing(const BrenikConfigurationRecord* record) {
  return record != nullptr && record->initialized != 0 && record->swapFlag != 0;
}

// The first entry of the type wins, and the result points into the record, so it is valid only as
// long as the record is.
const ProtocolDescriptor* FindProtocolDescriptor(const BrenikConfigurationRecord* record, u32 type) {
  if (record == nullptr || record->initialized == 0) return nullptr;
  const u32 count =
      record->descriptorCount < kMostProtocolDescriptors ? record->descriptorCount : kMostProtocolDescriptors;
  for (u32 i = 0; i < count; ++i) {
    if (record->descriptors[i].type == type) return &record->descriptors[i];
  }
  return nullptr;
}

// Defaults go in first, so whichever read fails, the fields not yet reached keep them.
void ReadBrenikConfigurationArea(BrenikConfigurationRecord* record, ConfigurationQuadletReader read,
                                 void* context) {
  InitializeBrenikConfigurationRecord(record);
  if (record == nullptr || read == nullptr) return;
  if (!read(context, record->signatureAddress, &record->signature)) return;
  // Marks only that the signature quadlet could be read; it stays 1 even when the signature is
  // then not recognised.
  record->areaRead = 1;
  // A reversed signature flips the default swap flag from 1 to 0, and storing the plain form
  // leaves later code one value to compare.
  if (record->signature == kBrenikConfigurationSignatureReversed) {
    record->signature = kBrenikConfigurationSignature;
    record->swapFlag = record->swapFlag != 0 ? 0 : 1;
  } else if (record->signature != kBrenikConfigurationSignature) {
    return;
  }
  u32 count = 0;
  if (!read(context, record->descriptorCountAddress, &count)) return;
  if (count > kMostProtocolDescriptors) count = kMostProtocolDescriptors;
  // The count is stored before the entries, so after a failed entry read the remaining ones are
  // counted but all zero.
  record->descriptorCount = count;
  for (u32 i = 0; i < count; ++i) {
    // Filled locally so that a partly read descriptor never enters the record.
    ProtocolDescriptor d{};
    // Entries are four quadlets apart: entry 2 starts at 0xFFFF:F0010030.
    const u64 at = record->descriptorTableAddress + 16u * i;
    if (!read(context, at, &d.type) || !read(context, at + 4, &d.version) ||
        !read(context, at + 8, &d.parameter2) || !read(context, at + 12, &d.parameter3)) {
      return;
    }
    record->descriptors[i] = d;
    switch (d.type) {
      case kProtocolTypeRegisterPage:
        // The cast must precede the shift, as the parameter becomes the high word: 0x1234 gives
        // 0x1234:00000000 and, for the second address, 0x1234:08000000.
        record->registerPageAddress = static_cast<u64>(d.parameter2) << 32;
        record->registerPageAddress2 = record->registerPageAddress | 0x08000000u;
        break;
      case kProtocolTypeCameraDriven:
        // With repeated types the last entry sets the size, whereas FindProtocolDescriptor returns
        // the first.
        record->cameraDrivenPieceSize = d.parameter3;
        break;
      case kProtocolTypeReadPieceLimit:
        record->largestReadPiece = d.parameter3;
        break;
      case kProtocolTypeWritePieceLimit:
        record->largestWritePiece = d.parameter3;
        break;
      default:
        break;
    }
  }
}
