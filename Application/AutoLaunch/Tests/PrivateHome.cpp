// Runs every test with HOME, the XDG folders and TMPDIR in a private
// temporary folder, and the "disk" storage class registered.
#include "FFileSpace.h"
#include "SCDiskPosix.h"

#include "TestFolders.h"

namespace
{
class DiskEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        FUnicodeStr path;
        if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), path) == nullptr)
            RegisterStorageClassDisk();
    }
};

[[maybe_unused]] ::testing::Environment* const kPrivateHome =
    ::testing::AddGlobalTestEnvironment(new lvtest::PrivateHomeTestEnvironment);
[[maybe_unused]] ::testing::Environment* const kDisk = ::testing::AddGlobalTestEnvironment(new DiskEnvironment);
}
