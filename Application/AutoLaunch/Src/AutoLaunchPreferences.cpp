/*
 * Keeps the automatic-launch flag in its preference file. Reading and writing both start with
 * CheckForPrefFile, which opens the folder, and go on to ParsePrefFile, which turns exceptions
 * from the parser into null, so that callers have only a null tree to handle. The getter answers
 * on at each failure. The setter changes a parsed tree in place or builds a new root, and hands
 * either to WriteTree.
 */
#include "AutoLaunchPreferences.h"

#include "FArray.h"
#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIFolder.h"
#include "FPropList.h"
#include "FXmlParser.h"
#include "HandleGuard.h"

#include <exception>

const FUnicodeStr gAutoPrefFileName("AutoLaunchPreferences.xml");

namespace
{
const char* const kPrefFolderName = "TORVA";
const char* const kRootName = "AUTO_LAUNCH_PREFS";
const char* const kStateKey = "State";
const char* const kStateOn = "True";
const char* const kStateOff = "False";

// Owns a parsed tree.
struct TreeOwner
{
    // Stays null when parsing fails, and DeleteFPropList is then handed null. An owner must not be
    // copied: both copies would delete the same tree.
    FPropList* tree = nullptr;
    ~TreeOwner() { FPropList::DeleteFPropList(tree); }
};

// The preference file parsed; null when it is missing, empty or cannot be
// parsed (a partly written or foreign file counts as missing).
FPropList* ParsePrefFile(FIFolder* folder)
{
    FUnicodeStr name = gAutoPrefFileName;
    try
    {
        FXmlParser parser;
        return parser.ParseFile(folder, name);
    }
    catch (const FException& e)
    {
        FDebugPrintf("AutoLaunchPreferences: the preference file cannot be parsed: %s\n", e.Why());
    }
    catch (const std::exception& e)
    {
        FDebugPrintf("AutoLaunchPreferences: the preference file cannot be read: %s\n", e.what());
    }
    return nullptr;
}

bool WriteTree(FPropList* tree, FIFolder* folder)
{
    FUnicodeStr name = gAutoPrefFileName;
    try
    {
        FXmlParser parser;
        return parser.WriteXMLFile(tree, folder, name);
    }
    catch (const FException& e)
    {
        FDebugPrintf("AutoLaunchPreferences: the preference file cannot be written: %s\n", e.Why());
    }
    catch (const std::exception& e)
    {
        FDebugPrintf("AutoLaunchPreferences: the preference file cannot be written: %s\n", e.what());
    }
    return false;
}
} // namespace

FIFolder* CheckForPrefFile(bool& exists)
{
    // Set before the first return, so that the caller has a definite answer beside each null
    // result.
    exists = false;
    FUnicodeStr prefsURL;
    if (!FFileSpace::GetStandardFolderURL(FFileSpace::kPreferencesFolder, prefsURL))
        return nullptr;
    FArray<FUnicodeStr> parts;
    FFileSpace::URLSplitPath(prefsURL.GetUnicodeString(), parts);
    parts.m_Vector.push_back(FUnicodeStr(kPrefFolderName));
    FUnicodeStr folderURL;
    if (!FFileSpace::URLJoinPath(parts, folderURL, true))
        return nullptr;
    FUnicodeStr ignored;
    FIFolder* folder = nullptr;
    try
    {
        // Both ways of failing, an exception and a null handle, end in the same null result.
        folder = FFileSpace::CreateFolderHandle(folderURL.GetUnicodeString(), ignored, false);
    }
    catch (const FException&)
    {
        folder = nullptr;
    }
    if (folder == nullptr)
        return nullptr;
    try
    {
        // Opening the file is the test itself, so a file that is there but cannot be opened for
        // reading counts as absent, and SetEnableStatePref then starts from a new root.
        if (FIFile* file = folder->CreateFileHandle(gAutoPrefFileName.GetUnicodeString(), FIFile::kOpenRead))
        {
            file->Close();
            exists = true;
        }
    }
    catch (const FException&)
    {
        exists = false;
    }
    // Returned even when the file is absent, because SetEnableStatePref needs the folder to write
    // a first file.
    return folder;
}

bool GetEnableStatePref()
{
    bool exists = false;
    HandleGuard<FIFolder> folder(CheckForPrefFile(exists));
    if (!exists)
        return true;
    TreeOwner owner;
    owner.tree = ParsePrefFile(folder.Get());
    if (owner.tree == nullptr)
        return true;
    // The default is kStateOn, so a root without the key compares equal and gives true, while
    // "true" in lower case compares unequal and gives false.
    return owner.tree->GetStrPropValue(FUnicodeStr(kStateKey), FUnicodeStr(kStateOn)) == kStateOn;
}

bool SetEnableStatePref(bool enable)
{
    bool exists = false;
    HandleGuard<FIFolder> folder(CheckForPrefFile(exists));
    if (folder.Get() == nullptr)
        return false;
    const FUnicodeStr state(enable ? kStateOn : kStateOff);
    TreeOwner owner;
    // A file that is absent leaves the tree null, just as a failed parse does, and both go on to
    // the new root below.
    if (exists)
        owner.tree = ParsePrefFile(folder.Get());
    if (owner.tree != nullptr)
    {
        // Every tree the reader gives can be written back; a write that
        // fails leaves the file as it was.
        owner.tree->SetStrPropValue(FUnicodeStr(kStateKey), state);
        return WriteTree(owner.tree, folder.Get());
    }
    // Handed to the owner at once, so it is freed whether or not the write succeeds.
    owner.tree = new FPropList(nullptr, kRootName);
    owner.tree->SetStrPropValue(FUnicodeStr(kStateKey), state);
    return WriteTree(owner.tree, folder.Get());
}
