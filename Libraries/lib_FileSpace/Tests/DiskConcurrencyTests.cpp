#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Support/DiskTestSupport.h"

using namespace lvtest;

namespace
{
// The disk class and the volume list are shared by every thread; handles
// are not. Several threads at once make, write, list, read and delete files
// in folders of their own.
using DiskConcurrency = DiskTest;

// prefix, n, suffix; built by appending ("t" + std::to_string(n) draws a
// false overlap alarm from the optimiser).
std::string Numbered(const char* prefix, int n, const char* suffix)
{
    std::string text = prefix;
    text += std::to_string(n);
    text += suffix;
    return text;
}

TEST_F(DiskConcurrency, ThreadsUseTheDiskClassAtOnce)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            const std::string folder = Numbered("t", t, "/");
            FUnicodeStr name;
            for (int round = 0; round < kRounds; ++round)
            {
                FIFolder* dir = FFileSpace::CreateFolderHandle(URL(folder).GetUnicodeString(), name, true);
                if (dir == nullptr)
                {
                    ++failures;
                    continue;
                }
                const std::string file = Numbered("f", round, ".K7R");
                if (FIFile* out = dir->CreateFileHandle(U(file).GetUnicodeString(), FIFile::kOpenWrite))
                {
                    out->Write(file.data(), file.size());
                    out->Close();
                }
                FArray<FUnicodeStr> files;
                dir->FindFiles(files);
                if (files.m_Vector.size() != 1u || S(files.m_Vector[0]) != file)
                    ++failures;
                if (FFileSpace::GetFileSize(URL(folder + file).GetUnicodeString()) != file.size())
                    ++failures;
                FUnicodeStr url = dir->GetURL();
                if (S(url) != S(URL(folder)))
                    ++failures;
                if (!dir->DeleteFile(U(file).GetUnicodeString()))
                    ++failures;
                dir->Close();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}
}
