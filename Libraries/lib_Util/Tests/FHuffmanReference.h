// Straightforward models of the codec's documented behaviour, used to check
// the optimised code: the code-length construction by linear scans of the
// active list, and a decoder that pulls input one byte at a time only when
// it needs bits. Both are slow and meant for small inputs.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace huffman_reference
{

// Code lengths from statistics: join the two lightest nodes (ties to the one
// first in the list; a node leaves by the last one moving into its place),
// append the new node, repeat; a symbol's length is its depth.
inline std::vector<unsigned int> CodeLengths(const std::vector<std::uint32_t>& counts)
{
    std::vector<std::uint64_t> weight(counts.begin(), counts.end());
    std::vector<int> parent(counts.size(), -1);
    std::vector<size_t> list;
    for (size_t s = 0; s < counts.size(); ++s)
        if (counts[s] != 0)
            list.push_back(s);
    auto takeLeast = [&] {
        size_t best = 0;
        for (size_t i = 1; i < list.size(); ++i)
            if (weight[list[i]] < weight[list[best]])
                best = i;
        const size_t node = list[best];
        list[best] = list.back();
        list.pop_back();
        return node;
    };
    while (list.size() > 1)
    {
        const size_t a = takeLeast();
        const size_t b = takeLeast();
        weight.push_back(weight[a] + weight[b]);
        parent.push_back(-1);
        parent[a] = parent[b] = static_cast<int>(weight.size() - 1);
        list.push_back(weight.size() - 1);
    }
    std::vector<unsigned int> lengths(counts.size(), 0);
    for (size_t s = 0; s < counts.size(); ++s)
        for (int n = parent[s]; n >= 0; n = parent[n])
            ++lengths[s];
    return lengths;
}

// Decoder model for complete prefix codes with the codec's root width R and
// per-prefix sub-table widths.
class Decoder
{
public:
    Decoder(const std::vector<unsigned int>& lengths, const std::vector<std::uint32_t>& codes)
        : m_Lengths(lengths)
    {
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] != 0)
                m_Symbols[{lengths[s], codes[s]}] = s;
        unsigned int maxLength = 0;
        for (unsigned int l : lengths)
            maxLength = l > maxLength ? l : maxLength;
        m_R = maxLength / 2;
        m_Widths.assign(size_t(1) << m_R, 0);
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] > m_R)
            {
                const size_t prefix = codes[s] >> (lengths[s] - m_R);
                const unsigned int w = lengths[s] - m_R;
                m_Widths[prefix] = w > m_Widths[prefix] ? w : m_Widths[prefix];
            }
    }

    unsigned int SpareCount() const { return m_Count; }

    // Returns the symbols decoded; sets consumed.
    std::vector<unsigned int> Decode(const unsigned char* in, unsigned int inSize, unsigned int outCount,
                                     unsigned int& consumed)
    {
        std::vector<unsigned int> out;
        unsigned int pos = 0;
        const bool noInput = inSize == 0;
        auto pull = [&](unsigned int need) {
            while (m_Count < need && pos < inSize)
            {
                m_Bits = (m_Bits << 8) | in[pos++];
                m_Count += 8;
            }
            return m_Count >= need;
        };
        // The top `width` bits, zero-padded when fewer are held.
        auto peek = [&](unsigned int width) -> std::uint64_t {
            if (m_Count >= width)
                return (m_Bits >> (m_Count - width)) & ((std::uint64_t(1) << width) - 1);
            return (m_Bits << (width - m_Count)) & ((std::uint64_t(1) << width) - 1);
        };
        // The symbol whose code is a prefix of the `width` bits, with a
        // length from minLen to maxLen.
        auto match = [&](std::uint64_t bits, unsigned int width, unsigned int minLen, unsigned int maxLen) {
            for (unsigned int l = minLen; l <= maxLen; ++l)
            {
                const auto found = m_Symbols.find({l, std::uint32_t(bits >> (width - l))});
                if (found != m_Symbols.end())
                    return int(found->second);
            }
            return -1;
        };
        auto use = [&](unsigned int length) { m_Count = m_Count > length ? m_Count - length : 0; };

        while (out.size() < outCount)
        {
            if (noInput && m_Count == 0)
                break;
            const bool rootReal = pull(m_R);
            if (!rootReal && !noInput)
                break;
            const std::uint64_t root = peek(m_R);
            const int leaf = match(root, m_R, 1, m_R);
            if (leaf >= 0)
            {
                out.push_back(unsigned(leaf));
                use(m_Lengths[leaf]);
                continue;
            }
            if (!rootReal)
                break; // padded root read that does not end in a leaf
            const unsigned int w = m_Widths[root];
            if (w == 0)
                break;
            if (!pull(m_R + w) && !noInput)
                break;
            const int sym = match(peek(m_R + w), m_R + w, m_R + 1, m_R + w);
            if (sym < 0)
                break;
            out.push_back(unsigned(sym));
            use(m_Lengths[sym]);
        }
        while (!noInput && m_Count <= 24 && pos < inSize)
        {
            m_Bits = (m_Bits << 8) | in[pos++];
            m_Count += 8;
        }
        m_Bits &= m_Count >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << m_Count) - 1;
        consumed = pos;
        return out;
    }

    void Flush()
    {
        m_Count = 0;
        m_Bits = 0;
    }

private:
    std::vector<unsigned int> m_Lengths;
    std::map<std::pair<unsigned int, std::uint32_t>, size_t> m_Symbols; // (length, code) -> symbol
    std::vector<unsigned int> m_Widths;
    unsigned int m_R = 0;
    unsigned int m_Count = 0;
    std::uint64_t m_Bits = 0;
};

} // namespace huffman_reference
