// The regression driver of a fuzz target: the target's LLVMFuzzerTestOneInput
// linked into a plain program that feeds it the empty input and then every
// file of the folders named on the command line, in name order. The tests
// run it on the target's seed corpus and its committed regression inputs, so
// each input that once found a fault is tried again in every build.
//
//   fuzz_regress_<target> [--optional] FOLDER ...
//
// A folder that does not exist fails the run, unless --optional stands
// before it (a target need not have regression inputs yet). A finding
// aborts inside the target, after the driver has named the input.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTarget.h"

namespace
{
std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
    {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return bytes;
}

void Feed(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // Named first, so that a finding shows which input caused it.
    std::fprintf(stderr, "input %s (%zu bytes)\n", name.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    bool optional = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--optional") == 0)
        {
            optional = true;
            continue;
        }
        const std::filesystem::path folder = argv[i];
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
        {
            if (optional)
            {
                optional = false;
                continue;
            }
            std::fprintf(stderr, "no folder %s\n", folder.c_str());
            return 2;
        }
        optional = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    Feed("(empty)", {});
    for (const auto& file : files)
        Feed(file.string(), ReadAll(file));
    std::printf("%zu inputs passed\n", files.size() + 1);
    return 0;
}
