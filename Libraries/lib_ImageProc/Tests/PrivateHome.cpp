// Runs every image-processing test with HOME, the XDG folders (and so the
// trash that deleted images go to) and TMPDIR in a private temporary folder.
#include "Support/FileTestSupport.h"

namespace
{
[[maybe_unused]] ::testing::Environment* const kPrivateHome =
    ::testing::AddGlobalTestEnvironment(new lvtest::PrivateHomeTestEnvironment);
}
