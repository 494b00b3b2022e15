#include "BrkbHuffmanRowCode.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t kCodeField = 0x07FFFFFF;

inline uint64_t LoadBigEndian64(const unsigned char* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

inline uint32_t Entry(uint32_t symbol, uint32_t length)
{
    return length | symbol << 8;
}
} // namespace

BrkbHuffmanRowCode::BrkbHuffmanRowCode(const uint32_t* table, unsigned count)
{
    unsigned longest = 0;
    for (unsigned s = 0; s < count; ++s)
        longest = std::max(longest, table[s] >> 27);
    if (longest == 0)
        return;
    const unsigned k = kLookupBits;
    // A bad entry advances by one bit so that decoding can go on to the row's end.
    m_Lookup.assign(size_t(1) << k, kNoCode | Entry(0, 1));

    for (unsigned s = 0; s < count; ++s)
    {
        const uint32_t length = table[s] >> 27;
        const uint64_t code = table[s] & kCodeField;
        if (length == 0)
            continue;
        if (length > k)
        {
            m_Long.push_back({static_cast<uint32_t>(code << (32 - length)), length, static_cast<uint16_t>(s)});
            continue;
        }
        const size_t first = code << (k - length);
        for (size_t j = first; j < first + (size_t(1) << (k - length)); ++j)
        {
            if ((m_Lookup[j] & kNoCode) == 0)
                return; // two codes share these bits: not a prefix code
            m_Lookup[j] = Entry(s, length);
        }
    }

    std::sort(m_Long.begin(), m_Long.end(), [](const LongCode& a, const LongCode& b) { return a.start < b.start; });
    for (size_t i = 0; i < m_Long.size(); ++i)
    {
        const LongCode& c = m_Long[i];
        if (i + 1 < m_Long.size() && uint64_t(c.start) + (uint64_t(1) << (32 - c.length)) > m_Long[i + 1].start)
            return;
        uint32_t& e = m_Lookup[c.start >> (32 - k)];
        if ((e & (kNoCode | kLongCode)) == 0)
            return; // a shorter code is a prefix of this one
        e = kLongCode;
    }
    m_bUsable = true;
}

uint32_t BrkbHuffmanRowCode::SearchLong(uint32_t window) const
{
    auto it = std::upper_bound(m_Long.begin(), m_Long.end(), window,
                               [](uint32_t w, const LongCode& c) { return w < c.start; });
    if (it != m_Long.begin())
    {
        const LongCode& c = *(it - 1);
        if (uint64_t(window - c.start) < (uint64_t(1) << (32 - c.length)))
            return Entry(c.symbol, c.length);
    }
    return kNoCode | Entry(0, 1);
}

template <unsigned N>
bool BrkbHuffmanRowCode::DecodeGroup(const Row* rows, unsigned symbols, uint16_t* out) const
{
    // Each stream is a bit position in the rows' common memory; a symbol
    // takes one 64-bit read at it, one look-up and one addition. The streams
    // are independent, so their steps overlap.
    const uint32_t* lookup = m_Lookup.data();
    const unsigned char* base = rows[0].bytes;
    uint64_t pos[N], start[N], end[N], guard[N];
    for (unsigned s = 0; s < N; ++s)
    {
        start[s] = pos[s] = 8 * uint64_t(rows[s].bytes - base);
        end[s] = start[s] + 8 * uint64_t(rows[s].size);
        guard[s] = end[s] + 64; // never passed while decoding a well-formed row
    }
    uint32_t flags = 0;
    for (unsigned i = 0; i < symbols; i += 3)
    {
        for (unsigned k = 0; k < 3; ++k)
            for (unsigned s = 0; s < N; ++s)
            {
                const uint64_t w = LoadBigEndian64(base + (pos[s] >> 3)) << (pos[s] & 7);
                uint32_t e = lookup[w >> (64 - kLookupBits)];
                if (e & kLongCode) [[unlikely]]
                    e = SearchLong(static_cast<uint32_t>(w >> 32));
                flags |= e;
                pos[s] += e & 0xFF;
                out[(i + k) * kInterleave + s] = static_cast<uint16_t>(e >> 8);
            }
        // A stream that runs past its row starts again at the row's start,
        // so that its reads stay inside the row and the padding.
        for (unsigned s = 0; s < N; ++s)
            if (pos[s] > guard[s]) [[unlikely]]
            {
                pos[s] = start[s];
                flags |= kNoCode;
            }
    }
    bool ok = (flags & kNoCode) == 0;
    for (unsigned s = 0; s < N; ++s)
        ok = ok && pos[s] <= end[s];
    return ok;
}

void BrkbHuffmanRowCode::DecodeRows(Row* rows, unsigned count, unsigned symbols, uint16_t* out) const
{
    for (unsigned s = 0; s < count; ++s)
        rows[s].ok = symbols == 0;
    if (!m_bUsable || symbols % 3 != 0 || symbols == 0)
        return;
    if (count == kInterleave && DecodeGroup<kInterleave>(rows, symbols, out))
    {
        for (unsigned s = 0; s < count; ++s)
            rows[s].ok = true;
        return;
    }
    // A group with a row that did not decode cleanly: row by row, to tell
    // which.
    for (unsigned s = 0; s < count; ++s)
        rows[s].ok = DecodeGroup<1>(rows + s, symbols, out + s);
}
