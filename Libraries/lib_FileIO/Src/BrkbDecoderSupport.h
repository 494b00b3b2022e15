// Steps shared by the image decoders of raw files: the pixmap check, giving
// up the processor every 64 rows, and progress and cancel after each row.
#pragma once

#include <cstdint>

#include "BrkbFormat.h"
#include "BrkbProgress.h"

class FPixmap;

// Throws FExceptionBrkbReader unless the pixmap has the pixel type of the
// header's pixel format and at least the size that format decodes to (twice
// the header's columns or rows for the layouts that spread one stored sample
// over two output pixels).
void BrkbCheckDecodePixmap(const FPixmap& pixmap, const BRKbImageHeader3& header);

// Before stored row `row`: gives up the processor at rows 0, 64, 128 ...
void BrkbYieldBeforeRow(uint32_t row);

// After stored row `row` of `rows`: sets the progress value (when given) to
// row / rows and returns true when the caller's cancel flag (when given) is
// set. The flag may be set by another thread.
bool BrkbRowDone(uint32_t row, uint32_t rows, BrkbProgressPtr progress, BrkbCancelPtr cancel);

// The caller's cancel flag; false when none is given.
bool BrkbIsCancelled(BrkbCancelPtr cancel);
