// The decoder of raw images whose rows are Huffman-coded with a variable
// length (the image header's row size is 0): format 6 (10-bit codes looked
// up in a table of 1,024 differences, 48SRGB output) and format 11 (8-bit
// codes that are themselves the differences, 24RGB output).
//
// Data, from the first data byte: [format 6: 1,024 16-bit values] [code
// table: one 32-bit word per code, length in the top 5 bits, the code in
// the low 27] [the coded rows, each a multiple of 4 bytes] [the row pointer
// table: one 32-bit offset per row, from the start of the coded rows]. Each
// coded row holds three codes per pixel, channel by channel; the pixels are
// rebuilt by summing the differences along the row from 0.
#pragma once

#include <cstdint>

#include "BrkbFormat.h"
#include "BrkbProgress.h"

class FIFile;
class FPixmap;

// Decodes the image whose data (`dataSize` bytes) starts at the file's
// current position into the pixmap, which must have the pixel type and at
// least the size of the header's format. A row whose codes cannot be
// decoded takes a copy of the row above (row 0 stays as it was). Returns
// true when every row was decoded, false when the cancel flag stopped it.
//
// An image of 0 columns or 0 rows decodes nothing (the reader refuses such
// images before they come here).
//
// Throws FExceptionBrkbReader for a format other than 6 and 11, tables that
// do not fit the data, coded data or a row whose length is not a multiple of
// 4, a first row that does not start the coded rows and a row pointer table
// out of order or outside the coded rows (all checked before anything is
// allocated); FException for a row size other than 0 (the reader sends only
// those here); FExceptionHuffman for a code table that is not a prefix code.
// The file handle's exceptions pass on.
bool BrkbReadHuffmanLineImage(FPixmap& pixmap, const BRKbImageHeader3& h, unsigned dataSize,
                              BrkbProgressPtr progress, BrkbCancelPtr cancel, FIFile* file);
