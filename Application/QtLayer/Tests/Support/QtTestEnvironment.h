// The environment of the widget tests: HOME, the XDG folders and TMPDIR in a
// private temporary folder, Qt on its offscreen platform (no display needed)
// and one QApplication for the whole run. Registered once per test program:
//   ::testing::AddGlobalTestEnvironment(new lvtest::QtTestEnvironment);
#pragma once

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "TestFolders.h"
#include "LoginWindowItem.h"

namespace lvtest
{
class QtTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_home = std::make_unique<PrivateHomeEnvironment>();
        m_platform = std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", "offscreen");
        const std::string runtime = m_home->Home() / "runtime";
        mkdir(runtime.c_str(), 0700);
        m_runtime = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime.c_str());
        // The program seems to run from a private install tree without a
        // helper, so that no test starts or stops the build tree's helper.
        SetLVOwnExecutableForTesting(m_home->Home() / "install/bin/LumiVane");
        static int argc = 1;
        static char name[] = "Application_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        SetLVOwnExecutableForTesting("");
        m_app.reset();
        m_runtime.reset();
        m_platform.reset();
        m_home.reset();
    }

private:
    std::unique_ptr<PrivateHomeEnvironment> m_home;
    std::unique_ptr<ScopedEnv> m_platform;
    std::unique_ptr<ScopedEnv> m_runtime;
    std::unique_ptr<QApplication> m_app;
};
}
