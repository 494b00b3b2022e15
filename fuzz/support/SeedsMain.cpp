// fuzz_seeds FOLDER: writes the seed corpus of every target as
// FOLDER/<target>/<name>, replacing whatever the folder held.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "FException.h"
#include "Support/FileTestSupport.h"
#include "Seeds.h"

namespace lvfuzz
{
namespace
{
// The map is built on the first call, so a registration made while static objects are initialised
// finds it ready, whichever source file comes first.
std::map<std::string, SeedMaker>& Makers()
{
    static std::map<std::string, SeedMaker> makers;
    return makers;
}
} // namespace

void SeedSet::Add(const std::string& name, Bytes bytes)
{
    // A repeated name is kept here; main refuses it when writing.
    m_Seeds.emplace_back(name, std::move(bytes));
}

void SeedSet::Add(const std::string& name, const std::string& text)
{
    Add(name, Bytes(text.begin(), text.end()));
}

// The constant result lets a static variable's initialiser make the call. Registering a target
// again replaces its maker.
bool RegisterSeedMaker(const char* target, SeedMaker maker)
{
    Makers()[target] = maker;
    return true;
}
} // namespace lvfuzz

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    lvtest::EnsureDiskRegistered();
    const std::filesystem::path root = argv[1];
    for (const auto& [target, maker] : lvfuzz::Makers())
    {
        lvfuzz::SeedSet seeds;
        try
        {
            // The maker runs before the old folder is removed, so a throw leaves this target's
            // previous seeds on disk.
            maker(seeds);
        }
        catch (const FException& e)
        {
            std::fprintf(stderr, "fuzz_seeds: %s: %s %s\n", target.c_str(), e.What(), e.Why());
            return 1;
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "fuzz_seeds: %s: %s\n", target.c_str(), e.what());
            return 1;
        }
        const std::filesystem::path folder = root / target;
        // Only this target's folder is emptied; other entries under the root stay.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::set<std::string> names;
        for (const auto& [name, bytes] : seeds.Seeds())
        {
            // A second seed of the same name would share the first one's path, so the run stops
            // with the earlier files already written.
            if (!names.insert(name).second)
            {
                std::fprintf(stderr, "fuzz_seeds: %s has two seeds named %s\n", target.c_str(), name.c_str());
                return 1;
            }
            lvtest::WriteFileBytes((folder / name).string(), bytes);
        }
        std::printf("%s: %zu seeds\n", target.c_str(), seeds.Seeds().size());
    }
    return 0;
}
