// The message of the pixel library's exception that a call throws, for the
// tests that check refusals.
#pragma once

#include <functional>
#include <string>

#include "FExceptionPixelProc2.h"
#include "Support/FileTestSupport.h"

inline std::string PixelWhyOf(const std::function<void()>& f)
{
    return lvtest::WhyOf<FExceptionPixelProc2>(f);
}
