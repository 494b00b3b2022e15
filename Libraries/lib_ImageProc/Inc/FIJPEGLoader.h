// The loader of JPEG files, as four images reduced by 1, 2, 4 and 8.
#pragma once

#include "FILoader.h"

class FIJPEGLoader : public FILoader
{
public:
    // A new loader whose worker thread is running.
    static FILoader* Create();
};
