#include "QuietHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "FAlert.h"
#include "FDebug.h"
#include "FFileSpace.h"
#include "FUnicodeStr.h"
#include "SCDiskPosix.h"
#include "TestFolders.h"

namespace
{
// The home is made in memory where the machine has a memory file system: the
// targets write and sync their files for every input, which on a disk shared
// with other work took most of each run.
bool HomeInMemory()
{
    struct stat st{};
    if (stat("/dev/shm", &st) != 0 || !S_ISDIR(st.st_mode) || access("/dev/shm", W_OK) != 0)
        return false;
    setenv("TMPDIR", "/dev/shm", 1);
    return true;
}

// Answers every alert with its first button, silently.
class SilentPresenter : public FAlert::Presenter
{
public:
    int Run(const FAlert::Request&) override { return FAlert::kFirstButton; }
};
} // namespace

namespace lvfuzz
{
const QuietHome& QuietHome::Get()
{
    // The environment stays set for the whole run; the folder goes at exit.
    [[maybe_unused]] static const bool inMemory = HomeInMemory();
    static const lvtest::PrivateHomeEnvironment environment;
    static const QuietHome home = [] {
        for (const char* folder : {"config", "data", "cache"})
            mkdir((environment.Home() / folder).c_str(), 0700);
        SetDebugPrintSink([](const char*) {});
        FAlert::SetPresenter(std::make_shared<SilentPresenter>());
        FUnicodeStr rest;
        if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), rest) == nullptr)
            RegisterStorageClassDisk();
        return QuietHome(environment.Home().Path());
    }();
    return home;
}
} // namespace lvfuzz
