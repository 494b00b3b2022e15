// Runs every test of the program linking this with HOME, the XDG folders
// (and so the trash) and TMPDIR in a private temporary folder.
#include "TestFolders.h"

namespace
{
[[maybe_unused]] ::testing::Environment* const kPrivateHome =
    ::testing::AddGlobalTestEnvironment(new lvtest::PrivateHomeTestEnvironment);
}
