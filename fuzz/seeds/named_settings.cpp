// Seeds of the named settings' file: settings.xml as the settings dialogs
// write it (the property-tree writer: UTF-16 with its mark, tabs, the values
// with two and five decimals), with no setting, with several (a repeated
// name, markup characters and other scripts in names), and the same text as
// 8-bit and big-endian files.
#include <string>
#include <utility>
#include <vector>

#include "FPropList.h"
#include "FXmlParser.h"
#include "Seeds.h"
#include "Support/FileTestSupport.h"

namespace
{
struct Named
{
    std::u16string name;
    const char* values[7]; // Blackness Contrast Exposure Highlight Saturation Sharpness Retinex
    const char* colour[4]; // ColorSpace ColorAdjustR G B
};

// The tree the dialogs write: CUSTOM > SETTINGS > SETTING (Name) > DATA, DATA.
FPropList* SettingsTree(const std::vector<Named>& settings)
{
    static const char* const kValueKeys[7] = {"Blackness",  "Contrast",  "Exposure", "Highlight",
                                              "Saturation", "Sharpness", "Retinex"};
    static const char* const kColourKeys[4] = {"ColorSpace", "ColorAdjustR", "ColorAdjustG", "ColorAdjustB"};
    FPropList* root = new FPropList(nullptr, "CUSTOM");
    FPropList* list = new FPropList(root, "SETTINGS");
    for (const Named& named : settings)
    {
        FPropList* setting = new FPropList(list, "SETTING");
        FUnicodeStr name;
        for (const char16_t unit : named.name)
            name.Append(unit);
        setting->AddPropPair(FUnicodeStr("Name"), name);
        FPropList* values = new FPropList(setting, "DATA");
        for (int i = 0; i < 7; ++i)
            values->AddPropPair(kValueKeys[i], named.values[i]);
        FPropList* colour = new FPropList(setting, "DATA");
        for (int i = 0; i < 4; ++i)
            colour->AddPropPair(kColourKeys[i], named.colour[i]);
    }
    return root;
}

lvfuzz::Bytes Swapped(lvfuzz::Bytes bytes)
{
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

lvfuzz::Bytes Narrowed(const lvfuzz::Bytes& bytes)
{
    lvfuzz::Bytes narrow;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        narrow.push_back(bytes[i]);
    return narrow;
}
} // namespace

LV_FUZZ_SEEDS(named_settings)
{
    const Named portrait = {u"Portrait",
                            {"-0.25", "0.50", "1.75", "-1.00", "0.13", "2.00", "0.33"},
                            {"3", "1.00000", "0.75858", "0.50000"}};
    const Named plain = {u"Plain", {"0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"},
                         {"2", "1.00000", "1.00000", "1.00000"}};
    const Named markup = {u"a<b&c \u65E5\u672C \U0001F4F7", {"0.10", "0.20", "0.30", "0.40", "0.50", "0.60", "0.70"},
                          {"4", "0.90000", "1.00000", "0.80000"}};
    Named again = portrait;
    again.values[2] = "-2.00";
    lvtest::TempFolder folder;
    const auto write = [&](const std::string& name, const std::vector<Named>& settings) {
        const std::string path = folder / (name + ".xml");
        FUnicodeStr url = lvtest::DiskURL(path);
        FPropList* tree = SettingsTree(settings);
        FXmlParser writer;
        const bool written = writer.WriteXMLFile(tree, url);
        FPropList::DeleteFPropList(tree);
        return written ? lvtest::ReadFileBytes(path) : lvfuzz::Bytes();
    };
    seeds.Add("written-empty", write("empty", {}));
    const lvfuzz::Bytes several = write("several", {portrait, plain, markup, again});
    seeds.Add("written-several", several);
    seeds.Add("big-endian-several", Swapped(several));
    seeds.Add("8-bit", Narrowed(write("ascii", {portrait, plain})));
}
