// Identification of the operating system for the camera link.
#pragma once

#include "TLTypes.h"

// Stores 1 and 0x10005 and returns 1.
s32 IdentifyOS(u32* generalOS, u32* specialOS);
s32 IsTrapAvailable();
