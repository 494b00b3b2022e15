// What the review window's benchmarks share: the Qt application the window
// lives in (offscreen, with the program's Qt services installed), the
// photograph-like JPEG they open and the turns of the main loop on its real
// clock until the window is done (which the other windows' benchmarks use
// too).
#pragma once

#include <QApplication>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchTempFolder.h"
#include "FJPEGLineWriter.h"
#include "FMainQueue.h"
#include "FQtServices.h"

namespace benchreview
{
// The application, made on the first call with `name` as the program's
// name (later calls return the same one).
inline QApplication& Application(const char* name)
{
    static int argc = 1;
    static std::string programName = name;
    static char* argv[] = {programName.data(), nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* made = new QApplication(argc, argv);
        FQtServices::Install();
        return made;
    }();
    return *app;
}

// A photograph-like JPEG of `columns` x `rows` named `name` in `folder`:
// smooth colour with some texture. A failed write throws.
inline void WritePhotoJpeg(const BenchTempFolder& folder, const std::string& name, int columns, int rows)
{
    FJPEGLineWriter writer(folder.URL(name).GetUnicodeString(), 10, true);
    writer.SetDimensions(columns, rows, 7);
    std::vector<std::uint8_t> row(std::size_t(columns) * 3);
    for (int y = 0; y < rows; ++y)
    {
        for (int x = 0; x < columns; ++x)
        {
            row[x * 3] = static_cast<std::uint8_t>(x * 255 / columns);
            row[x * 3 + 1] = static_cast<std::uint8_t>(y * 255 / rows);
            row[x * 3 + 2] = static_cast<std::uint8_t>(((x ^ y) & 31) + 100);
        }
        writer.WriteLine(row.data(), 7);
    }
    writer.Finish();
}

// Turns the main loop in 1 ms steps until `done` holds (false after 60 s).
template <typename Done>
bool TurnUntil(Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        FMainQueue::RunFor(0.001);
    }
    return true;
}
} // namespace benchreview
