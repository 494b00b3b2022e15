/*
 * Keeps an exception's message: Why returns the stored text, What a fixed one.
 */
#include "FException.h"

FException::FException(const char* message)
{
    if (message)
        m_strMessage = message; // literally, never as a format
}

FException::~FException() = default;

const char* FException::What() const
{
    return "Brenik exception";
}

const char* FException::Why() const
{
    return m_strMessage.c_str();
}
