/*
 * Turns fatal JPEG library errors into a jump back to Run(), which then throws from C++ code.
 * error_exit and Contain() both end in Leave(), and ThrowFailure picks the exception.
 */
#include "FJPEGErrorManager.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "FDebug.h"
#include "FExceptionJPEG.h"

FJPEGErrorManager::FJPEGErrorManager() : m_Record{}, m_Jump{}, m_szMessage{}
{
    // Fills the whole record with defaults, so the two replacements must follow it.
    jpeg_std_error(&m_Record);
    m_Record.error_exit = &FJPEGErrorManager::error_exit;
    m_Record.output_message = &FJPEGErrorManager::output_message;
}

void FJPEGErrorManager::Install(j_common_ptr cinfo)
{
    cinfo->err = &m_Record;
    cinfo->client_data = this;
}

FJPEGErrorManager* FJPEGErrorManager::From(j_common_ptr cinfo)
{
    return static_cast<FJPEGErrorManager*>(cinfo->client_data);
}

void FJPEGErrorManager::error_exit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    FJPEGErrorManager* self = From(cinfo);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    FDebugPrintf("JPEGIO Error: %s\n", text);
    // The stack text is lost in the jump; the member survives for ThrowFailure.
    std::memcpy(self->m_szMessage, text, sizeof text);
    self->Leave();
}

void FJPEGErrorManager::output_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    FDebugPrintf("JPEGLib message: %s\n", text);
}

void FJPEGErrorManager::Leave()
{
    m_bFailed = true;
    if (!m_bArmed)
    {
        FDebugPrintf("JPEGIO: library failure outside a guarded call\n");
        std::abort();
    }
    std::longjmp(m_Jump, 1);
}

void FJPEGErrorManager::ThrowFailure()
{
    // The failed call never reached Run()'s own reset.
    m_bArmed = false;
    // Emptied before rethrowing, so a kept exception is reported once.
    if (m_Pending)
        std::rethrow_exception(std::exchange(m_Pending, nullptr));
    throw FExceptionJPEG(m_szMessage);
}
