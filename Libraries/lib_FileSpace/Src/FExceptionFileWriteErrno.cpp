/*
 * Counts an exceeded quota as a full disk, like ENOSPC.
 */
#include "FExceptionFileWriteErrno.h"

#include <cerrno>

bool FExceptionFileWriteErrno::IsDiskFull() const
{
    return m_iErrno == ENOSPC || m_iErrno == EDQUOT;
}
