// Decoders of the image data of raw files, called by
// FBrkbImageReaderImpl::GetImage's dispatch: rows of a fixed byte size (row
// size not 0), Huffman-coded rows of variable length (row size 0) and JPEG
// streams (pixel format 18). Each starts with the file at the first data
// byte of the section, whose data is `dataSize` bytes long, and writes into
// the caller's pixmap, whose pixel type and size the reader has checked
// against the header. Each returns false when cancelled.
#pragma once

#include "BrkbFormat.h"
#include "BrkbProgress.h"

class FIFile;
class FPixmap;

bool BrkbDecodeFixedLineLength(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize,
                               BrkbProgressPtr progress, BrkbCancelPtr cancel, FIFile* file);
bool BrkbDecodeVariableLineLength(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize,
                                  BrkbProgressPtr progress, BrkbCancelPtr cancel, FIFile* file);
bool BrkbDecodeJPEGData(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize, BrkbProgressPtr progress,
                        BrkbCancelPtr cancel, FIFile* file);
