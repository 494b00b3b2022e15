// The decoder of raw images whose rows have a fixed byte size (the image
// header's row size is not 0): direct layouts whose rows are the pixmap's
// rows, and packed camera sensor layouts (12-bit streams, planar rows, red
// and blue at a half or a quarter of green's resolution, YCbCr, table-coded
// differences) converted row by row.
#pragma once

#include <cstdint>

#include "BrkbFormat.h"
#include "BrkbProgress.h"

class FIFile;
class FPixmap;

// Decodes the image whose data (`dataSize` bytes) starts at the file's
// current position into the pixmap, which must have the pixel type and at
// least the size of the header's format. Returns true when every row was
// decoded, false when the cancel flag stopped it (read after each row).
//
// Direct layouts copy the pixel bytes of each stored row (columns x pixel
// size) and skip the row's padding, so the pixmap's rows may be packed or
// padded.
//
// Throws FExceptionBrkbReader for a stored row too short for the header's
// width, data shorter than its rows, and format 2 (after reading its first
// row); FException for a row size of 0 (the reader sends only others here);
// the file handle's exceptions pass on.
bool BrkbReadFixedLineImage(FPixmap& pixmap, const BRKbImageHeader3& h, unsigned dataSize,
                            BrkbProgressPtr progress, BrkbCancelPtr cancel, FIFile* file);

// True when the rows of the format are stored exactly as the pixmap's rows.
bool BrkbIsDirectLayout(uint32_t format);

// True when a stored row of `rowSize` bytes holds every sample that the
// decoder reads for `cols` columns, whole groups included.
bool BrkbRowHoldsColumns(uint32_t format, uint32_t cols, uint32_t rowSize);
