// Runs every test of the program's classes with HOME, the XDG folders and
// TMPDIR in a private temporary folder, and with a QApplication on Qt's
// offscreen platform for the widget tests.
#include "Support/QtTestEnvironment.h"

namespace
{
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new lvtest::QtTestEnvironment);
}
