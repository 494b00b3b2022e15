/*
 * Assigns prefix codes from code lengths with one running counter, after checking the lengths
 * against the limit. Lengths {2, 1, 2} give the codes 10, 0 and 11 in binary.
 */
#include "Support/K7RCanonicalCode.h"

#include <stdexcept>
#include <string>

namespace lvtest {

std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths, unsigned maxLength)
{
    for (uint8_t length : lengths)
        if (length > maxLength)
            throw std::invalid_argument("code length above " + std::to_string(maxLength));
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint64_t next = 0;
    for (unsigned length = 1; length <= maxLength; ++length) {
        for (size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != length)
                continue;
            // A code must fit its length; three codes of length 1 fail at the third, where next is
            // 2.
            if (next >= (uint64_t(1) << length))
                throw std::invalid_argument("code lengths overfill the code space");
            codes[s] = static_cast<uint32_t>(next++);
        }
        next <<= 1;
    }
    return codes;
}

}  // namespace lvtest
