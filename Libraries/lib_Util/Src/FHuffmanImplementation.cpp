#include "FHuffmanImplementation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FException.h"

namespace
{
constexpr std::uint64_t LowMask(unsigned int bits)
{
    return bits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
}

bool IsPrintable(unsigned int symbol)
{
    return symbol >= 0x20 && symbol < 0x7F;
}

// The active list of the code-length construction, with a tournament tree
// over its positions: the node of least weight is found in O(log n), ties
// going to the node that stands first in the list, exactly as a linear scan
// of the list would find it.
class ActiveList
{
public:
    ActiveList(const std::vector<std::uint64_t>& weights, std::vector<unsigned int> nodes)
        : m_Weights(weights), m_List(std::move(nodes))
    {
        m_uiLeaves = 1;
        while (m_uiLeaves < m_List.size())
            m_uiLeaves <<= 1;
        m_Tree.assign(2 * m_uiLeaves, kNone);
        for (unsigned int pos = 0; pos < m_List.size(); ++pos)
            m_Tree[m_uiLeaves + pos] = pos;
        for (unsigned int i = m_uiLeaves - 1; i >= 1; --i)
            m_Tree[i] = Better(m_Tree[2 * i], m_Tree[2 * i + 1]);
    }

    size_t Size() const { return m_List.size(); }

    // Takes the node of least weight out of the list; the last node of the
    // list moves into its place.
    unsigned int TakeLeast()
    {
        const unsigned int pos = m_Tree[1];
        const unsigned int node = m_List[pos];
        const unsigned int last = static_cast<unsigned int>(m_List.size() - 1);
        m_List[pos] = m_List[last];
        m_List.pop_back();
        Update(last, kNone);
        if (pos != last)
            Update(pos, pos);
        return node;
    }

    // Appends a node; the list never grows beyond its initial size.
    void Append(unsigned int node)
    {
        const unsigned int pos = static_cast<unsigned int>(m_List.size());
        m_List.push_back(node);
        Update(pos, pos);
    }

    unsigned int Front() const { return m_List.front(); }

private:
    static constexpr unsigned int kNone = ~0u;

    unsigned int Better(unsigned int a, unsigned int b) const
    {
        if (a == kNone)
            return b;
        if (b == kNone)
            return a;
        const std::uint64_t wa = m_Weights[m_List[a]];
        const std::uint64_t wb = m_Weights[m_List[b]];
        if (wa != wb)
            return wa < wb ? a : b;
        return a < b ? a : b;
    }

    void Update(unsigned int pos, unsigned int value)
    {
        unsigned int i = m_uiLeaves + pos;
        m_Tree[i] = value;
        for (i >>= 1; i >= 1; i >>= 1)
            m_Tree[i] = Better(m_Tree[2 * i], m_Tree[2 * i + 1]);
    }

    const std::vector<std::uint64_t>& m_Weights;
    std::vector<unsigned int> m_List;
    std::vector<unsigned int> m_Tree; // list positions; leaves from m_uiLeaves
    unsigned int m_uiLeaves;
};
} // namespace

FHuffmanImplementation::FHuffmanImplementation(unsigned int bits)
{
    if (bits < 2 || bits > 16)
        throw FExceptionHuffman("Invalid number of bits");
    m_uiBits = bits;
    m_uiSymbols = 1u << bits;
    m_uiMask = m_uiSymbols - 1;
    m_Statistics.assign(m_uiSymbols, 0);
    m_CodeLengths.assign(m_uiSymbols, 0);
    m_Codes.assign(m_uiSymbols, 0);
    m_uiMaxLength = 0;
    m_dCompressionRatio = 1.0;
    m_uiState = kIdle;
    m_bTableValid = false;
    m_uiSpareCount = 0;
    m_uiSpareBits = 0;
    m_Root = DecodeNode{kEmptyNode, 0, 0, 0};
}

void FHuffmanImplementation::ClearTable()
{
    std::fill(m_Statistics.begin(), m_Statistics.end(), 0u);
    m_uiMaxLength = 0;
    m_dCompressionRatio = 1.0;
    m_bTableValid = false;
}

template <class T>
void FHuffmanImplementation::AddStatistics(const T* data, unsigned int count)
{
    if (data == nullptr)
        return;
    for (unsigned int i = 0; i < count; ++i)
        ++m_Statistics[data[i] & m_uiMask];
}

void FHuffmanImplementation::BuildTable()
{
    // Code lengths: repeatedly join the two lightest nodes of the active
    // list under a new node appended to it. Only the symbols that occur take
    // part (leaf i is the i-th of them in symbol order), so the work follows
    // the number of distinct symbols rather than the symbol width.
    const unsigned int symbols = m_uiSymbols;
    std::vector<unsigned int> leaves;
    for (unsigned int s = 0; s < symbols; ++s)
        if (m_Statistics[s] != 0)
            leaves.push_back(s);
    const unsigned int count = static_cast<unsigned int>(leaves.size());
    std::vector<std::uint64_t> weights(2 * std::size_t(count), 0);
    std::vector<unsigned int> parent(2 * std::size_t(count), ~0u);
    std::vector<unsigned int> active(count);
    for (unsigned int i = 0; i < count; ++i)
    {
        weights[i] = m_Statistics[leaves[i]];
        active[i] = i;
    }
    unsigned int nodes = count;
    ActiveList list(weights, std::move(active));
    while (list.Size() > 1)
    {
        const unsigned int a = list.TakeLeast();
        const unsigned int b = list.TakeLeast();
        const unsigned int joined = nodes++;
        weights[joined] = weights[a] + weights[b];
        parent[a] = joined;
        parent[b] = joined;
        list.Append(joined);
    }

    // A node's parent is always created after it, so depths follow from the
    // newest node down.
    std::vector<unsigned int> depth(nodes, 0);
    for (unsigned int node = nodes; node-- > 0;)
        if (parent[node] != ~0u)
            depth[node] = depth[parent[node]] + 1;

    std::uint64_t total = 0;
    std::uint64_t coded = 0;
    unsigned int maxLength = 0;
    unsigned int perLength[kMaxCodeLength + 1] = {};
    for (unsigned int i = 0; i < count; ++i)
    {
        const std::uint64_t weight = m_Statistics[leaves[i]];
        total += weight;
        coded += weight * depth[i];
        maxLength = std::max(maxLength, depth[i]);
    }
    if (maxLength > kMaxCodeLength)
        throw FExceptionHuffman("Max huffman code length > 32");
    for (unsigned int i = 0; i < count; ++i)
        ++perLength[depth[i]];

    // Canonical codes: longer codes take the numerically smaller values; the
    // first code of each length, then the codes of a length in symbol order.
    std::uint64_t nextCode[kMaxCodeLength + 1] = {};
    std::uint64_t value = 0;
    for (unsigned int length = kMaxCodeLength; length >= 1; --length)
    {
        nextCode[length] = value;
        value += perLength[length];
        if (value & 1)
            throw FExceptionHuffman("Error generating canonical codes");
        value >>= 1;
    }
    std::vector<std::uint32_t> codes(symbols, 0);
    std::fill(m_CodeLengths.begin(), m_CodeLengths.end(), 0);
    for (unsigned int i = 0; i < count; ++i)
    {
        m_CodeLengths[leaves[i]] = static_cast<std::uint8_t>(depth[i]);
        if (depth[i] != 0)
            codes[leaves[i]] = static_cast<std::uint32_t>(nextCode[depth[i]]++);
    }
    m_Codes = std::move(codes);
    m_uiMaxLength = maxLength;
    // No coded bits (no symbol, or a single one that needs no code): the
    // ratio stays neutral instead of becoming infinite or NaN.
    m_dCompressionRatio = coded == 0 ? 1.0 : double(m_uiBits) * double(total) / double(coded);
    m_bTableValid = true;
}

void FHuffmanImplementation::BuildTable(const unsigned int* table, unsigned int count)
{
    // The table usually comes from a file: check it completely before any
    // of it is taken.
    if (count > m_uiSymbols)
        throw FExceptionHuffman("BuildTable() code table has more entries than symbols");
    if (table == nullptr && count != 0)
        throw FExceptionHuffman("BuildTable() no code table");
    std::uint64_t kraft = 0; // sum of 2^(31 - length): at most 2^31 for a prefix code
    unsigned int largest = 0;
    for (unsigned int s = 0; s < count; ++s)
    {
        const unsigned int length = table[s] >> 27; // 0..31 by construction
        const unsigned int code = table[s] & 0x07FFFFFFu;
        if (std::uint64_t(code) >> length != 0)
            throw FExceptionHuffman("BuildTable() code does not fit its length");
        if (length != 0)
            kraft += std::uint64_t(1) << (31 - length);
        largest = std::max(largest, length);
    }
    if (kraft > (std::uint64_t(1) << 31))
        throw FExceptionHuffman("BuildTable() code lengths exceed the code space");

    for (unsigned int s = 0; s < m_uiSymbols; ++s)
    {
        m_CodeLengths[s] = s < count ? static_cast<std::uint8_t>(table[s] >> 27) : 0;
        m_Codes[s] = s < count ? (table[s] & 0x07FFFFFFu) : 0;
    }
    m_uiMaxLength = std::max(m_uiMaxLength, largest);
    m_bTableValid = true;
}

double FHuffmanImplementation::GetCompressionRatio() const
{
    if (!m_bTableValid)
        throw FExceptionHuffman("No table to compute compression ratio for!");
    return m_dCompressionRatio;
}

void FHuffmanImplementation::EncodeStart()
{
    if (!m_bTableValid)
        throw FExceptionHuffman("No table to encode with!");
    m_uiSpareCount = 0;
    m_uiSpareBits = 0;
    m_uiState = kEncodeStarted;
}

template <class T>
void FHuffmanImplementation::Encode(const T* symbols, unsigned int count, unsigned int& consumed,
                                    unsigned char* out, unsigned int outSize, unsigned int& written)
{
    consumed = 0;
    written = 0;
    m_uiState = kEncoding;
    if (count == 0)
    {
        // Flush: the partial byte, zero bits below.
        if (m_uiSpareCount == 0)
        {
            m_uiState = kIdle;
        }
        else if (outSize >= 1)
        {
            out[0] = static_cast<unsigned char>(m_uiSpareBits << (8 - m_uiSpareCount));
            written = 1;
            StoreSpare(0, 0);
            m_uiState = kIdle;
        }
        return;
    }

    // The pending bits sit right-aligned in acc (n of them, at most 7 between
    // codes); bits above them are stale and never written.
    std::uint64_t acc = m_uiSpareBits;
    unsigned int n = m_uiSpareCount;
    unsigned int w = 0;
    unsigned int i = 0;
    for (; i < count; ++i)
    {
        const unsigned int s = symbols[i] & m_uiMask;
        const unsigned int length = m_CodeLengths[s];
        if (length == 0)
        {
            consumed = i;
            written = w;
            StoreSpare(acc, n);
            throw FExceptionHuffman("Can't encode 0-bit code!  (Input symbol not in code table?)");
        }
        if ((n + length) / 8 > outSize - w)
            break;
        acc = (acc << length) | m_Codes[s];
        n += length;
        while (n >= 8)
        {
            n -= 8;
            out[w++] = static_cast<unsigned char>(acc >> n);
        }
    }
    consumed = i;
    written = w;
    StoreSpare(acc, n);
}


void FHuffmanImplementation::DecodeStart()
{
    m_uiSpareCount = 0;
    m_uiSpareBits = 0;
    m_uiState = kDecodeStarted;
}

void FHuffmanImplementation::DecodeFlush()
{
    if (m_uiState != kDecodeStarted && m_uiState != kDecodeTableToBuild && m_uiState != kDecoding)
        throw FExceptionHuffman("DecodeFlush() not decoding data!");
    m_uiSpareCount = 0;
    m_uiSpareBits = 0;
}

void FHuffmanImplementation::StoreSpare(std::uint64_t bits, unsigned int count)
{
    if (count > 32)
        throw FExceptionHuffman("Overflow of spare bits register");
    m_uiSpareCount = count;
    m_uiSpareBits = static_cast<std::uint32_t>(bits & LowMask(count));
}

void FHuffmanImplementation::NodeArrayFree::operator()(DecodeNode* nodes) const
{
    std::free(nodes);
}

void FHuffmanImplementation::BuildDecodeTree()
{
    if (!m_bTableValid)
        throw FExceptionHuffman("Can't build decoding tree without a valid table!");

    const unsigned int rootBits = m_uiMaxLength / 2;
    const unsigned int rootSize = 1u << rootBits;

    // Width of the sub-table under each root entry: the longest code that
    // starts with the entry's bits, less the root width.
    std::vector<unsigned char> widths(rootSize, 0);
    unsigned int perLength[kMaxCodeLength + 1] = {};
    for (unsigned int s = 0; s < m_uiSymbols; ++s)
    {
        const unsigned int length = m_CodeLengths[s];
        ++perLength[length];
        if (length > rootBits)
        {
            const std::uint64_t prefix = std::uint64_t(m_Codes[s]) >> (length - rootBits);
            widths[prefix] = std::max<unsigned char>(widths[prefix], length - rootBits);
        }
    }
    std::uint64_t total = rootSize;
    for (unsigned int width : widths)
        if (width != 0)
            total += std::uint64_t(1) << width;
    if (total > kMaxDecodeNodes)
        throw FExceptionHuffman("Decode table too large");

    m_Root = DecodeNode{kEmptyNode, 0, 0, 0};
    m_Nodes.reset(static_cast<DecodeNode*>(std::calloc(total, sizeof(DecodeNode))));
    if (m_Nodes == nullptr)
        throw FExceptionHuffman("Decode table too large");
    unsigned int next = rootSize;
    for (unsigned int r = 0; r < rootSize; ++r)
        if (widths[r] != 0)
        {
            m_Nodes[r] = DecodeNode{kTableNode, 0, widths[r], next};
            next += 1u << widths[r];
        }

    // Long codes into their sub-tables, short codes into the root table;
    // longest first and in symbol order within a length, so that in a table
    // that is not a prefix code the later code wins as it always has. A code
    // owns the entries that start with its bits: the first one always, the
    // others where no longer code stands. Entries that no code starts with
    // stay empty, so that their bits are reported as an invalid code.
    const auto place = [this](std::uint64_t first, std::uint64_t count, const DecodeNode& leaf) {
        m_Nodes[first] = leaf;
        for (std::uint64_t i = first + 1; i < first + count; ++i)
            if (m_Nodes[i].kind == kEmptyNode)
                m_Nodes[i] = leaf;
    };
    // The symbols in that order: by length, longest first, then by symbol.
    unsigned int start[kMaxCodeLength + 2] = {};
    for (unsigned int length = kMaxCodeLength; length >= 1; --length)
        start[length - 1] = start[length] + perLength[length];
    std::vector<unsigned int> order(start[0]);
    for (unsigned int s = 0; s < m_uiSymbols; ++s)
        if (m_CodeLengths[s] != 0)
            order[start[m_CodeLengths[s]]++] = s;
    for (const unsigned int s : order)
    {
        const unsigned int length = m_CodeLengths[s];
        const std::uint64_t code = m_Codes[s];
        const DecodeNode leaf{kLeafNode, static_cast<unsigned char>(length), static_cast<unsigned short>(s), 0};
        if (length > rootBits)
        {
            // Always a table here: short codes are placed after all
            // long ones.
            const DecodeNode& root = m_Nodes[code >> (length - rootBits)];
            const unsigned int width = root.value;
            const unsigned int spare = width + rootBits - length;
            const std::uint64_t index = (code << spare) & LowMask(width);
            place(root.table + index, std::uint64_t(1) << spare, leaf);
        }
        else
        {
            place(code << (rootBits - length), std::uint64_t(1) << (rootBits - length), leaf);
        }
    }

    m_Root = DecodeNode{kTableNode, 0, static_cast<unsigned short>(rootBits), 0};
}

void FHuffmanImplementation::FinishDecode(std::uint64_t acc, unsigned int n, const unsigned char* in,
                                          unsigned int inSize, unsigned int pulled,
                                          unsigned int& consumed)
{
    // The call has taken `pulled` input bytes into acc, which holds n unused
    // bits. The reservoir is due to hold the unused bits topped up with
    // whole input bytes while it holds 24 bits or fewer (or until the input
    // ends): work out how many input bytes that takes, then take or give back
    // the difference.
    const long long fromInput = 8LL * pulled - n; // bits of this call's input used
    unsigned int take = 0;
    if (fromInput >= -24)
        take = std::min<unsigned long long>(inSize, (24 + fromInput) / 8 + 1);
    while (pulled < take)
    {
        acc = (acc << 8) | in[pulled++];
        n += 8;
    }
    const unsigned int giveBack = 8 * (pulled - take);
    consumed = take;
    StoreSpare(acc >> giveBack, n - giveBack);
}

template <class T>
void FHuffmanImplementation::Decode(const unsigned char* in, unsigned int inSize, unsigned int& consumed,
                                    T* out, unsigned int outCount, unsigned int& written)
{
    consumed = 0;
    written = 0;
    if (in == nullptr)
        inSize = 0;
    if (m_uiState == kDecodeStarted || m_uiState == kDecodeTableToBuild)
    {
        if (inSize == 0)
            return;
        m_uiState = kDecodeTableToBuild;
        BuildDecodeTree();
        m_uiState = kDecoding;
    }
    else if (m_uiState != kDecoding)
    {
        throw FExceptionHuffman("Decode() invalid state!");
    }

    const DecodeNode* nodes = m_Nodes.get();
    const unsigned int rootBits = m_Root.value;
    const std::uint64_t rootMask = LowMask(rootBits);
    const bool noInput = inSize == 0;

    // acc holds n unused bits right-aligned (stale bits above them are masked
    // off at every lookup); input is taken in whole bytes, up to 63 bits.
    std::uint64_t acc = m_uiSpareBits;
    unsigned int n = m_uiSpareCount;
    const unsigned char* p = in;
    const unsigned char* const end = in + inSize;
    unsigned int w = 0;
    bool badCode = false;

    while (w < outCount)
    {
        if (n < 32)
        {
            if (end - p >= 8)
            {
                std::uint64_t word = 0;
                for (int k = 0; k < 8; ++k)
                    word = (word << 8) | p[k];
                const unsigned int bytes = (63 - n) >> 3; // 4..7
                acc = (acc << (8 * bytes)) | (word >> (64 - 8 * bytes));
                p += bytes;
                n += 8 * bytes;
            }
            else
            {
                while (n <= 55 && p < end)
                {
                    acc = (acc << 8) | *p++;
                    n += 8;
                }
            }
        }
        if (n == 0)
            break;

        // Root lookup. Without any input the last bits are padded with zero
        // bits; with input, too few bits end the call (the rest comes with
        // the next call).
        DecodeNode node;
        if (n >= rootBits)
        {
            node = nodes[(acc >> (n - rootBits)) & rootMask];
        }
        else
        {
            if (!noInput)
                break;
            node = nodes[(acc << (rootBits - n)) & rootMask];
            if (node.length == 0)
                break; // padded bits that start no code: the end of the data
            out[w++] = static_cast<T>(node.value);
            n = n > node.length ? n - node.length : 0;
            continue;
        }
        if (node.length != 0)
        {
            out[w++] = static_cast<T>(node.value);
            n -= node.length;
            continue;
        }
        if (node.kind != kTableNode)
        {
            // Bits that no code starts with: corrupt input, or (in a call
            // without input) the padding at the end of the data.
            badCode = !noInput;
            break;
        }

        // Sub-table lookup.
        const unsigned int width = node.value;
        const unsigned int need = rootBits + width;
        std::uint64_t index;
        if (n >= need)
            index = (acc >> (n - need)) & LowMask(width);
        else if (noInput)
            index = (acc << (need - n)) & LowMask(width);
        else
            break;
        const DecodeNode& leaf = nodes[node.table + index];
        if (leaf.length == 0)
        {
            badCode = !noInput;
            break;
        }
        out[w++] = static_cast<T>(leaf.value);
        n = n > leaf.length ? n - leaf.length : 0;
    }

    written = w;
    FinishDecode(acc, n, in, inSize, static_cast<unsigned int>(p - in), consumed);
    if (badCode)
        throw FExceptionHuffman("Decode() invalid code in bit stream");
}


const char* FHuffmanImplementation::BinaryToString(unsigned int value, int bits)
{
    static thread_local char text[33];
    if (bits < 0)
        bits = 0;
    if (bits > 32)
        bits = 32;
    for (int i = 0; i < bits; ++i)
        text[i] = (value >> (bits - 1 - i)) & 1 ? '1' : '0';
    text[bits] = '\0';
    return text;
}

void FHuffmanImplementation::PrintCodes() const
{
    for (unsigned int length = kMaxCodeLength; length >= 1; --length)
        for (unsigned int s = 0; s < m_uiSymbols; ++s)
        {
            if (m_CodeLengths[s] != length)
                continue;
            printf("0x%04X ", s);
            if (m_uiBits == 8)
            {
                if (IsPrintable(s))
                    printf("'%c'", static_cast<char>(s));
                else
                    printf("   ");
            }
            printf(" = %6d / %2d / %s\n", 0, length, BinaryToString(m_Codes[s], length));
        }
}

void FHuffmanImplementation::PrintDecodeTree(const DecodeNode& node, const char* prefix) const
{
    if (node.kind != kTableNode)
    {
        printf("Bad decode tree/table!\n");
        return;
    }
    const unsigned int width = node.value;
    const std::string base = prefix ? prefix : "";
    for (unsigned int i = 0; i < (1u << width); ++i)
    {
        const std::string path = base + BinaryToString(i, static_cast<int>(width));
        const DecodeNode& entry = m_Nodes[node.table + i];
        if (entry.kind == kTableNode)
        {
            PrintDecodeTree(entry, path.c_str());
            continue;
        }
        if (entry.length == 0)
            continue; // no code reaches this entry
        printf("%-*s / %2d / %02X ", static_cast<int>(m_uiMaxLength + 1), path.c_str(), entry.length,
               entry.value);
        if (IsPrintable(entry.value))
            printf("'%c'\n", static_cast<char>(entry.value));
        else
            printf("   \n");
    }
}

#define FHUFFMAN_INSTANTIATE_SYMBOL_TYPE(T)                                                          \
    template void FHuffmanImplementation::AddStatistics(const T*, unsigned int);                     \
    template void FHuffmanImplementation::Encode(const T*, unsigned int, unsigned int&, unsigned char*, \
                                                 unsigned int, unsigned int&);                       \
    template void FHuffmanImplementation::Decode(const unsigned char*, unsigned int, unsigned int&, T*, \
                                                 unsigned int, unsigned int&);

FHUFFMAN_INSTANTIATE_SYMBOL_TYPE(unsigned char)
FHUFFMAN_INSTANTIATE_SYMBOL_TYPE(unsigned short)
FHUFFMAN_INSTANTIATE_SYMBOL_TYPE(unsigned int)
