// Identification of the operating system.
#include "TLOSType.h"

s32 IdentifyOS(u32* generalOS, u32* specialOS) {
  if (generalOS != nullptr) *generalOS = 1;
  if (specialOS != nullptr) *specialOS = 0x10005;
  return 1;
}

s32 IsTrapAvailable() { return 0; }
