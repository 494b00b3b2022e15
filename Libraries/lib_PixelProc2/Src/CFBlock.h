// One entry of the calibration block table: the block's name and head inside
// the buffer, and the matrix made for a "CMbM" block.
#pragma once

#include <memory>

#include "FCamMatrix.h"

struct CFBlock
{
    const char* m_pName = nullptr;           // null: no block filled the entry
    const unsigned char* m_pHead = nullptr;  // the block's 20-byte head
    std::unique_ptr<FCamMatrix> m_pMatrix;   // "CMbM" blocks only
};
