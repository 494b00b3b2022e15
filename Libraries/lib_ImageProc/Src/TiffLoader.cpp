// TiffLoader: TIFF files as five images reduced by 1, 2, 4, 8 and 16, read
// through FTiffImageReader.
#include "FITiffLoader.h"
#include "FExceptionTIFF.h"
#include "FPictureLoader.h"
#include "FTiffImageReader.h"

namespace
{
bool IsTiffException(const FException& e)
{
    return dynamic_cast<const FExceptionTIFF*>(&e) != nullptr;
}

const FPictureLoaderTraits kTiffTraits = {
    "TiffLoader", 5, false, true, nullptr, false, &IsTiffException,
};
}  // namespace

using TiffLoader = FPictureLoader<FTiffImageReader, FITiffLoader>;

FILoader* FITiffLoader::Create()
{
    return new TiffLoader(kTiffTraits);
}
