// Finding and stopping running copies of one program of this user, by the
// executable file they run (never by a name that another program could
// carry too).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace FPlatformProcess
{
// The processes, other than this one, whose real and effective user is this
// process's real user and whose executable (/proc/<pid>/exe) is the file at
// `exe` (links in `exe` resolved; a process whose file was replaced since it
// started still counts). In increasing order.
std::vector<pid_t> FindProcesses(const std::string& exe);

// Stops the processes FindProcesses gives: SIGTERM, then, for those still
// running after `timeoutMs` milliseconds, SIGKILL. Returns how many are
// still running at the end (0: all stopped). Each process is checked again
// just before it is signalled, so a process id reused meanwhile by another
// program is left alone. No shell and no other tool is run.
int StopProcesses(const std::string& exe, int timeoutMs);

// The signals of a program of this project, set once at its start, before
// any thread exists:
// - SIGXFSZ is ignored, so that a write beyond the process's file-size
//   limit (ulimit -f) fails with EFBIG, as a full disk fails, and the road
//   that writes reports it and removes its temporary file, instead of the
//   program ending on the spot and leaving that file behind;
// - the quit signals (SIGTERM, SIGINT, SIGHUP) are blocked in this thread
//   and every thread made after it, to be read from the descriptor
//   returned (close-on-exec, non-blocking), so that a quit runs on the
//   program's main loop.
// Returns that descriptor, or -1 (errno set) when it cannot be made.
// Programs started from the program get the default signal handling back
// (FPlatformWorkspace::LaunchApplication, FPlatformLaunch::Open).
int TakeProgramSignals();
}
