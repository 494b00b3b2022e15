// The private state and the algorithms of FHuffman.
//
// Decoding is table driven: a root table indexed by the first R bits of a
// code (R = maximum code length / 2) and, for each root entry that starts
// longer codes, one sub-table indexed by the next W bits (W = the longest
// such code's length - R). Every symbol takes at most two lookups on a
// multi-bit peek; all tables live in one node array built once per
// DecodeStart, so nothing is allocated while decoding.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class FHuffmanImplementation
{
public:
    enum State : unsigned int
    {
        kIdle = 0,
        kEncodeStarted = 1,
        kEncoding = 3,
        kDecodeStarted = 4,
        kDecodeTableToBuild = 6,
        kDecoding = 7,
    };

    // The longest code the codec handles (statistics may give up to 32).
    static constexpr unsigned int kMaxCodeLength = 32;
    // The decode tables of one code never hold more nodes than this; a code
    // table that would need more (only crafted tables do) is refused rather
    // than allocating gigabytes.
    static constexpr std::uint64_t kMaxDecodeNodes = std::uint64_t(1) << 24;

    // One entry of a decode table: a leaf holds a symbol and its code length;
    // a table entry the width of its table and the index of the table's
    // first node; an entry that no code reaches is all zero bytes, so that a
    // table's untouched memory reads as empty.
    enum NodeKind : unsigned char
    {
        kEmptyNode = 0,
        kLeafNode = 1,
        kTableNode = 2,
    };
    struct DecodeNode
    {
        unsigned char kind;   // NodeKind
        unsigned char length; // leaf: code length of the symbol; else 0
        unsigned short value; // leaf: the symbol; table: its width in bits
        unsigned int table;   // table: index of the table's first node
    };
    static_assert(sizeof(DecodeNode) == 8, "decode nodes are packed into 8 bytes");

    explicit FHuffmanImplementation(unsigned int bits);

    void ClearTable();
    template <class T>
    void AddStatistics(const T* data, unsigned int count);
    void BuildTable();
    void BuildTable(const unsigned int* table, unsigned int count);
    double GetCompressionRatio() const;

    void EncodeStart();
    template <class T>
    void Encode(const T* symbols, unsigned int count, unsigned int& consumed, unsigned char* out,
                unsigned int outSize, unsigned int& written);

    void DecodeStart();
    template <class T>
    void Decode(const unsigned char* in, unsigned int inSize, unsigned int& consumed, T* out,
                unsigned int outCount, unsigned int& written);
    void DecodeFlush();

    // Debugging aids, printing to the standard output.
    void PrintCodes() const;
    void PrintDecodeTree(const DecodeNode& node, const char* prefix) const;
    // The `bits` lowest bits of `value` as "0"/"1" text, most significant
    // first. The text lives in a buffer that the next call on the same thread
    // overwrites.
    static const char* BinaryToString(unsigned int value, int bits);

    // Read access for callers and tests.
    unsigned int GetSymbolBits() const { return m_uiBits; }
    unsigned int GetCodeLength(unsigned int symbol) const { return m_CodeLengths[symbol & m_uiMask]; }
    unsigned int GetCode(unsigned int symbol) const { return m_Codes[symbol & m_uiMask]; }
    unsigned int GetMaxCodeLength() const { return m_uiMaxLength; }
    unsigned int GetState() const { return m_uiState; }
    bool IsTableValid() const { return m_bTableValid; }
    unsigned int GetSpareBitCount() const { return m_uiSpareCount; }
    const DecodeNode& GetDecodeRoot() const { return m_Root; }

private:
    void BuildDecodeTree();
    // Ends a Decode call: takes the input bytes the reservoir is due to hold
    // and stores the unused bits in it.
    void FinishDecode(std::uint64_t acc, unsigned int n, const unsigned char* in,
                      unsigned int inSize, unsigned int pulled, unsigned int& consumed);
    void StoreSpare(std::uint64_t bits, unsigned int count);

    unsigned int m_uiBits;    // symbol width, 2..16
    unsigned int m_uiSymbols; // 2^bits
    unsigned int m_uiMask;    // 2^bits - 1
    std::vector<std::uint32_t> m_Statistics;
    std::vector<std::uint8_t> m_CodeLengths;
    std::vector<std::uint32_t> m_Codes; // right-aligned
    unsigned int m_uiMaxLength;
    double m_dCompressionRatio;
    unsigned int m_uiState;
    bool m_bTableValid;
    // Bit reservoir: the pending bits, right-aligned. The encoder keeps the
    // bits of its partial output byte here, the decoder the input bits not
    // used yet.
    unsigned int m_uiSpareCount;
    std::uint32_t m_uiSpareBits;
    // Decode tree: the root node refers to the root table at index 0 of the
    // node array; the sub-tables follow it. The array comes zeroed from the
    // system (calloc), so the pages of sub-table entries that no code reaches
    // are never touched: a crafted code of many long codes costs the memory
    // its codes fill, not the whole array.
    struct NodeArrayFree
    {
        void operator()(DecodeNode* nodes) const;
    };
    DecodeNode m_Root;
    std::unique_ptr<DecodeNode[], NodeArrayFree> m_Nodes;
};
