// FExceptionFileWriteErrno: a failed write, flush or resize of a disk file,
// carrying the system's error number so that callers can tell a full disk
// (ENOSPC, EDQUOT) from other failures. It is an FExceptionFileWrite in
// every other respect (same What() text).
#pragma once

#include "FException.h"

class FExceptionFileWriteErrno : public FExceptionFileWrite
{
public:
    FExceptionFileWriteErrno(const char* message, int error) : FExceptionFileWrite(message), m_iErrno(error) {}

    int GetErrno() const { return m_iErrno; }
    // True for a full disk or an exhausted quota.
    bool IsDiskFull() const;

private:
    int m_iErrno;
};
