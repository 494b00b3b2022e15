/*
 * Tries four installed locale names in turn, then falls back to one compiled by localedef. A
 * candidate counts only once localeconv reports a comma. The compiled locale is found through
 * LOCPATH, which stays set afterwards. The setting is process-wide, so nested objects must end in
 * reverse order.
 */
#include "DecimalCommaLocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
// Only LC_NUMERIC is switched, so a single-byte character set serves and
// compiles about twice as fast as UTF-8.
const char* const kName = "de_DE.ISO-8859-1";

bool HasDecimalComma()
{
    const lconv* conv = localeconv();
    return conv && conv->decimal_point && strcmp(conv->decimal_point, ",") == 0;
}

// A private folder holding a compiled German locale, removed at exit.
class BuiltLocale
{
public:
    BuiltLocale()
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/lv_locale_XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_dir = pattern;
        // The last path component must equal kName, since setlocale looks for a folder of that
        // name under LOCPATH.
        const std::string target = m_dir + "/" + kName;
        const char* argv[] = {"localedef", "-i", "de_DE", "-f", "ISO-8859-1", target.c_str(), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv),
                         environ) == 0 &&
            waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            m_ok = true;
    }
    ~BuiltLocale()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }
    bool Ok() const { return m_ok; }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
    bool m_ok = false;
};
} // namespace

DecimalCommaLocale::DecimalCommaLocale()
{
    const char* current = setlocale(LC_NUMERIC, nullptr);
    // Copied, because later setlocale calls may overwrite the returned string.
    m_previous = current ? current : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    {
        if (setlocale(LC_NUMERIC, name) && HasDecimalComma())
        {
            m_active = true;
            return;
        }
    }
    // Built on first need; a failed build is remembered too and not retried.
    static BuiltLocale built;
    if (!built.Ok())
        return;
    setenv("LOCPATH", built.Dir().c_str(), 1);
    m_active = setlocale(LC_NUMERIC, kName) != nullptr && HasDecimalComma();
    if (!m_active)
        setlocale(LC_NUMERIC, m_previous.c_str());
}

DecimalCommaLocale::~DecimalCommaLocale()
{
    if (m_active)
        setlocale(LC_NUMERIC, m_previous.c_str());
}
