// libFuzzer target: the calibration block parser and its typed getters over
// any bytes. FException is the parser's refusal and a normal outcome; every
// other exception, a sanitizer report or a changed native buffer is a
// finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CambUtils.h"
#include "FCamdata.h"
#include "FException.h"
#include "FPropList.h"

namespace
{
// Reads everything a block offers, so that any byte outside the buffer is
// touched under the sanitizers.
unsigned Visit(const FCamdata& camdata)
{
    unsigned sum = 0;
    for (unsigned i = 0; i < camdata.GetBlockCount(); ++i)
    {
        const char* name = camdata.GetBlockName(i);
        if (name == nullptr)
            continue;
        sum += unsigned(std::strlen(name));
        if (const FCamMatrix* matrix = camdata.FindMatrix(name))
        {
            const auto* bytes = static_cast<const uint8_t*>(matrix->GetData());
            const uint64_t count = matrix->GetNumElements() * FCamMatrix::ElementSize(matrix->GetType());
            for (uint64_t b = 0; b < count; ++b)
                sum += bytes[b];
        }
        unsigned length = 0;
        if (const char* text = camdata.FindTextBlock(name, length))
            for (unsigned c = 0; c < length; ++c)
                sum += uint8_t(text[c]);
        FPropList list(nullptr, "fuzz");
        camdata.ReadPropList(name, &list);

        using namespace FPixelProc2;
        bool found = false;
        sum += GetUint16FromCamfile(name, &camdata, &found);
        sum += unsigned(GetInt16FromCamfile(name, &camdata, 7));
        sum += unsigned(GetRectFromCamfile(name, &camdata).right);
        sum += unsigned(GetFColorFloatFromCamfile(name, &camdata).G != 0);
        sum += unsigned(GetPostPolyFromCamfile(name, &camdata).m_fCoef[2][8] != 0);
        sum += unsigned(GetDarkDriftFromCamfile(name, &camdata).m_Bottom.m_Offset.B != 0);
        unsigned count = 0;
        if (const float* v = GetVectorFloatFromCamfile(name, &camdata, count))
            for (unsigned k = 0; k < count; ++k)
                sum += unsigned(v[k] != 0);
        if (auto clut = CreateCLUTFromCamfile(name, &camdata))
            sum += unsigned(clut->Blue(-1));
        if (auto gain = CreateSpatialGainFromCamfile(name, &camdata))
            sum += unsigned(gain->At(gain->m_uiRows - 1, gain->m_uiCols - 1).B != 0);
    }
    return sum;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A private copy: reversed buffers are rewritten in place.
    std::vector<uint8_t> buffer(data, data + size);
    try
    {
        FCamdata camdata(buffer.data(), buffer.size());
        volatile unsigned sink = Visit(camdata);
        (void)sink;
    }
    catch (const FException&)
    {
        return 0;
    }
    // The buffer is native now: parsing it again writes nothing.
    const std::vector<uint8_t> parsed = buffer;
    try
    {
        FCamdata again(buffer.data(), buffer.size());
        volatile unsigned sink = Visit(again);
        (void)sink;
    }
    catch (const FException&)
    {
    }
    if (buffer != parsed)
        std::abort();
    return 0;
}
