/*
 * Codes and decodes arrays of three unsigned symbol types by passing the work to one owned
 * FHuffmanImplementation. A table comes either from gathered symbol counts or from ready-made
 * packed entries; EncodeStart() throws without one, and decoding needs one by the first Decode()
 * call that has input. Leftover bits carry over from call to call, so a stream can be handled in
 * pieces.
 */
#include "FHuffman.h"

#include "FHuffmanImplementation.h"

FHuffman::FHuffman(unsigned int bits) : m_pImpl(new FHuffmanImplementation(bits)) {}

FHuffman::~FHuffman()
{
    delete m_pImpl;
}

void FHuffman::ClearTable()
{
    m_pImpl->ClearTable();
}

unsigned int FHuffman::AddSymbolStatistics(unsigned int* symbols, unsigned int count)
{
    m_pImpl->AddStatistics<unsigned int>(symbols, count);
    return count;
}

// The counts stay in place afterwards, so later statistics add to them until ClearTable().
void FHuffman::BuildTable()
{
    m_pImpl->BuildTable();
}

// An entry holds the code length in its top 5 bits and the code below: 0x10000001 is the 2-bit
// code 01. The whole table is checked before any entry is stored.
void FHuffman::BuildTable(const unsigned int* table, unsigned int count)
{
    m_pImpl->BuildTable(table, count);
}

double FHuffman::GetCompressionRatio()
{
    return m_pImpl->GetCompressionRatio();
}

void FHuffman::EncodeStart(bool)
{
    m_pImpl->EncodeStart();
}

void FHuffman::DecodeStart()
{
    m_pImpl->DecodeStart();
}

// Drops the leftover bits but does not end decoding; throws when no decoding was started.
void FHuffman::DecodeFlush()
{
    m_pImpl->DecodeFlush();
}

FHuffmanImplementation& FHuffman::GetImplementation()
{
    return *m_pImpl;
}

// The overloads for the three symbol types all forward to the templates of
// the implementation.
#define FHUFFMAN_FORWARD_SYMBOL_TYPE(T)                                                            \
    void FHuffman::AddTableData(const T* data, unsigned int count)                                 \
    {                                                                                              \
        m_pImpl->AddStatistics(data, count);                                                       \
    }                                                                                              \
    void FHuffman::Encode(const T* symbols, unsigned int count, unsigned int& consumed,            \
                          unsigned char* out, unsigned int outSize, unsigned int& written)         \
    {                                                                                              \
        m_pImpl->Encode(symbols, count, consumed, out, outSize, written);                          \
    }                                                                                              \
    void FHuffman::Decode(const unsigned char* in, unsigned int inSize, unsigned int& consumed,    \
                          T* out, unsigned int outCount, unsigned int& written)                    \
    {                                                                                              \
        m_pImpl->Decode(in, inSize, consumed, out, outCount, written);                             \
    }

// Encode with a count of 0 flushes the last partial byte, zero-filled below: pending bits 101
// become 0xA0.
FHUFFMAN_FORWARD_SYMBOL_TYPE(unsigned char)
FHUFFMAN_FORWARD_SYMBOL_TYPE(unsigned short)
FHUFFMAN_FORWARD_SYMBOL_TYPE(unsigned int)
