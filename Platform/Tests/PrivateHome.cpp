// Runs every platform test with HOME, the XDG folders and TMPDIR in a
// private temporary folder.
#include <gtest/gtest.h>

#include <memory>

#include "Support/TestFolders.h"

namespace
{
class PrivateHome : public ::testing::Environment
{
public:
    void SetUp() override { m_env = std::make_unique<lvtest::PrivateHomeEnvironment>(); }
    void TearDown() override { m_env.reset(); }

private:
    std::unique_ptr<lvtest::PrivateHomeEnvironment> m_env;
};

[[maybe_unused]] ::testing::Environment* const kPrivateHome =
    ::testing::AddGlobalTestEnvironment(new PrivateHome);
}
