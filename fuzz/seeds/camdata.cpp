// Seeds of the calibration block parser: calibration files and bare block
// lists of every block kind and matrix element type in both byte orders,
// and the malformed corpus of the parser's tests, all made by the tests'
// CamdataBuilder.
#include <cctype>

#include "Support/CamdataBuilder.h"
#include "Seeds.h"

namespace
{
using lvtest::CamdataBuilder;
using lvtest::CamElem;
using lvtest::CamOrder;

CamdataBuilder EveryKind()
{
    CamdataBuilder b;
    b.Props("Info", {{"Model", "Seven"}, {"Serial", "0042"}});
    b.Text("Notes", "calibrated");
    b.Binary("Blob", {1, 2, 3, 4, 5});
    b.Matrix("ColorMatrix", CamElem::Float32, {3, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    b.Matrix("LinLUTs", CamElem::UInt16, {3, 4}, {0, 100, 1000, 4095, 0, 90, 900, 4095, 0, 80, 800, 4095});
    b.NewSection();
    b.Scalar("BlackLevel", CamElem::Int16, -12);
    b.Scalar("WhiteLevel", CamElem::UInt32, 4095);
    b.Matrix("Gains", CamElem::Int32, {2, 2}, {1, -1, 2, -2});
    b.Matrix("Bytes", CamElem::UInt8, {4}, {1, 2, 3, 4});
    b.MatrixBits("Wide", CamElem::Bits64, {2}, {0x0123456789ABCDEFull, 42});
    return b;
}

std::string FileName(std::string name)
{
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '-';
    return name;
}
} // namespace

LV_FUZZ_SEEDS(camdata)
{
    const CamdataBuilder b = EveryKind();
    for (const CamOrder order : {CamOrder::Little, CamOrder::Big})
    {
        const std::string suffix = order == CamOrder::Little ? "-little-endian" : "-big-endian";
        seeds.Add("file" + suffix, b.BuildFile(order));
        seeds.Add("block-list" + suffix, b.BuildBlockList(order));
        for (const auto& c : lvtest::CamdataMalformedCorpus(order))
            seeds.Add("malformed-" + FileName(c.name) + suffix, c.bytes);
    }
}
