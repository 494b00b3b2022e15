// The loader of TIFF files, as five images reduced by 1, 2, 4, 8 and 16.
#pragma once

#include "FILoader.h"

class FITiffLoader : public FILoader
{
public:
    // A new loader whose worker thread is running.
    static FILoader* Create();
};
