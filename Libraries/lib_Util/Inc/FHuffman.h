// FHuffman: a Huffman coder and decoder for symbols of 2 to 16 bits.
//
// A canonical code is built either from symbol statistics (BuildTable()) or
// from a packed code table given by the caller (BuildTable(table, count)).
// Encoding and decoding work on chunks of any size and keep the partly used
// byte between calls, so input can be fed as it is read. Running out of
// input or output space is not a failure: the calls report through
// `consumed` and `written` how far they got. Every failure throws
// FExceptionHuffman.
//
// Packed code table: one 32-bit word per symbol from symbol 0; bits 31..27
// hold the code length (0 = no code), bits 26..0 the code, right-aligned.
//
// Bit stream: the codes one after another, most significant bit first;
// bytes are filled from their top bit; the encoder pads the last byte with
// zero bits.
#pragma once

class FHuffmanImplementation;

class FHuffman
{
public:
    // Throws FExceptionHuffman "Invalid number of bits" unless 2 <= bits <= 16.
    explicit FHuffman(unsigned int bits);
    ~FHuffman();
    FHuffman(const FHuffman&) = delete;
    FHuffman& operator=(const FHuffman&) = delete;

    // Statistics to zero, maximum length 0, ratio 1.0, no valid table.
    void ClearTable();

    // Count each symbol (masked to the symbol width) in the statistics.
    void AddTableData(const unsigned char* data, unsigned int count);
    void AddTableData(const unsigned short* data, unsigned int count);
    void AddTableData(const unsigned int* data, unsigned int count);
    // The same as the 32-bit AddTableData; returns count.
    unsigned int AddSymbolStatistics(unsigned int* symbols, unsigned int count);

    // Builds the canonical code from the statistics.
    void BuildTable();
    // Takes lengths and codes from a packed code table of `count` words.
    // The table is checked first (at most 2^bits words, lengths <= 31, each
    // code fits its length, Kraft sum <= 1); a table that fails throws and
    // leaves the codec as it was.
    void BuildTable(const unsigned int* table, unsigned int count);

    // (bits x symbols counted) / (coded bits) from the last BuildTable().
    double GetCompressionRatio();

    void EncodeStart(bool flag);
    // Encodes up to `count` symbols into `out`; `count` 0 flushes the partial
    // byte. Stops before a code whose completed bytes would not fit.
    void Encode(const unsigned char* symbols, unsigned int count, unsigned int& consumed,
                unsigned char* out, unsigned int outSize, unsigned int& written);
    void Encode(const unsigned short* symbols, unsigned int count, unsigned int& consumed,
                unsigned char* out, unsigned int outSize, unsigned int& written);
    void Encode(const unsigned int* symbols, unsigned int count, unsigned int& consumed,
                unsigned char* out, unsigned int outSize, unsigned int& written);

    void DecodeStart();
    // Decodes up to `outCount` symbols. A call with no input decodes the bits
    // still held (padding them with zero bits where needed).
    void Decode(const unsigned char* in, unsigned int inSize, unsigned int& consumed,
                unsigned char* out, unsigned int outCount, unsigned int& written);
    void Decode(const unsigned char* in, unsigned int inSize, unsigned int& consumed,
                unsigned short* out, unsigned int outCount, unsigned int& written);
    void Decode(const unsigned char* in, unsigned int inSize, unsigned int& consumed,
                unsigned int* out, unsigned int outCount, unsigned int& written);
    // Drops the bits still held (the padding at the end of a coded block).
    void DecodeFlush();

    // The implementation, for its debugging aids (printing codes and the
    // decode tree) and for reading single codes.
    FHuffmanImplementation& GetImplementation();

private:
    FHuffmanImplementation* m_pImpl;
};
