/*
 * Forwards the two row layouts to their own decoders, passing arguments, results and exceptions
 * through unchanged.
 */
#include "BrkbImageDecoders.h"

#include "BrkbFixedLineDecoder.h"
#include "BrkbHuffmanLineDecoder.h"
#include "FBrkbImageReader.h"

bool BrkbDecodeFixedLineLength(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize,
                               BrkbProgressPtr progress, BrkbCancelPtr cancel, FIFile* file)
{
    // The progress and cancel wrappers are copied, but the copies hold the same pointers, so the
    // callee still reports to and polls the caller's own variables.
    return BrkbReadFixedLineImage(pixmap, header, dataSize, progress, cancel, file);
}

bool BrkbDecodeVariableLineLength(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize,
                                  BrkbProgressPtr progress, BrkbCancelPtr cancel, FIFile* file)
{
    // The row size is not checked here; the callee throws unless it is 0, so callers must pick the
    // layout first.
    return BrkbReadHuffmanLineImage(pixmap, header, dataSize, progress, cancel, file);
}

// A placeholder until the JPEG decoder exists: images of this layout are refused.
bool BrkbDecodeJPEGData(FPixmap&, const BRKbImageHeader3&, unsigned, double*, bool*, FIFile*)
{
    throw FExceptionBrkbReader("ReadImageJPEGData() : unsupported image data layout");
}
