#include "VbnPathAddition.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "FAlert.h"
#include "FDebug.h"
#include "FFileSpace.h"
#include "FIStorageClass.h"
#include "FLocalizedString.h"
#include "FPlatformFolders.h"
#include "FPlatformPath.h"
#include "FUnicodeStr.h"

namespace vbn_path_detail
{
constexpr char kProgramFolderName[] = "TORVA LumiVane";

bool SomethingAt(const std::string& path)
{
    struct stat st{};
    // lstat does not follow links, so a link whose target is gone still counts as something.
    return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    // stat follows links, so a link to a folder is a folder here.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::u16string ToText(const FUnicodeStr& text)
{
    const auto* units = reinterpret_cast<const char16_t*>(text.GetUnicodeString());
    return std::u16string(units, text.GetLength());
}

// Makes the program's folder; false when it is not a folder afterwards.
bool MakeProgramFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) == 0)
        return true;
    // Another thread or process may have made it meanwhile.
    const int error = errno;
    if (IsFolder(folder))
        return true;
    FDebugPrintf("getUserApplicationSuportFolderTORVA: cannot make %s: %s\n", folder.c_str(), strerror(error));
    return false;
}
} // namespace vbn_path_detail

std::u16string convertPathToBrenikURLString(std::string_view nativePath)
{
    using namespace vbn_path_detail;
    // A zero byte would end the path early in the C calls, and a different file would be asked
    // for.
    if (nativePath.empty() || nativePath.find('\0') != std::string_view::npos)
        return {};
    // Absolute paths are normalized against the root; only relative ones need the current folder,
    // which may be unavailable.
    std::string base = "/";
    if (nativePath.front() != '/')
    {
        base = FPlatformPath::CurrentFolder();
        if (base.empty())
            return {};
    }
    // The URL names the path as written, "." and ".." taken in the text, so
    // existence is asked of that same path.
    const std::string path = FPlatformPath::Normalize(nativePath, base);
    // A path that does not exist yet is accepted when its parent folder does, so a file about to
    // be created can be named.
    if (!SomethingAt(path) && !IsFolder(FPlatformPath::ParentFolder(path)))
        return {};

    FUnicodeStr rest;
    FIStorageClass* disk = GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), rest);
    if (disk == nullptr)
    {
        FDebugPrintf("convertPathToBrenikURLString: the \"disk\" storage class is not registered\n");
        return {};
    }
    const std::u16string text = FPlatformPath::DecodeName(path);
    FUnicodeStr diskPath;
    if (!disk->ConvertNativeToPath(reinterpret_cast<const unsigned short*>(text.c_str()), diskPath))
        return {};
    std::u16string url = u"disk://" + ToText(diskPath);
    // A trailing slash in the given path is carried over to the URL, but not doubled where the URL
    // already ends in one.
    if (nativePath.back() == '/' && url.back() != u'/')
        url += u'/';
    return url;
}

std::u16string convertPathToBrenikURLString(std::u16string_view path)
{
    std::string native;
    if (!FPlatformPath::EncodeName(path, native))
        return {};
    return convertPathToBrenikURLString(std::string_view(native));
}

std::u16string getUserApplicationSuportFolderTORVA()
{
    using namespace vbn_path_detail;
    const std::string base = FPlatformFolders::Data();
    if (base.empty() || !IsFolder(base))
    {
        FDebugPrintf("getUserApplicationSuportFolderTORVA: no data folder for this user\n");
        return {};
    }
    const std::string folder = base + "/" + kProgramFolderName;
    // MakeProgramFolder runs only when the folder is missing. If that fails the user is warned and
    // the URL is still made, since the data folder above it exists.
    if (!IsFolder(folder) && !MakeProgramFolder(folder))
        FAlert::Run(FAlert::kWarningStyle, FLocalizedString::Get("InvalidReadOnlyMessage"), u"", {u"OK"});
    return convertPathToBrenikURLString(std::string_view(folder));
}

std::weak_ordering compareLengthDescending(const std::string* a, const std::string* b)
{
    if (a == nullptr || b == nullptr)
        return std::weak_ordering::equivalent;
    // The operands are swapped so that longer texts come first: sizes 3 and 5 compare as greater,
    // which places a after b.
    return b->size() <=> a->size();
}

std::weak_ordering compareLengthDescending(const std::u16string* a, const std::u16string* b)
{
    if (a == nullptr || b == nullptr)
        return std::weak_ordering::equivalent;
    // Counts UTF-16 units, so a character outside the first plane counts as two.
    return b->size() <=> a->size();
}
