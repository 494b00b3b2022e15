// Runs every file-space test with HOME, the XDG folders (and so the trash)
// and TMPDIR in a private temporary folder.
#include "Support/DiskTestSupport.h"

namespace
{
[[maybe_unused]] ::testing::Environment* const kPrivateHome =
    ::testing::AddGlobalTestEnvironment(new lvtest::PrivateHomeTestEnvironment);
}
