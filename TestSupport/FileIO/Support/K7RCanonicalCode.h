// Canonical prefix codes for the fixture encoders (M4 tables and the code
// tables of the variable-length row formats): codes are handed out by
// increasing length, and within one length in symbol order, each the next
// value of a counter that doubles when the length grows.
#pragma once

#include <cstdint>
#include <vector>

namespace lvtest {

// Right-aligned codes for `lengths` (0 = no code, the code is then 0).
// Throws std::invalid_argument when a length exceeds `maxLength` or the
// lengths overfill the code space.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths, unsigned maxLength);

}  // namespace lvtest
