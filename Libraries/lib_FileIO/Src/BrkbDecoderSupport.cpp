/*
 * Implements the checks and per-row steps that a raw decoder runs around its own conversion: the
 * pixmap check once, before any row is written, then a yield before and a progress and cancel step
 * after each row.
 */
#include "BrkbDecoderSupport.h"

#include <atomic>

#include "FBrkbImageReader.h"
#include "FIThread.h"
#include "FPixmap.h"

namespace
{
constexpr uint32_t kYieldRows = 64;
} // namespace

void BrkbCheckDecodePixmap(const FPixmap& pixmap, const BRKbImageHeader3& header)
{
    const BrkbPixelFormatInfo info = BrkbGetPixelFormatInfo(header.m_iPixelFormat);
    // Multiplied in 64 bits so that large header sizes cannot wrap. A negative pixmap size
    // converts to a huge unsigned value, which only the last two tests catch.
    if (static_cast<uint64_t>(pixmap.GetCols()) < static_cast<uint64_t>(header.m_iColumns) * info.columnFactor ||
        static_cast<uint64_t>(pixmap.GetRows()) < static_cast<uint64_t>(header.m_iRows) * info.rowFactor ||
        pixmap.GetCols() < 0 || pixmap.GetRows() < 0)
        throw FExceptionBrkbReader("GetImage() : pixmap too small to receive image");
    if (info.type == 0 || pixmap.GetPixelType() != info.type)
        throw FExceptionBrkbReader("GetImage() : pixmap has incompatible pixel type");
}

void BrkbYieldBeforeRow(uint32_t row)
{
    if (row % kYieldRows == 0)
        FIThread::Yield();
}

bool BrkbIsCancelled(BrkbCancelPtr cancel)
{
    return cancel.IsSet();
}

bool BrkbRowDone(uint32_t row, uint32_t rows, BrkbProgressPtr progress, BrkbCancelPtr cancel)
{
    // `row` counts from 0, so the last of 100 rows reports 0.99.
    if (progress != nullptr)
        *progress = static_cast<double>(row) / rows;
    return BrkbIsCancelled(cancel);
}
