// Test helper: the texts of the debug print while an object lives, instead of
// the console. Header-only so that the tests of the libraries above the
// platform layer can use it too.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "FDebug.h"

namespace lvtest
{
// Collects the debug print while alive, then restores the sink it replaced.
class DebugCapture
{
public:
    DebugCapture()
    {
        m_Previous = SetDebugPrintSink([this](const char* text) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Lines.emplace_back(text);
        });
    }
    ~DebugCapture() { SetDebugPrintSink(m_Previous); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // The texts in the order printed, one per call of the print.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines;
    }
    // The texts that begin with the prefix.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines())
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        return found;
    }
    // Everything printed, joined.
    std::string Text() const
    {
        std::string text;
        for (const std::string& line : Lines())
            text += line;
        return text;
    }
    // Forgets what was printed so far.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.clear();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
    FDebugPrintSink m_Previous;
};
} // namespace lvtest
