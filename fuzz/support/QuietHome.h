// The home of the fuzz targets of the windows' own files (named settings,
// the automatic-launch preference file, the user defaults): HOME and the XDG
// folders (made) in a private temporary folder for the whole run (in /dev/shm
// where there is one), the "disk" storage class registered, and no alert and
// no debug print on the terminal. A target meets every failure a file can
// cause, and printing each would cost more than the input and bury a finding.
#pragma once

#include <string>

namespace lvfuzz
{
class QuietHome
{
public:
    // Sets the home up on the first call; the folder is removed at exit.
    static const QuietHome& Get();

    // The private home folder and a path inside it.
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    explicit QuietHome(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};
} // namespace lvfuzz
