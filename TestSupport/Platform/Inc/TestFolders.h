// Test helpers: a private temporary folder removed with its contents, and a
// scoped change of an environment variable. Header-only so that the tests of
// the libraries above the platform layer can use them too.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lvtest
{
class TempFolder
{
public:
    TempFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lvtest-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder() { Remove(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Removes a tree, making its folders writable first.
    static void Remove(const std::string& path)
    {
        nftw(path.c_str(), [](const char* p, const struct stat* st, int type, FTW*) {
            if (type == FTW_D || type == FTW_DNR)
                chmod(p, (st->st_mode & 07777) | 0700);
            return 0;
        }, 16, FTW_PHYS);
        nftw(path.c_str(), [](const char* p, const struct stat*, int, FTW*) {
            remove(p);
            return 0;
        }, 16, FTW_DEPTH | FTW_PHYS);
    }

private:
    std::string m_path;
};

class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

inline bool WriteFile(const std::string& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

inline std::string ReadFile(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// The names in a folder (without "." and ".."), sorted; empty when it
// cannot be read.
inline std::vector<std::string> ListNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (const dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool Exists(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}
}

namespace lvtest
{
// Points HOME, the XDG folders (the runtime folder too, mode 0700) and TMPDIR
// at a private temporary folder for the whole test run, so that no test can
// reach the real home folder, the real trash or another run's sockets.
class PrivateHomeEnvironment
{
public:
    PrivateHomeEnvironment()
        : m_home(), m_vars{{"HOME", m_home.Path()},
                           {"XDG_CONFIG_HOME", m_home / "config"},
                           {"XDG_DATA_HOME", m_home / "data"},
                           {"XDG_CACHE_HOME", m_home / "cache"},
                           {"XDG_RUNTIME_DIR", m_home / "run"},
                           {"TMPDIR", m_home / "tmp"}}
    {
        mkdir((m_home / "tmp").c_str(), 0700);
        mkdir((m_home / "run").c_str(), 0700);
    }
    const TempFolder& Home() const { return m_home; }

private:
    struct Var
    {
        Var(const char* name, const std::string& value) : env(name, value.c_str()) {}
        ScopedEnv env;
    };
    TempFolder m_home;
    Var m_vars[6];
};
}

namespace lvtest
{
// Registers a PrivateHomeEnvironment for the whole run:
//   ::testing::AddGlobalTestEnvironment(new lvtest::PrivateHomeTestEnvironment);
class PrivateHomeTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_env = std::make_unique<PrivateHomeEnvironment>(); }
    void TearDown() override { m_env.reset(); }

private:
    std::unique_ptr<PrivateHomeEnvironment> m_env;
};
}
