// The thread interface: worker threads of the engine, loaders, file lists,
// camera link and pixel passes are started with FIThread::Create.
#pragma once

class FIThread
{
public:
    // Recorded, not applied to the platform thread. The service threads use 2,
    // the band threads of the pixel passes 4.
    using Priority = int;

    // The exit value before the thread function has returned, and when it
    // ended by an exception.
    static constexpr int kExitValueRunning = static_cast<int>(0xABCDEFABu);
    static constexpr int kExitValueException = static_cast<int>(0xDEADBEEFu);

    virtual bool HasExited() const = 0;
    virtual int GetExitValue() const = 0;
    virtual void SetPriority(Priority priority) = 0;
    virtual Priority GetPriority() const = 0;
    // Deleting a thread waits until its function has returned.
    virtual ~FIThread();

    // Starts a thread running fn(arg); the caller owns the handle. When the
    // platform cannot start it, throws the text
    // "FPosixThread: pthread_create failed!" as a const char*.
    static FIThread* Create(int (*fn)(void*), void* arg, Priority priority);
    // Deletes a non-null handle (joining the thread) and nulls the pointer.
    static void Destroy(FIThread*& thread);
    // Suspends the calling thread to the microsecond; negative times sleep 0,
    // at most 4294967295 microseconds.
    static void Sleep(double seconds);
    // Does nothing.
    static void Yield();

protected:
    FIThread() = default;
    FIThread(const FIThread&) = delete;
    FIThread& operator=(const FIThread&) = delete;
};
