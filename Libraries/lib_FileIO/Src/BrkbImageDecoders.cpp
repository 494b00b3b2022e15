#include "BrkbImageDecoders.h"

#include "FBrkbImageReader.h"

// Placeholders until the row-layout and JPEG decoders exist: images of these
// layouts are refused.

bool BrkbDecodeFixedLineLength(FPixmap&, const BRKbImageHeader3&, unsigned, double*, bool*, FIFile*)
{
    throw FExceptionBrkbReader("ReadImageFixedLineLength() : unsupported image data layout");
}

bool BrkbDecodeVariableLineLength(FPixmap&, const BRKbImageHeader3&, unsigned, double*, bool*, FIFile*)
{
    throw FExceptionBrkbReader("ReadImageVariableLineLength() : unsupported image data layout");
}

bool BrkbDecodeJPEGData(FPixmap&, const BRKbImageHeader3&, unsigned, double*, bool*, FIFile*)
{
    throw FExceptionBrkbReader("ReadImageJPEGData() : unsupported image data layout");
}
