// Fuzz target of the texts the windows make from a file's properties: the
// review window's information line and the image information panel's two
// tables. The input is three bytes that choose the file size (a byte and a
// shift) and whether the file is raw, JPEG or TIFF, then a property list as
// the records of InfoTextRecords.h (the rest after the last record that fits
// is ignored). Nothing is documented to throw. Checks:
// - every text is made from the property texts' 8-bit form: the same list
//   with each value in that form (code units of 127 and above as "?") gives
//   the same line and the same tables;
// - the line's exposure compensation, whenever it shows one, is the panel's
//   in brackets: one calculation, which shows numbers far outside any
//   camera's range as they stand instead of pushing them through an integer
//   they do not fit (the sanitizers watch every conversion too).
#include <memory>
#include <string>
#include <utility>

#include "FPropList.h"
#include "FUnicodeStr.h"
#include "FuzzTarget.h"
#include "InfoTextRecords.h"
#include "ImageInfoPanelData.h"
#include "PropertyTextHelpers.h"
#include "ReviewInfoLine.h"
#include "UnicodeTextConversion.h"

namespace
{
constexpr const char* kTarget = "info_texts";

using Props = std::unique_ptr<FPropList, void (*)(FPropList*)>;

Props NewProps()
{
    return Props(new FPropList(nullptr, "ImageProps"), [](FPropList* list) { FPropList::DeleteFPropList(list); });
}

struct Texts
{
    std::u16string line;
    ImageInfoPanelData::Dict capture;
    ImageInfoPanelData::Dict settings;
    bool highISO = false;
    bool operator==(const Texts&) const = default;
};

Texts TextsOf(const FPropList& props, long long fileSize, int kind)
{
    Texts texts;
    texts.line = ReviewInfoLine::Build(props, "/pictures/IMG_0001.K7R", fileSize);
    ImageInfoPanelData panel;
    const bool raw = kind == 0;
    texts.highISO = panel.setCaptureInfo(props);
    panel.setK7RInfoFromProps(props, raw);
    panel.setK7RInfoForKind(&props, raw, kind == 1, texts.highISO);
    texts.capture = panel.captureInfoDict();
    texts.settings = panel.k7rInfoDict();
    return texts;
}
// Where two sets of texts differ first, for the report of a finding.
std::string FirstDifference(const Texts& a, const Texts& b)
{
    if (a.line != b.line)
        return "the information line: " + lvtext::Narrow(a.line) + " / " + lvtext::Narrow(b.line);
    for (const auto& [dictA, dictB] : {std::pair{&a.capture, &b.capture}, std::pair{&a.settings, &b.settings}})
        for (const auto& [key, value] : *dictA)
        {
            const auto other = dictB->find(key);
            if (other == dictB->end() || other->second != value)
                return key + ": " + lvtext::Narrow(value) + " / " +
                       (other == dictB->end() ? std::string("(none)") : lvtext::Narrow(other->second));
        }
    return "the high-ISO flag or a table's keys";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lvfuzz::Guard<>(kTarget, [&] {
        lvfuzz::InputReader in{data, size};
        const auto sizeBase = static_cast<long long>(in.Byte());
        const long long fileSize = sizeBase << (in.Byte() % 48);
        const int kind = static_cast<int>(in.Byte() % 3);
        Props props = NewProps();
        Props eightBit = NewProps();
        while (in.RestSize() >= 2)
        {
            const char* key = lvfuzz::kInfoTextKeys[in.Byte() % lvfuzz::kInfoTextKeys.size()];
            const uint32_t length = in.Byte();
            if (in.RestSize() < 2 * length)
                break;
            FUnicodeStr value;
            for (uint32_t i = 0; i < length; ++i)
                value.Append(static_cast<unsigned short>(in.U16()));
            props->AddPropPair(FUnicodeStr(key), value);
            eightBit->AddPropPair(FUnicodeStr(key), ToFUnicode(lvtext::EightBit(value)));
        }
        const Texts texts = TextsOf(*props, fileSize, kind);
        const Texts fromEightBit = TextsOf(*eightBit, fileSize, kind);
        if (!(texts == fromEightBit))
            lvfuzz::Finding(kTarget, "a text depends on more than the 8-bit form of the properties",
                            FirstDifference(texts, fromEightBit).c_str());
        for (const char16_t unit : texts.line)
            lvfuzz::Consume(unit);

        const FUnicodeStr expnetKey("EXPNET");
        if (const FPropPair* expnet = props->GetPropPair(expnetKey))
        {
            const std::u16string shown = ReviewInfoLine::ExposureCompensation(expnet->m_Value);
            Props only = NewProps();
            only->AddPropPair(expnetKey, expnet->m_Value);
            ImageInfoPanelData panel;
            panel.setCaptureInfo(*only);
            lvfuzz::Expect(shown.empty() || shown == u"(" + panel.captureValue('C') + u")", kTarget,
                           "the line's exposure compensation is not the panel's");
        }
    });
    return 0;
}
