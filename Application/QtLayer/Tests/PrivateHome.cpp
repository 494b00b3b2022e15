// Runs every test of the program's classes with HOME, the XDG folders and
// TMPDIR in a private temporary folder, and with a QApplication on Qt's
// offscreen platform for the widget tests.
#include "Support/QtTestEnvironment.h"

namespace
{
#if defined(__SANITIZE_THREAD__)
// Qt's libraries are not built with ThreadSanitizer: the suites run there
// (Concurrency) drive classes without widgets and get the private home only.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new lvtest::PrivateHomeTestEnvironment);
#else
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new lvtest::QtTestEnvironment);
#endif
}
