// Fuzz target of the named settings' file: the input is settings.xml as it
// lies in the program's folder of a private home. It is read into a list,
// written back and read again, as a save in the settings dialogs does.
// Nothing is documented to throw: a file that cannot be read is an alert.
// Checks:
// - the built-in entry stays first with its values and is never stored;
// - every value of the list is usable: finite, the seven values within the
//   sliders' range, the colour-adjust gains within the wheel's (0, 1], a
//   known colour space, so that nothing else can reach a request;
// - no name holds a control character;
// - the write succeeds, and the list read back holds the same names in the
//   same order: no setting whose name could be read is lost;
// - a second write gives the same file, byte for byte.
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "EditPanelRules.h"
#include "FPlatformFolders.h"
#include "FuzzTarget.h"
#include "NamedSettingsFile.h"
#include "QuietHome.h"
#include "SettingEntryList.h"
#include "VbnPathAddition.h"
#include "VisibleText.h"

namespace
{
constexpr const char* kTarget = "named_settings";

// The file the program reads, its folder made on first use.
const std::string& SettingsPath()
{
    static const std::string path = [] {
        lvfuzz::QuietHome::Get();
        // The program makes its folder when it first asks for it.
        if (getUserApplicationSuportFolderTORVA().empty())
            lvfuzz::Finding(kTarget, "the program's folder cannot be made", FPlatformFolders::Data().c_str());
        return FPlatformFolders::Data() + "/TORVA LumiVane/settings.xml";
    }();
    return path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    unlink(path.c_str());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush())
        lvfuzz::Finding(kTarget, "cannot write the input file", path.c_str());
}

std::vector<FUnicodeStr> Names(const SettingEntryList& list)
{
    std::vector<FUnicodeStr> names;
    for (const SettingEntry* entry = list.m_pFirst; entry != nullptr; entry = entry->m_pNext)
        names.push_back(entry->m_strName);
    return names;
}

bool UsableSlider(double value)
{
    return std::isfinite(value) && value >= EditPanelRules::kSliderMin && value <= EditPanelRules::kSliderMax;
}

bool UsableGain(double value)
{
    return std::isfinite(value) && value > 0.0 && value <= EditPanelRules::kGainMax;
}

bool HasControl(const FUnicodeStr& name)
{
    const unsigned short* units = name.GetUnicodeString();
    for (unsigned int i = 0; i < name.GetLength(); ++i)
        if (VisibleText::IsControl(static_cast<char16_t>(units[i])))
            return true;
    return false;
}

void CheckList(const SettingEntryList& list)
{
    const SettingEntry* builtIn = list.m_pFirst;
    lvfuzz::Expect(builtIn != nullptr && builtIn->m_strName == NamedSettingsFile::BuiltInName(), kTarget,
                   "the built-in entry is not first");
    const FIPSettings plain = NamedSettingsFile::BuiltInSettings();
    const FIPSettings& first = builtIn->m_Settings;
    lvfuzz::Expect(first.m_fExposure == plain.m_fExposure && first.m_fContrast == plain.m_fContrast &&
                       first.m_fBlackness == plain.m_fBlackness && first.m_fHighlight == plain.m_fHighlight &&
                       first.m_fSaturation == plain.m_fSaturation && first.m_fSharpness == plain.m_fSharpness &&
                       first.m_fRetinex == plain.m_fRetinex && first.m_cfColorAdjust.R == 1.0 &&
                       first.m_cfColorAdjust.G == 1.0 && first.m_cfColorAdjust.B == 1.0 &&
                       first.m_ColorSpace == plain.m_ColorSpace,
                   kTarget, "the built-in entry took a stored setting's values");
    lvfuzz::Expect(!builtIn->m_bStoredFlag, kTarget, "the built-in entry would be stored");
    int count = 0;
    for (const SettingEntry* entry = list.m_pFirst; entry != nullptr; entry = entry->m_pNext, ++count)
    {
        const FIPSettings& s = entry->m_Settings;
        lvfuzz::Expect(!entry->m_strName.IsEmpty(), kTarget, "an entry without a name");
        lvfuzz::Expect(!HasControl(entry->m_strName), kTarget, "a name with a control character");
        lvfuzz::Expect(entry == builtIn || entry->m_bStoredFlag, kTarget, "a setting of the file is not stored");
        for (const double value : {s.m_fExposure, s.m_fContrast, s.m_fBlackness, s.m_fHighlight, s.m_fSaturation,
                                   s.m_fSharpness, s.m_fRetinex})
            lvfuzz::Expect(UsableSlider(value), kTarget, "a value beyond the sliders reached the list");
        for (const double gain : {s.m_cfColorAdjust.R, s.m_cfColorAdjust.G, s.m_cfColorAdjust.B})
            lvfuzz::Expect(UsableGain(gain), kTarget, "a colour-adjust gain beyond the wheel's reached the list");
        lvfuzz::Expect(s.m_ColorSpace >= kColorSpaceIdentity && s.m_ColorSpace <= kColorSpaceXYZ, kTarget,
                       "an unknown colour space reached the list");
        for (const SettingEntry* other = entry->m_pNext; other != nullptr; other = other->m_pNext)
            lvfuzz::Expect(!(other->m_strName == entry->m_strName), kTarget, "a name is listed twice");
    }
    lvfuzz::Expect(count == list.m_iCount, kTarget, "the list's count is not its length");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = SettingsPath();
    WriteFile(path, data, size);
    lvfuzz::Guard<>(kTarget, [&] {
        SettingEntryList list;
        if (NamedSettingsFile::ReadSettings(list) < 0)
            lvfuzz::Finding(kTarget, "the program's folder did not open", path.c_str());
        CheckList(list);

        lvfuzz::Expect(NamedSettingsFile::WriteSettings(list), kTarget, "the settings read cannot be written");
        const std::string written = ReadFile(path);
        SettingEntryList back;
        NamedSettingsFile::ReadSettings(back);
        CheckList(back);
        lvfuzz::Expect(Names(back) == Names(list), kTarget, "a setting was lost or renamed by a write");

        lvfuzz::Expect(NamedSettingsFile::WriteSettings(back), kTarget, "the settings read back cannot be written");
        lvfuzz::Expect(ReadFile(path) == written, kTarget, "a second write changed the file");
    });
    return 0;
}
