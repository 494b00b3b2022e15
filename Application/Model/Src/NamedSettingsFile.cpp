#include "NamedSettingsFile.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "EditPanelRules.h"
#include "FAlert.h"
#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIFolder.h"
#include "FLocalizedString.h"
#include "FPropList.h"
#include "FXmlParser.h"
#include "HandleGuard.h"
#include "SettingEntryList.h"
#include "UnicodeTextConversion.h"
#include "VbnPathAddition.h"
#include "VisibleText.h"

namespace
{
constexpr char kFileName[] = "settings.xml";
constexpr char kRootName[] = "CUSTOM";
constexpr char kSettingsName[] = "SETTINGS";
constexpr char kSettingName[] = "SETTING";
constexpr char kDataName[] = "DATA";
constexpr char kNameKey[] = "Name";
constexpr char kUnnamed[] = "Setting_Name";

// A property tree deleted when the scope ends.
struct TreeOwner
{
    FPropList* tree = nullptr;
    ~TreeOwner() { FPropList::DeleteFPropList(tree); }
};

FUnicodeStr Formatted(const char* format, double value)
{
    FUnicodeStr text;
    text.Format(format, value);
    return text;
}

// What a missing or empty value reads as: 1.0 for the decimal values, 1
// for the colour space.
constexpr double kMissingValue = 1.0;
constexpr std::int32_t kMissingColorSpace = 1;

double FloatValue(const FPropList* data, const char* key)
{
    return data != nullptr ? data->GetFloatPropValue(FUnicodeStr(key), kMissingValue) : kMissingValue;
}

// The file is outside input (a user may edit it or copy it from elsewhere),
// and its values go on to the sliders and to the engine's requests: a value
// that is not a finite number reads as a missing one, and one beyond what
// its control shows is brought into that range (EditPanelRules, for the
// seven sliders and the wheel's gains); the colour space is one of the
// colour spaces.
double NumberValue(const FPropList* data, const char* key)
{
    const double value = FloatValue(data, key);
    return std::isfinite(value) ? value : kMissingValue;
}

FColorSpace ColorSpaceValue(const FPropList* data)
{
    const auto space = static_cast<std::int32_t>(
        data != nullptr ? data->GetIntPropValue(FUnicodeStr("ColorSpace"), kMissingColorSpace) : kMissingColorSpace);
    return static_cast<FColorSpace>(space >= kColorSpaceIdentity && space <= kColorSpaceXYZ ? space
                                                                                            : kMissingColorSpace);
}

// One SETTING element as a working record: every field comes from the
// element or its default, so nothing carries over from another setting.
FIPSettings SettingOf(const FPropList& setting)
{
    const FPropList* values = setting.m_pFirstChild;
    const FPropList* colour = values != nullptr ? values->m_pNextSibling : nullptr;
    FIPSettings settings;
    settings.m_fBlackness = NumberValue(values, "Blackness");
    settings.m_fExposure = NumberValue(values, "Exposure");
    settings.m_fHighlight = NumberValue(values, "Highlight");
    settings.m_fContrast = NumberValue(values, "Contrast");
    settings.m_fSharpness = NumberValue(values, "Sharpness");
    settings.m_fRetinex = NumberValue(values, "Retinex");
    settings.m_fSaturation = NumberValue(values, "Saturation");
    settings.m_ColorSpace = ColorSpaceValue(colour);
    settings.m_cfColorAdjust.R = NumberValue(colour, "ColorAdjustR");
    settings.m_cfColorAdjust.G = NumberValue(colour, "ColorAdjustG");
    settings.m_cfColorAdjust.B = NumberValue(colour, "ColorAdjustB");
    settings = EditPanelRules::WithinControls(settings);
    return settings;
}

// The name a SETTING element is listed under: its "Name" without control
// characters (a line break or a zero unit in a name shows nowhere as one
// line, and a zero unit cannot be written back), "Setting_Name" when
// nothing is left (a nameless entry could never be listed, chosen or
// deleted).
FUnicodeStr NameOf(const FPropList& setting)
{
    FUnicodeStr name = NamedSettingsFile::CleanName(setting.GetStrPropValue(FUnicodeStr(kNameKey), FUnicodeStr()));
    if (name.IsEmpty())
        name = kUnnamed;
    return name;
}

// The name under which a stored setting named like the built-in entry is
// listed: the built-in name followed by the first number from 2 on that no
// setting of the file has ("Original 2"). Taking the built-in entry's place
// would give the stored values to the entry that is never written, and the
// next write would lose them.
FUnicodeStr NameBesideBuiltIn(const FUnicodeStr& builtIn, const std::vector<FUnicodeStr>& names)
{
    for (unsigned int number = 2;; ++number)
    {
        FUnicodeStr suffix;
        suffix.Format(" %u", number);
        FUnicodeStr name = builtIn;
        name += suffix;
        if (std::find(names.begin(), names.end(), name) == names.end())
            return name;
    }
}
} // namespace

FUnicodeStr NamedSettingsFile::CleanName(const FUnicodeStr& name)
{
    const unsigned short* units = name.GetUnicodeString();
    FUnicodeStr clean;
    for (unsigned int i = 0; i < name.GetLength(); ++i)
        if (!VisibleText::IsControl(static_cast<char16_t>(units[i])))
            clean.Append(units[i]);
    return clean;
}

FUnicodeStr NamedSettingsFile::BuiltInName()
{
    return ToFUnicode(FLocalizedString::Get("EditPanelWBSettingOriginal"));
}

FIPSettings NamedSettingsFile::BuiltInSettings()
{
    FIPSettings settings;
    settings.m_ColorSpace = kColorSpaceSRGB;
    return settings;
}

FIFolder* NamedSettingsFile::OpenFolder(FUnicodeStr& url)
{
    url = ToFUnicode(getUserApplicationSuportFolderTORVA());
    if (url.IsEmpty())
        return nullptr;
    FUnicodeStr fileName;
    FIFolder* folder = nullptr;
    try
    {
        folder = FFileSpace::CreateFolderHandle(url.GetUnicodeString(), fileName, false);
    }
    catch (const FException& e)
    {
        FDebugPrintf("NamedSettingsFile: the program's folder cannot be opened: %s\n", e.Why());
        return nullptr;
    }
    // The file space answers a URL naming a file with that file's folder;
    // a file where the program's folder belongs is no folder to us.
    if (folder != nullptr && !fileName.IsEmpty())
    {
        folder->Close();
        folder = nullptr;
    }
    return folder;
}

void NamedSettingsFile::ShowFileErrorAlert()
{
    FAlert::Run(FAlert::kWarningStyle, FLocalizedString::Get("MissingSourceError457S"), u"",
                {FLocalizedString::Get("OK")});
}

int NamedSettingsFile::ReadSettings(SettingEntryList& list)
{
    list.DeleteAllEntries();
    const FIPSettings builtIn = BuiltInSettings();
    const FUnicodeStr builtInName = BuiltInName();
    if (SettingEntry* first = list.AddEntry(builtInName, &builtIn, FUnicodeStr("Custom0")))
    {
        first->m_bUserFlag = false;
        first->m_bStoredFlag = false;
    }

    FUnicodeStr url;
    HandleGuard<FIFolder> folder(OpenFolder(url));
    if (folder.Get() == nullptr)
    {
        FAlert::Run(FAlert::kWarningStyle, ToU16(FUnicodeStr(kFolderErrorTitle)), ToU16(url), {u"OK"});
        return -1;
    }

    FUnicodeStr name(kFileName);
    try
    {
        FIFile* file = folder->CreateFileHandle(name.GetUnicodeString(), FIFile::kOpenRead);
        if (file == nullptr)
            return 0;
        file->Close();
    }
    catch (const FException& e)
    {
        FDebugPrintf("NamedSettingsFile: settings.xml cannot be opened: %s\n", e.Why());
        ShowFileErrorAlert();
        return 0;
    }
    catch (const std::exception& e)
    {
        FDebugPrintf("NamedSettingsFile: settings.xml cannot be opened: %s\n", e.what());
        ShowFileErrorAlert();
        return 0;
    }

    TreeOwner owner;
    try
    {
        FXmlParser parser;
        owner.tree = parser.ParseFile(folder.Get(), name);
    }
    catch (const FException& e)
    {
        FDebugPrintf("NamedSettingsFile: settings.xml cannot be parsed: %s\n", e.Why());
        ShowFileErrorAlert();
        return 0;
    }
    catch (const std::exception& e)
    {
        FDebugPrintf("NamedSettingsFile: settings.xml cannot be read: %s\n", e.what());
        ShowFileErrorAlert();
        return 0;
    }
    const FPropList* root = owner.tree;
    if (root == nullptr || root->m_Name != kRootName || root->m_pFirstChild == nullptr ||
        root->m_pFirstChild->m_Name != kSettingsName)
        return 0;

    const FPropList* firstSetting = root->m_pFirstChild->m_pFirstChild;
    std::vector<FUnicodeStr> names;
    for (const FPropList* setting = firstSetting; setting != nullptr; setting = setting->m_pNextSibling)
        names.push_back(NameOf(*setting));
    if (std::find(names.begin(), names.end(), builtInName) != names.end())
        std::replace(names.begin(), names.end(), builtInName, NameBesideBuiltIn(builtInName, names));

    int read = 0;
    for (const FPropList* setting = firstSetting; setting != nullptr; setting = setting->m_pNextSibling)
    {
        const FIPSettings settings = SettingOf(*setting);
        FUnicodeStr id;
        id.Format("Custom%u", static_cast<unsigned int>(read + 1));
        list.AddEntry(names[static_cast<std::size_t>(read)], &settings, id);
        ++read;
    }
    return read;
}

FPropList* NamedSettingsFile::MakeTree(const SettingEntryList& list)
{
    auto* root = new FPropList(nullptr, kRootName);
    auto* settings = new FPropList(root, kSettingsName);
    for (const SettingEntry* entry = list.m_pFirst; entry != nullptr; entry = entry->m_pNext)
    {
        if (!entry->m_bStoredFlag)
            continue;
        const FIPSettings& s = entry->m_Settings;
        auto* setting = new FPropList(settings, kSettingName);
        setting->AddPropPair(FUnicodeStr(kNameKey), entry->m_strName);
        auto* values = new FPropList(setting, kDataName);
        values->AddPropPair(FUnicodeStr("Blackness"), Formatted("%.2f", s.m_fBlackness));
        values->AddPropPair(FUnicodeStr("Contrast"), Formatted("%.2f", s.m_fContrast));
        values->AddPropPair(FUnicodeStr("Exposure"), Formatted("%.2f", s.m_fExposure));
        values->AddPropPair(FUnicodeStr("Highlight"), Formatted("%.2f", s.m_fHighlight));
        values->AddPropPair(FUnicodeStr("Saturation"), Formatted("%.2f", s.m_fSaturation));
        values->AddPropPair(FUnicodeStr("Sharpness"), Formatted("%.2f", s.m_fSharpness));
        values->AddPropPair(FUnicodeStr("Retinex"), Formatted("%.2f", s.m_fRetinex));
        auto* colour = new FPropList(setting, kDataName);
        FUnicodeStr space;
        space.Format("%i", static_cast<int>(s.m_ColorSpace));
        colour->AddPropPair(FUnicodeStr("ColorSpace"), space);
        colour->AddPropPair(FUnicodeStr("ColorAdjustR"), Formatted("%.5f", s.m_cfColorAdjust.R));
        colour->AddPropPair(FUnicodeStr("ColorAdjustG"), Formatted("%.5f", s.m_cfColorAdjust.G));
        colour->AddPropPair(FUnicodeStr("ColorAdjustB"), Formatted("%.5f", s.m_cfColorAdjust.B));
    }
    return root;
}

bool NamedSettingsFile::WriteSettings(const SettingEntryList& list)
{
    TreeOwner owner;
    owner.tree = MakeTree(list);
    FUnicodeStr url;
    HandleGuard<FIFolder> folder(OpenFolder(url));
    if (folder.Get() == nullptr)
        return false;
    FUnicodeStr name(kFileName);
    bool written = false;
    try
    {
        FXmlParser parser;
        written = parser.WriteXMLFile(owner.tree, folder.Get(), name);
    }
    catch (const FException& e)
    {
        FDebugPrintf("NamedSettingsFile: settings.xml cannot be written: %s\n", e.Why());
    }
    catch (const std::exception& e)
    {
        FDebugPrintf("NamedSettingsFile: settings.xml cannot be written: %s\n", e.what());
    }
    if (!written)
        ShowFileErrorAlert();
    return written;
}
