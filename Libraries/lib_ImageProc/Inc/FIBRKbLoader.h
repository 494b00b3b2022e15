// The loader of K7R raw files (extensions ".xxx", ".bzk", ".k7r").
#pragma once

#include "FILoader.h"

class FIBRKbLoader : public FILoader
{
public:
    // A new loader whose worker thread is running.
    static FILoader* Create();
};
