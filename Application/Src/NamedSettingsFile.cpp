/*
 * Loads and saves the user's named image settings as settings.xml in the program's application
 * support folder. ReadSettings fills the list with the built-in entry first and then with one
 * entry for each element of the parsed tree; WriteSettings goes the other way, through the tree
 * MakeTree builds from the stored entries. Both get the folder from OpenFolder and leave the tree
 * to a TreeOwner, so early returns and exceptions still release it. The two DATA elements of a
 * setting are told apart by position alone, so the order in which MakeTree creates them and
 * SettingOf reads them must stay the same.
 */
#include "NamedSettingsFile.h"

#include <exception>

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

namespace
{
constexpr char kFileName[] = "settings.xml";
constexpr char kRootName[] = "CUSTOM";
constexpr char kSettingsName[] = "SETTINGS";
constexpr char kSettingName[] = "SETTING";
constexpr char kDataName[] = "DATA";
constexpr char kNameKey[] = "Name";
// Shown for a setting whose Name is missing or empty; several entries may end up sharing it.
constexpr char kUnnamed[] = "Setting_Name";

// A property tree deleted when the scope ends.
struct TreeOwner
{
    // Stays null when parsing throws before the assignment; the destructor hands that null on as
    // well.
    FPropList* tree = nullptr;
    ~TreeOwner() { FPropList::DeleteFPropList(tree); }
};

// The caller's format fixes the decimals, so a value read back is the rounded one: 0.333 under
// "%.2f" is stored as 0.33.
FUnicodeStr Formatted(const char* format, double value)
{
    FUnicodeStr text;
    text.Format(format, value);
    return text;
}

// A missing DATA element and a missing key both end at 1.0, the first through the null test, the
// second through the default passed along.
double FloatValue(const FPropList* data, const char* key)
{
    return data != nullptr ? data->GetFloatPropValue(FUnicodeStr(key), 1.0) : 1.0;
}

// One SETTING element as a working record: every field comes from the
// element or its default, so nothing carries over from another setting.
FIPSettings SettingOf(const FPropList& setting)
{
    // The first child holds the tone values and its next sibling the colour values; the element
    // names are not compared. When either is absent its pointer is null and the fields taken from
    // it get their defaults.
    const FPropList* values = setting.m_pFirstChild;
    const FPropList* colour = values != nullptr ? values->m_pNextSibling : nullptr;
    FIPSettings settings;
    settings.m_fBlackness = FloatValue(values, "Blackness");
    settings.m_fExposure = FloatValue(values, "Exposure");
    settings.m_fHighlight = FloatValue(values, "Highlight");
    settings.m_fContrast = FloatValue(values, "Contrast");
    settings.m_fSharpness = FloatValue(values, "Sharpness");
    settings.m_fRetinex = FloatValue(values, "Retinex");
    settings.m_fSaturation = FloatValue(values, "Saturation");
    // The number comes back unsigned, and the cast through a 32-bit signed integer restores a
    // negative one written with "%i": 4294967295 becomes -1.
    const unsigned int space = colour != nullptr ? colour->GetIntPropValue(FUnicodeStr("ColorSpace"), 1) : 1;
    settings.m_ColorSpace = static_cast<FColorSpace>(static_cast<std::int32_t>(space));
    settings.m_cfColorAdjust.R = FloatValue(colour, "ColorAdjustR");
    settings.m_cfColorAdjust.G = FloatValue(colour, "ColorAdjustG");
    settings.m_cfColorAdjust.B = FloatValue(colour, "ColorAdjustB");
    return settings;
}
} // namespace

// The text comes from the localized strings, so the built-in entry cannot be recognised by a fixed
// name; ReadSettings marks it by clearing its flags instead.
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

// The caller owns the returned handle and must close it; both callers here do so through a
// HandleGuard. The url is filled in before anything can fail, because ReadSettings shows it in its
// alert when null comes back.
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
        // No caller will see this handle, so it has to be closed here before it is dropped.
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

// Returns -1 when the folder cannot be opened, 0 when there is no usable file, and otherwise the
// number of elements found under SETTINGS. The built-in entry is not part of that count.
int NamedSettingsFile::ReadSettings(SettingEntryList& list)
{
    list.DeleteAllEntries();
    const FIPSettings builtIn = BuiltInSettings();
    // Added before the folder or file is touched, so every early return below leaves the built-in
    // entry in the list. Its id takes number 0, and the entries from the file start at Custom1.
    if (SettingEntry* first = list.AddEntry(BuiltInName(), &builtIn, FUnicodeStr("Custom0")))
    {
        first->m_bUserFlag = false;
        // MakeTree skips entries with this flag clear. Were it set, the built-in entry would be
        // written to the file and come back at the next read as a second, ordinary setting.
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
        // A trial opening ahead of the parser: a null handle means there is nothing to read and
        // ends quietly, while an exception brings up the alert. The handle is closed again before
        // the parser opens the file by name.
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
    // A tree of another shape counts as having no settings and raises no alert. Only the first
    // child of the root is looked at, so SETTINGS must come first.
    if (root == nullptr || root->m_Name != kRootName || root->m_pFirstChild == nullptr ||
        root->m_pFirstChild->m_Name != kSettingsName)
        return 0;

    int read = 0;
    for (const FPropList* setting = root->m_pFirstChild->m_pFirstChild; setting != nullptr;
         setting = setting->m_pNextSibling)
    {
        ++read;
        // An empty name counts as none: a nameless entry could never be
        // listed, chosen or deleted.
        FUnicodeStr settingName = setting->GetStrPropValue(FUnicodeStr(kNameKey), FUnicodeStr());
        if (settingName.IsEmpty())
            settingName = kUnnamed;
        const FIPSettings settings = SettingOf(*setting);
        FUnicodeStr id;
        // Ids follow the position in the file and are not saved by MakeTree. If the second of
        // three settings is deleted and the list saved, the third changes from Custom3 to Custom2
        // at the next read, so an id must not be kept across reads.
        id.Format("Custom%u", static_cast<unsigned int>(read));
        list.AddEntry(settingName, &settings, id);
    }
    return read;
}

// The caller owns the returned root. Each node is tied to the tree by the parent given to its
// constructor, which is why only the root is kept here.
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
        // The colour factors keep five decimals where the tone values keep two: 1.01234 survives
        // here but would shrink to 1.01 above.
        colour->AddPropPair(FUnicodeStr("ColorAdjustR"), Formatted("%.5f", s.m_cfColorAdjust.R));
        colour->AddPropPair(FUnicodeStr("ColorAdjustG"), Formatted("%.5f", s.m_cfColorAdjust.G));
        colour->AddPropPair(FUnicodeStr("ColorAdjustB"), Formatted("%.5f", s.m_cfColorAdjust.B));
    }
    return root;
}

// False means nothing was reported as written. A folder that cannot be opened gives false without
// an alert, so the caller has to tell the user; a failed write shows its own alert.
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
    // Reached both after a caught exception and after the writer itself answered false, so either
    // failure shows exactly one alert.
    if (!written)
        ShowFileErrorAlert();
    return written;
}
