// A storage class "gated" over the disk class whose large reads (1024 bytes
// or more: pixel rows and block pieces, never headers or directories) wait
// while the gate is closed, or fail while failing is asked for. Tests close the gate to hold a loader's worker
// in the middle of a decode, deterministically, and open it to let it go.
// Its writes can be made to fail as on a full disk. "gated://<p>" is the
// file "disk://<p>", and its folders are the disk's.
#pragma once

#include "FUnicodeStr.h"

namespace lvtest
{
class ReadGate
{
public:
    static void Close();
    static void Open();
    // Waits until a read is held at the closed gate; false after 10 s.
    static bool WaitForHeldRead();
    // While set, large reads throw FExceptionFileRead("gated: read failed").
    static void FailReads(bool fail);
};

// While a limit is set, a write that would take a gated file handle past
// `bytes` bytes written in all throws FExceptionFileWriteErrno with `error`:
// "gated: disk full" for ENOSPC, else "gated: write failed".
class WriteLimit
{
public:
    static void Set(long long bytes, int error);
    static void Clear();
};

// Clears the write limit when it goes out of scope.
struct WriteLimitClearer
{
    ~WriteLimitClearer() { WriteLimit::Clear(); }
};

// The gated URL of a disk URL (registers the class on first use).
FUnicodeStr GatedURL(const FUnicodeStr& diskURL);

// Opens the gate and lets reads succeed again when it goes out of scope, so
// that a failed test does not leave a worker held.
struct ReadGateOpener
{
    ~ReadGateOpener()
    {
        ReadGate::FailReads(false);
        ReadGate::Open();
    }
};
}  // namespace lvtest
