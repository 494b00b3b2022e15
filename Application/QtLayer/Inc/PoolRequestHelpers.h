// Helpers for the windows that hand single requests to an image-processing
// pool and wait for them on their own thread.
#pragma once

#include <string>

#include "FAsync.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FUnicodeStr.h"

namespace lvpool
{
// A request's error text for debug lines: ASCII, anything else as "?".
inline std::string ErrorText(const FAsync& status)
{
    std::string text;
    const FUnicodeStr& error = status.m_sErrorStr;
    for (unsigned int i = 0; i < error.GetLength(); ++i)
    {
        const unsigned short unit = error.GetUnicodeString()[i];
        text.push_back(unit < 128 ? static_cast<char>(unit) : '?');
    }
    return text;
}
}
