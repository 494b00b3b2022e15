// Runs every test of the program's classes with HOME, the XDG folders and
// TMPDIR in a private temporary folder.
#include "../../Platform/Tests/Support/TestFolders.h"

namespace
{
[[maybe_unused]] ::testing::Environment* const kPrivateHome =
    ::testing::AddGlobalTestEnvironment(new lvtest::PrivateHomeTestEnvironment);
}
