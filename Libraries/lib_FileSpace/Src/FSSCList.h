// The registry of storage classes: records in registration order. Filled on
// the main thread before worker threads use the file space, read without a
// lock afterwards. It lives until the process ends (never destroyed, so that
// code running at exit can still reach the file space).
#pragma once

#include <vector>

#include "FUnicodeStr.h"

class FIStorageClass;

struct StorageClassRecord
{
    FUnicodeStr m_strName;
    FIStorageClass* m_pSC; // owned by the registry
};

class FSSCList
{
public:
    static std::vector<StorageClassRecord>& Records()
    {
        static auto* records = new std::vector<StorageClassRecord>();
        return *records;
    }
};
