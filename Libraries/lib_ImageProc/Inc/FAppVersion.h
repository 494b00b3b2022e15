// The program's version as the request record carries it into saved files.
#pragma once

#include <cstdint>

struct FAppVersion
{
    uint32_t m_uiVersionMajor = 1;
    uint32_t m_uiVersionMinor = 0;
    uint32_t m_uiVersionSubMinor = 0;
    uint32_t m_uiVersionBuildNum = 0;

    bool operator==(const FAppVersion&) const = default;
};
