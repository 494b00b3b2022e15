// FJPEGErrorManager: the error handling around one JPEG library object (a
// decompression or compression object).
//
// The library reports a fatal error by calling error_exit, which must not
// return. Unwinding a C++ exception through the library's C frames is not
// safe, so every library call of the reader and writer runs inside Run():
// Run() sets a jump point, error_exit jumps back to it, and Run() then
// throws FExceptionJPEG with the library's message from a C++ frame.
//
// The source and destination managers call the file handle from inside the
// library. An exception the handle throws there is caught by Contain(),
// kept, and the library call is left the same way; Run() then rethrows that
// exception unchanged (an FExceptionFileWrite of a full disk stays one).
//
// After a failure the library object may only be aborted or destroyed;
// HasFailed() tells the owner so. The library's warnings and trace messages
// go to FDebugPrintf only, never to the standard error stream.
//
// One manager belongs to one library object and one thread at a time; it
// keeps no process-wide state.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <type_traits>

#include <jpeglib.h>

class FJPEGErrorManager
{
public:
    FJPEGErrorManager();
    FJPEGErrorManager(const FJPEGErrorManager&) = delete;
    FJPEGErrorManager& operator=(const FJPEGErrorManager&) = delete;

    // Makes this manager the error manager of `cinfo`; call before
    // jpeg_create_decompress / jpeg_create_compress, which keep both the
    // error record and the client data.
    void Install(j_common_ptr cinfo);

    // Runs one library call. A fatal library error throws FExceptionJPEG
    // with the library's formatted message; an exception kept by Contain()
    // is rethrown as it was. `call` must not create objects with non-trivial
    // destructors: a failure leaves it by a jump.
    template <class Call>
    auto Run(Call&& call) -> decltype(call())
    {
        if (setjmp(m_Jump) != 0)
            ThrowFailure();
        m_bArmed = true;
        if constexpr (std::is_void_v<decltype(call())>)
        {
            call();
            m_bArmed = false;
        }
        else
        {
            auto result = call();
            m_bArmed = false;
            return result;
        }
    }

    // True once a library call has failed; the object is then fit only for
    // jpeg_abort / jpeg_destroy.
    bool HasFailed() const { return m_bFailed; }

    // For callbacks the library calls: runs `operation`; when it throws, the
    // exception is kept and the library call in progress is left, to be
    // rethrown by Run(). Called only while Run() is active.
    template <class Operation>
    static void Contain(j_common_ptr cinfo, Operation&& operation)
    {
        FJPEGErrorManager* self = From(cinfo);
        bool failed = false;
        try
        {
            operation();
        }
        catch (...)
        {
            self->m_Pending = std::current_exception();
            failed = true;
        }
        if (failed)
            self->Leave();
    }

    // Library error routines installed in the error record.
    // Fatal error: the message goes to output_message, then "JPEGIO Error: "
    // and the message to FDebugPrintf; the running library call is left.
    [[noreturn]] static void error_exit(j_common_ptr cinfo);
    // Warnings and trace messages: "JPEGLib message: " and the text to
    // FDebugPrintf.
    static void output_message(j_common_ptr cinfo);

private:
    static FJPEGErrorManager* From(j_common_ptr cinfo);
    // Jumps back to the active Run(); aborts the process when none is active
    // (a library call made outside Run() is a programming error).
    [[noreturn]] void Leave();
    [[noreturn]] void ThrowFailure();

    jpeg_error_mgr m_Record;
    std::jmp_buf m_Jump;
    bool m_bArmed = false;
    bool m_bFailed = false;
    std::exception_ptr m_Pending;
    char m_szMessage[JMSG_LENGTH_MAX];
};
