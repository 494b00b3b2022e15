// Opening a document with the user's preferred application, and the signals
// of the programs this program starts.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace FPlatformLaunch
{
// Starts `program` (found through PATH, "xdg-open" by default) with `path`
// as its one argument, directly and never through a shell, so that no
// character of the path can change what runs. Returns 0 when the program
// was started, else an errno value (ENOENT when it cannot be found).
//
// When `child` is null the program is left to run on its own and is reaped
// in the background; otherwise its process id is stored there and the
// caller must wait for it (waitpid).
//
// `ended`, when given (and `child` is null), is called on the thread that
// reaps the program once it ends, with its exit status (0 when it did its
// work; 128 + the signal's number when a signal ended it). An opener that
// finds no program for the document, or no browser, ends with a failure
// only then.
int Open(const std::string& path, const char* program = "xdg-open", pid_t* child = nullptr,
         std::function<void(int status)> ended = {});

// Sets the attributes of a program about to be spawned so that it starts
// with the default handling of every signal and an empty signal mask, not
// with what this program set for itself (FPlatformProcess::
// TakeProgramSignals), plus the spawn flags `moreFlags`.
void SetDefaultSignals(posix_spawnattr_t& attr, short moreFlags = 0);
}
