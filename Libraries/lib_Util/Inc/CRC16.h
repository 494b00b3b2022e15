#pragma once

// The 16-bit CRC of the camera link's file protocol: polynomial 0x1021, most
// significant bit first, initial value 0, no final XOR. "123456789" gives
// 0x31C3; no bytes give 0. A CRC passed as `crc` continues it: the CRC of
// A followed by B is CRC16(B, |B|, CRC16(A, |A|)).
unsigned short CRC16(const unsigned char* data, unsigned int length, unsigned short crc = 0);
