// M4: the lossless coding of 12-bit sensor data in raw files, used by
// images of pixel format 30 and cam-file blocks of type 4.
//
// Code table: 14 16-bit entries of which the first 13 are used; entry k
// codes the difference category k (a difference with k extra bits). Low 4
// bits: the code length L (1 to 12); high 12 bits: the code, left-aligned.
// The table is searched in entry order and the search ends, unsuccessfully,
// at the first entry whose length is 0 or above 12.
//
// A plane is one continuous bit stream (most significant bit first) of
// width x height samples, row by row without padding. Each sample is a
// prediction plus a difference: the plane's initial predictor for the first
// two columns of the first two rows, the sample two rows up for the first
// two columns of later rows, else the sample two columns to the left. The
// difference is the category's code and k extra bits v, negative when
// v < 2^(k-1) (then v - (2^k - 1)). Bad data never throws: an unknown code,
// a sample above 4095 or the end of the data ends the plane quietly and
// leaves its remaining samples as they were.
#pragma once

#include <cstdint>

#include "BrkbFormat.h"
#include "BrkbProgress.h"

class FIFile;
class FPixmap;

// Decodes an image of pixel format 30 into an FPixelClass48SRGB pixmap of at
// least the header's size; the file is at the first data byte and the data
// is `dataSize` bytes long. Planes 0, 1, 2 give the channels R, G, B.
// Returns false when cancelled.
bool M4ReadHuffmanImageData(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize,
                            BrkbProgressPtr progress, BrkbCancelPtr cancel, FIFile* file);

// Decodes a cam-file block of type 4 (the file at the block's first byte)
// into `buffer` as 12-bit samples packed big-endian, two to three bytes,
// writing no more than `bufferSize` bytes. The bytes from the header's
// meaningful length on are cleared in whole 32-bit words. Returns false
// when cancelled.
bool M4ReadHuffmanCamfileData(unsigned short* buffer, unsigned bufferSize, const BRKbCamfileHeader3& header,
                              BrkbProgressPtr progress, BrkbCancelPtr cancel, FIFile* file);

// The decoded size of the block at the current position (width x height x
// 12 / 8), which stays where it was. Throws FExceptionBrkbReader for a block
// whose samples cannot all be coded in the bytes that follow it.
unsigned M4GetHuffmanCamfileSize(FIFile* file);

// Reads the 44-byte header of a cam-file block at the current position.
void M4ReadHuffmanCAMbHeader(BRKbCamfileHuffmanM4Hdr& header, FIFile* file);

// The category of the code at the top of `window`: the first entry k whose
// length L (1..12) and left-aligned 12-bit code match the window's top L
// bits. False when the search ends at an entry of length 0 or above 12.
bool SearchHuffTable(unsigned window, const unsigned short* codes, const unsigned short* lengths,
                     unsigned& category);

// The bit window: the four bytes at `bytes` as a big-endian number shifted
// left by `bitOffset` (0 to 7).
void PackBitStream(const unsigned char* bytes, unsigned char bitOffset, unsigned& window);
