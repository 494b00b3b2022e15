// FAsync: the status block of an asynchronous request. The caller fills a
// request, hands it over and waits until the state leaves kStateWorking; the
// worker writes progress, state, error and text, the caller writes only the
// cancel flag. Every change of the state wakes the waiters of FAsyncSignal.
//
// Threads: progress, state, error and cancel are atomics, so the caller may
// read them as plain values while a worker runs. The error text is not: a
// worker sets the text first and stores the final state afterwards (release),
// and a reader reads the text only after it has seen that final state
// (acquire). Fail() writes in that order; a copy reads in that order.
#pragma once

#include "FAsyncSignal.h"
#include "FUnicodeStr.h"

#include <atomic>
#include <cstdint>

class FAsync
{
public:
    // 32-bit codes; the values are part of the interface with the windows.
    enum State : int32_t
    {
        kStateIdle = 0,       // new or cleared
        kStateWorking = 1,    // accepted, not finished
        kStateDone = 2,
        kStateCancelled = 3,
        kStateFailed = 4,     // m_eError and usually m_sErrorStr say why
    };

    enum ErrorCode : int32_t
    {
        kNoError = 0,
        kErrBusy = 1,
        kErrInvalidParameters = 2,
        kErrDataNotAvailable = 3,
        kErrRequestNotSupported = 4,
        kErrFile = 5,
        kErrFileNotFound = 6,
        kErrFileLocked = 7,
        kErrFileReadError = 8,
        kErrFileWriteError = 9,
        kErrDiskFull = 10,
        kErrMissingICCProfile = 11,
        kErrMissingPreview = 12,
        kErrOutOfMemory = 13,
        kErrInternalError = 14,
        kErrOSError = 15,
    };

    // The state: an atomic whose changes are signalled (FAsyncSignal), read
    // and written as the atomic it wraps.
    class StateField
    {
    public:
        explicit StateField(State state) : m_Value(state) {}
        StateField(const StateField&) = delete;
        StateField& operator=(const StateField&) = delete;

        State load(std::memory_order order = std::memory_order_seq_cst) const { return m_Value.load(order); }
        // Stores the state and, when it differs from the one before, wakes
        // the waiters.
        void store(State state, std::memory_order order = std::memory_order_seq_cst)
        {
            if (m_Value.exchange(state, order) != state)
                FAsyncSignal::Notify();
        }
        operator State() const { return load(); }
        StateField& operator=(State state)
        {
            store(state);
            return *this;
        }

    private:
        std::atomic<State> m_Value;
    };

    // Progress 0.0, state idle, no error, empty text, cancel false.
    FAsync();
    // Copy every field one by one: managers copy the status of a sub-request
    // into the caller's record. The source's state is read first; its text is
    // taken only when that state is not kStateWorking (a worker may still be
    // writing it), otherwise the copy's text is empty. The copy's state is
    // stored last, after its text.
    FAsync(const FAsync& other);
    FAsync& operator=(const FAsync& other);

    // Ends the request as failed: text, then error, then state 4 (release);
    // no write errno.
    void Fail(ErrorCode error, const FUnicodeStr& text);
    // Ends the request as failed by a write that the system refused with
    // `error` (an errno value), kept in m_iWriteErrno so that the alert can
    // say why: kErrDiskFull for a full disk or quota, kErrFileWriteError for
    // any other.
    void FailWrite(int error, const FUnicodeStr& text);

    std::atomic<double> m_fProgress;   // 0 to 1; -1.0 after a request record's Clear
    StateField m_eState;
    std::atomic<ErrorCode> m_eError;   // meaningful in state 4
    FUnicodeStr m_sErrorStr;           // may be empty
    std::atomic<int> m_iWriteErrno;    // in state 4: the errno of a failed write, else 0
    std::atomic<bool> m_bCancel;       // set by the caller to ask for cancellation
};

static_assert(sizeof(std::atomic<FAsync::State>) == 4 && sizeof(std::atomic<FAsync::ErrorCode>) == 4,
              "status codes are 32-bit");
static_assert(std::atomic<double>::is_always_lock_free && std::atomic<FAsync::State>::is_always_lock_free,
              "status fields are read without locks");
