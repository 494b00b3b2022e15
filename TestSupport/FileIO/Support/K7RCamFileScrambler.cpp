/*
 * XORs data with a key sequence; state_ moves on with each byte, so consecutive Apply calls
 * continue one sequence.
 */
#include "Support/K7RCamFileScrambler.h"

namespace lvtest {

uint8_t K7RCamFileScrambler::NextKeyByte()
{
    state_ = static_cast<uint32_t>(state_ * kMultiplier + kAddend) % kModulus;
    // The state is below the modulus, so the quotient stays below 256.
    return static_cast<uint8_t>((static_cast<uint64_t>(state_) << 8) / kModulus);
}

void K7RCamFileScrambler::Apply(uint8_t* data, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        data[i] ^= NextKeyByte();
}

std::vector<uint8_t> K7RCamFileScrambler::Scramble(std::vector<uint8_t> data, uint32_t seed)
{
    K7RCamFileScrambler s(seed);
    s.Apply(data.data(), data.size());
    return data;
}

}  // namespace lvtest
