// The error text of a request's status as plain text, for the tests that
// compare it or print it with a failure.
#pragma once

#include "FAsync.h"

#include <string>

namespace lvtest
{
inline std::string Text(const FAsync& async)
{
    return async.m_sErrorStr.GetASCIIString();
}
}  // namespace lvtest
