/*
 * Formats debug text and reports failed assertions, passing each text to one process-wide sink, or
 * to stderr when no sink is set and LUMIVANE_DEBUG is "1". AssertError builds its report, sends it
 * through FDebugPrintf and LogFile, and then throws unless the flags mark an assumption.
 */
#include "FDebug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "CLocaleFormat.h"
#include "FException.h"

namespace
{
// The installed sink. Kept on the heap and never destroyed, so that debug
// output from static destructors still finds it.
struct SinkState
{
    std::mutex mutex;
    std::shared_ptr<const FDebugPrintSink> sink;
    // Lets LogFile skip the mutex while no sink is set. It is written only under the mutex,
    // together with the sink.
    std::atomic<bool> installed{false};
};

SinkState& State()
{
    static SinkState* state = new SinkState;
    return *state;
}

bool DebugToStderr()
{
    // Read once, at the first text that finds no sink; later changes of the variable have no
    // effect.
    static const bool enabled = [] {
        const char* value = getenv("LUMIVANE_DEBUG");
        return value && strcmp(value, "1") == 0;
    }();
    return enabled;
}
} // namespace

int FDebugPrintf(const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int n = CLocaleVformatCut(buffer, sizeof(buffer), format, args);
    va_end(args);
    LogFile(buffer);
    return n;
}

void LogFile(const char* text)
{
    if (!text)
        return;
    SinkState& state = State();
    if (state.installed.load(std::memory_order_acquire))
    {
        // The pointer is copied under the lock but called outside it, so a sink may itself print
        // or replace the sink without a deadlock, and a sink replaced meanwhile stays alive until
        // this call ends.
        std::shared_ptr<const FDebugPrintSink> sink;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            sink = state.sink;
        }
        if (sink)
        {
            (*sink)(text);
            return;
        }
    }
    if (DebugToStderr())
        fputs(text, stderr);
}

FDebugPrintSink SetDebugPrintSink(FDebugPrintSink sink)
{
    SinkState& state = State();
    std::shared_ptr<const FDebugPrintSink> installed;
    if (sink)
        installed = std::make_shared<const FDebugPrintSink>(std::move(sink));
    std::shared_ptr<const FDebugPrintSink> previous;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        previous.swap(state.sink);
        state.sink = installed;
        state.installed.store(installed != nullptr, std::memory_order_release);
    }
    return previous ? *previous : FDebugPrintSink();
}

void AssertError(const char* file, unsigned int line, const char* test,
                 unsigned int flags, unsigned int param)
{
    const bool assumption = (flags & kAssertAssumption) != 0;
    std::string report = assumption ? "\nASSUMPTION FAILED\n" : "\nASSERTION FAILED\n";
    report += "\tFile:  ";
    report += file ? file : "?";
    char number[64];
    CLocaleSnprintf(number, sizeof(number), "\n\tLine:  %u\n", line);
    report += number;
    report += "\tTest:  ";
    report += test ? test : "?";
    report += "\n";
    if (flags & kAssertWithParam)
    {
        CLocaleSnprintf(number, sizeof(number), "\tParam: 0x%08X = %d\n", param,
                        static_cast<int>(param));
        report += number;
    }
    // Passed through "%s" because the test text may hold percent signs. The print cuts a report at
    // 2047 characters, while the exception is given all of it.
    FDebugPrintf("%s", report.c_str());
    if (!assumption)
        throw FException(report.c_str());
}
