/*
 * Packs values bit by bit into a byte vector; bits_ gives the next free position, and a new byte
 * is added when it reaches a multiple of 8.
 */
#include "Support/K7RBitWriter.h"

#include <stdexcept>

namespace lvtest {

void K7RBitWriter::Put(uint32_t value, unsigned count)
{
    if (count > 32)
        throw std::invalid_argument("K7RBitWriter::Put: more than 32 bits");
    for (unsigned i = count; i-- > 0;) {
        if (bits_ % 8 == 0)
            bytes_.push_back(0);
        // The first bit of a byte sets 0x80, the eighth 0x01.
        if ((value >> i) & 1u)
            bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
        ++bits_;
    }
}

}  // namespace lvtest
