// Runs every platform test with HOME, the XDG folders and TMPDIR in a
// private temporary folder.
#include "TestFolders.h"

namespace
{
[[maybe_unused]] ::testing::Environment* const kPrivateHome =
    ::testing::AddGlobalTestEnvironment(new lvtest::PrivateHomeTestEnvironment);
}
