// The data of an FBrenikTag: its entries in insertion order and the header
// last read or written.
#pragma once

#include <cstdint>
#include <vector>

#include "BrenikSignature.h"

class FBrenikTagImpl
{
public:
    // One entry. Integers and doubles are held in the entry; strings and
    // arrays in the entry's own copy.
    struct STag
    {
        BrenikSignature signature = 0;
        std::uint32_t offset = 0; // where the data lay in the last buffer written
        std::uint32_t length = 0; // data length in bytes
        int intValue = 0;
        double doubleValue = 0.0;
        std::vector<char> text;   // the string, its zero and zero padding
        std::vector<int> ints;
        std::vector<double> doubles;
    };

    static constexpr int kHeaderWords = 16;

    FBrenikTagImpl();

    STag* Find(BrenikSignature signature);
    const STag* Find(BrenikSignature signature) const;
    void Clear();

    std::vector<STag> m_Entries;
    std::uint32_t m_Header[kHeaderWords];
};
