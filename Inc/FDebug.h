// Diagnostics: the one debug-print entry point, its sink and the assertion
// routine.
//
// Debug output is discarded by default. With the environment variable
// LUMIVANE_DEBUG=1 it goes to stderr; a sink installed with
// SetDebugPrintSink receives every text instead (tests use it to observe
// diagnostics).
#pragma once

#include <functional>

// Formats printf-style (at most 2047 characters, cut beyond that) and passes
// the text to LogFile; returns the number of characters formatted.
int FDebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The sink of all debug output.
void LogFile(const char* text);

using FDebugPrintSink = std::function<void(const char* text)>;
// Installs a sink for debug texts (an empty function removes it) and returns
// the previous one. Thread-safe; the sink may be called from any thread and
// must not install another sink from inside the call.
FDebugPrintSink SetDebugPrintSink(FDebugPrintSink sink);

// Flag bits of AssertError.
enum : unsigned int
{
    kAssertAssumption = 1, // only logged, nothing thrown
    kAssertWithParam = 2,  // adds the parameter line
};

// Reports a failed internal test: logs "\nASSERTION FAILED\n" (or
// "\nASSUMPTION FAILED\n" for an assumption) with file, line and test, and
// unless it is an assumption throws an FException whose Why() is the report.
void AssertError(const char* file, unsigned int line, const char* test,
                 unsigned int flags, unsigned int param);

// Checks an expression; a false one throws through AssertError.
#define FASSERT(test) \
    ((test) ? (void)0 : AssertError(__FILE__, __LINE__, #test, 0, 0))
// Checks an assumption; a false one is only logged.
#define FASSUME(test) \
    ((test) ? (void)0 : AssertError(__FILE__, __LINE__, #test, kAssertAssumption, 0))
