// The folder tree's children of a folder of 2,000 subfolders against the
// plainest listing that tells folders apart: readdir of the same folder and
// one stat per entry. Each side lists the folder afresh every time.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "FileSystemItem.h"

namespace
{
using namespace benchfloors;

// Creates a folder of empty subfolders on first use, times a bare directory listing of it as the
// floor, then times a new tree item counting its children. The listing also serves as a check that
// the folder is complete before the tree is measured.
const int gContext = (ReportMachine(), 0);

constexpr int kFolders = 2000;

const std::string& Folder()
{
    static BenchTempFolder temp("lvbench-tree");
    static const std::string folder = [] {
        const std::string path = temp.Path("many");
        if (mkdir(path.c_str(), 0755) != 0)
        {
            perror("bench_tree: mkdir");
            exit(1);
        }
        for (int i = 0; i < kFolders; ++i)
        {
            // Starting at 10000 keeps the names equally long, "Folder 10000" to "Folder 11999".
            const std::string child = path + "/Folder " + std::to_string(10000 + i);
            if (mkdir(child.c_str(), 0755) != 0)
            {
                perror("bench_tree: mkdir");
                exit(1);
            }
        }
        return path;
    }();
    return folder;
}

int ReaddirAndStat(const std::string& folder)
{
    int folders = 0;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened counts as empty, which the benchmark's count check then
    // reports.
    if (dir == nullptr)
        return 0;
    while (const dirent* entry = readdir(dir))
    {
        // Skips "." and ".." along with hidden entries.
        if (entry->d_name[0] == '.')
            continue;
        struct stat st;
        // stat follows links, so a link to a folder counts; an entry whose stat fails does not.
        if (stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ++folders;
    }
    closedir(dir);
    return folders;
}

double FloorSeconds()
{
    static const double seconds = SecondsPerRun([] { benchmark::DoNotOptimize(ReaddirAndStat(Folder())); }, 15);
    return seconds;
}

void BM_TreeChildren(benchmark::State& state)
{
    const std::string& folder = Folder();
    if (ReaddirAndStat(folder) != kFolders)
    {
        state.SkipWithError("the folder does not hold its subfolders");
        return;
    }
    RunAgainstFloor(state, FloorSeconds(), [&] {
        // A new item in each run, so no children kept from an earlier run shorten the time.
        FileSystemItem item(folder, nullptr);
        benchmark::DoNotOptimize(item.numberOfChildren());
    });
    // The timed items are gone by now, so the count is checked on another one, outside the timing.
    FileSystemItem check(folder, nullptr);
    if (check.numberOfChildren() != kFolders)
        state.SkipWithError("the tree lists another number of folders");
}
BENCHMARK(BM_TreeChildren)->Unit(benchmark::kMillisecond)->Iterations(30);
}
