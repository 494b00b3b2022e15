// The camera's configuration area as the host keeps it.
//
// A camera describes itself in a small area of its register space: the
// signature "BKCF", a descriptor count and a table of four-quadlet protocol
// descriptors. The driver clients read the area when they open a device
// (ReadBrenikConfigurationArea); the camera linkage keeps one record in each
// camera control block and decides from it whether 32-bit values are
// byte-reversed, which piece sizes to use and whether a camera-driven read is
// possible.
#pragma once

#include "TLTypes.h"

// "BKCF" as a four-character constant, and the same four characters in the
// reverse order ("FCKB").
inline constexpr u32 kBrenikConfigurationSignature = 0x424B4346u;
inline constexpr u32 kBrenikConfigurationSignatureReversed = 0x46434B42u;

// The most descriptors a record holds; a larger count in the camera is cut.
inline constexpr u32 kMostProtocolDescriptors = 50;
// Piece sizes that no descriptor changed.
inline constexpr u32 kDefaultCameraPieceSize = 128;

// Descriptor types the host interprets (any other type is only stored).
inline constexpr u32 kProtocolTypeRegisterPage = 0x20000;     // parameter 2: high word of a page
inline constexpr u32 kProtocolTypeReadCRC = 0x40000;          // version above 0x10000: CRC on reads
inline constexpr u32 kProtocolTypeCameraDriven = 0x50000;     // parameter 2: page, 3: piece size
inline constexpr u32 kProtocolTypeReadPieceLimit = 0x60000;   // parameter 3
inline constexpr u32 kProtocolTypeWritePieceLimit = 0x70000;  // parameter 3

struct ProtocolDescriptor {
  u32 type;
  u32 version;
  u32 parameter2;
  u32 parameter3;
};

struct BrenikConfigurationRecord {
  u64 areaAddress;             // 0xFFFF:F0010000
  u64 signatureAddress;        // 0xFFFF:F0010000
  u64 descriptorCountAddress;  // 0xFFFF:F0010004
  u64 descriptorTableAddress;  // 0xFFFF:F0010010, 16 bytes per descriptor
  u32 signature;               // kBrenikConfigurationSignature once accepted
  u32 descriptorCount;         // at most kMostProtocolDescriptors
  ProtocolDescriptor descriptors[kMostProtocolDescriptors];
  u32 swapFlag;                // non-zero: 32-bit values moved as bytes are reversed
  u64 registerPageAddress;     // (parameter 2):00000000 of a register-page descriptor
  u64 registerPageAddress2;    // (parameter 2):08000000 of it
  u32 largestReadPiece;
  u32 largestWritePiece;
  u32 furtherSize;             // no descriptor sets it
  u32 cameraDrivenPieceSize;
  u32 reserved[2];
  u32 initialized;             // 1 once the record holds its defaults
  u32 areaRead;                // 1 once the signature quadlet was read
};

// All zero, then the four addresses, swap flag 1, the four sizes 128 and the
// initialised word 1.
void InitializeBrenikConfigurationRecord(BrenikConfigurationRecord* record);

// True when 32-bit values are to be byte-reversed: the record is initialised
// and its swap flag is set.
bool IsBrenikConfigurationReversing(const BrenikConfigurationRecord* record);

// The first of the record's descriptors (never more than
// kMostProtocolDescriptors, whatever the count says) with the given type, or
// null; null too for a record that is not initialised.
const ProtocolDescriptor* FindProtocolDescriptor(const BrenikConfigurationRecord* record, u32 type);

// Reads one quadlet of the camera as a host number; false when the transfer
// failed. `context` is the reader's own.
using ConfigurationQuadletReader = bool (*)(void* context, u64 address, u32* value);

// Fills the record from the camera's configuration area through `read`:
// defaults; the signature (area-read word set once it was read): "BKCF" keeps
// the swap flag, "FCKB" stores "BKCF" and inverts the flag, anything else
// ends the reading; the count (51 or more is taken as 50, 0 ends the
// reading); then each descriptor's four quadlets, applying the types above (a
// later descriptor of a type overrides an earlier one). A failed read ends the
// reading and leaves the record as far as it got. The count and the
// descriptors are taken as read, whatever the signature's order.
void ReadBrenikConfigurationArea(BrenikConfigurationRecord* record, ConfigurationQuadletReader read,
                                 void* context);
