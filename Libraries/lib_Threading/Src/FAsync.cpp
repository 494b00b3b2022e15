/*
 * Copies and fails a request's status so that a reader who sees a final state also finds the text
 * and codes behind it. Both depend on order: a copy loads the source's state first, and every path
 * stores its own state last.
 */
#include "FAsync.h"

#include <cerrno>

FAsync::FAsync() : m_fProgress(0.0), m_eState(kStateIdle), m_eError(kNoError), m_iWriteErrno(0), m_bCancel(false)
{
}

FAsync::FAsync(const FAsync& other) : FAsync()
{
    *this = other;
}

FAsync& FAsync::operator=(const FAsync& other)
{
    // Without this, assigning a working block to itself would empty its text.
    if (this == &other)
        return *this;
    const State state = other.m_eState.load(std::memory_order_acquire);
    if (state != kStateWorking)
        m_sErrorStr = other.m_sErrorStr;
    else
        m_sErrorStr.Empty();
    m_fProgress.store(other.m_fProgress.load());
    m_eError.store(other.m_eError.load());
    m_iWriteErrno.store(other.m_iWriteErrno.load());
    m_bCancel.store(other.m_bCancel.load());
    m_eState.store(state, std::memory_order_release);
    return *this;
}

void FAsync::Fail(ErrorCode error, const FUnicodeStr& text)
{
    m_sErrorStr = text;
    // Drops an errno left by an earlier FailWrite.
    m_iWriteErrno.store(0);
    m_eError.store(error);
    m_eState.store(kStateFailed, std::memory_order_release);
}

void FAsync::FailWrite(int error, const FUnicodeStr& text)
{
    m_sErrorStr = text;
    m_iWriteErrno.store(error);
    m_eError.store(error == ENOSPC || error == EDQUOT ? kErrDiskFull : kErrFileWriteError);
    m_eState.store(kStateFailed, std::memory_order_release);
}
