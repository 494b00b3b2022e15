// Fuzz target of the automatic-launch preference file that the program and
// its helper share: the input is AutoLaunchPreferences.xml in the folder
// TORVA of a private preferences folder. Automatic launching is switched off
// and on again, as the preferences window does. Nothing is documented to
// throw. Checks:
// - each switch is written and read back as set;
// - a file that parses keeps everything else it holds: read back, it is the
//   tree that was read with only "State" changed (element texts apart, which
//   the writer never writes);
// - a file that does not parse becomes the root with "State" alone.
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "AutoLaunchPreferences.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFolder.h"
#include "FPlatformFolders.h"
#include "FPropList.h"
#include "FXmlParser.h"
#include "FuzzTarget.h"
#include "HandleGuard.h"
#include "QuietHome.h"

namespace
{
constexpr const char* kTarget = "autolaunch_prefs";

struct TreeDeleter
{
    void operator()(FPropList* tree) const { FPropList::DeleteFPropList(tree); }
};
using Tree = std::unique_ptr<FPropList, TreeDeleter>;

const std::string& PrefFilePath()
{
    static const std::string path = [] {
        lvfuzz::QuietHome::Get();
        const std::string folder = FPlatformFolders::Config() + "/TORVA";
        mkdir(folder.c_str(), 0700);
        return folder + "/AutoLaunchPreferences.xml";
    }();
    return path;
}

// The file as the programs parse it; null when it does not parse.
Tree ParsePrefFile()
{
    bool exists = false;
    HandleGuard<FIFolder> folder(CheckForPrefFile(exists));
    if (!exists)
        return nullptr;
    try
    {
        FUnicodeStr name = gAutoPrefFileName;
        FXmlParser parser;
        return Tree(parser.ParseFile(folder.Get(), name));
    }
    catch (const FException&)
    {
        return nullptr;
    }
}

// The same names, pairs (unit for unit, in order) and shape; texts are not
// compared.
bool SameTree(const FPropList* a, const FPropList* b)
{
    for (; a != nullptr && b != nullptr; a = a->m_pNextSibling, b = b->m_pNextSibling)
    {
        if (!(a->m_Name == b->m_Name))
            return false;
        const FPropPair* p = a->m_pPropPairs;
        const FPropPair* q = b->m_pPropPairs;
        for (; p != nullptr && q != nullptr; p = p->m_pNextPair, q = q->m_pNextPair)
            if (!(p->m_Key == q->m_Key) || !(p->m_Value == q->m_Value))
                return false;
        if (p != nullptr || q != nullptr || !SameTree(a->m_pFirstChild, b->m_pFirstChild))
            return false;
    }
    return a == nullptr && b == nullptr;
}

void CheckSwitch(bool enable, const FPropList* before)
{
    lvfuzz::Expect(SetEnableStatePref(enable), kTarget, "the state was not written");
    lvfuzz::Expect(GetEnableStatePref() == enable, kTarget, "the state read back is not the state written");
    const Tree after = ParsePrefFile();
    lvfuzz::Expect(after != nullptr, kTarget, "the file written does not parse");
    Tree expected(before != nullptr ? before->CreateClone() : new FPropList(nullptr, "AUTO_LAUNCH_PREFS"));
    expected->SetStrPropValue(FUnicodeStr("State"), FUnicodeStr(enable ? "True" : "False"));
    lvfuzz::Expect(SameTree(expected.get(), after.get()), kTarget,
                   before != nullptr ? "the file lost what else it held" : "a file that did not parse was not replaced");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = PrefFilePath();
    unlink(path.c_str());
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.flush())
            lvfuzz::Finding(kTarget, "cannot write the input file", path.c_str());
    }
    lvfuzz::Guard<>(kTarget, [&] {
        const Tree before = ParsePrefFile();
        lvfuzz::Consume(GetEnableStatePref() ? 1u : 0u);
        CheckSwitch(false, before.get());
        CheckSwitch(true, before.get());
    });
    return 0;
}
