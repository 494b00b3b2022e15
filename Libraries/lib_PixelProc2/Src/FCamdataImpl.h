// The parser of the calibration block and its table of blocks.
//
// Parsing runs in two passes: the first counts the blocks of every section
// and reads only; the second checks each section's blocks, turns them native
// when the buffer is in the reversed order, and fills the table. A section's
// blocks are all checked before any of them is rewritten or indexed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CFBlock.h"

class FCamdataImpl
{
public:
    // Parses the buffer (see FCamdata); throws FException when malformed.
    FCamdataImpl(unsigned char* buffer, std::size_t size);

    // True when the first word of the buffer reads as a signature only in
    // the reversed byte order; throws as the parser does for buffers of no
    // known kind or size.
    static bool IsReversed(const unsigned char* buffer, std::size_t size);

    // The first entry of the name (ASCII case folded), or null.
    const CFBlock* Find(const char* name) const;

    std::vector<CFBlock> m_Blocks;
    bool m_bReversed = false;

private:
    struct BlockCheck;

    uint32_t Word(const unsigned char* p) const;
    void Renative(unsigned char* p) const;

    void ParseFile();
    void ParseBareList();
    uint32_t CountBlocks(const unsigned char* span, std::size_t length) const;
    // Checks, turns native and indexes the blocks of one span from table
    // position `first` on. Returns the number of blocks walked, or -1 when a
    // block failed its checks: nothing of the span is then indexed, and when
    // the failure was found before rewriting, nothing is rewritten.
    long ParseBlocks(unsigned char* span, std::size_t length, std::size_t first);
    bool CheckBlock(unsigned char* block, uint32_t size, BlockCheck& check) const;
    bool CheckTexts(const BlockCheck& check) const;
    bool CheckMatrix(const unsigned char* block, uint32_t size, uint32_t dataOffset, BlockCheck& check) const;
    void RenativeBlock(unsigned char* block, const BlockCheck& check) const;

    unsigned char* m_pBuffer;
    std::size_t m_uiSize;
};
