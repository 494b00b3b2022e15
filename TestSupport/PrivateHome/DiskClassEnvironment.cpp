// Registers the "disk" storage class before the tests of the program linking
// this, for tests that reach files through it without a fixture of their own.
#include <gtest/gtest.h>

#include "FFileSpace.h"
#include "SCDiskPosix.h"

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

[[maybe_unused]] ::testing::Environment* const kDisk = ::testing::AddGlobalTestEnvironment(new DiskEnvironment);
}
