// TiffLoader: TIFF files as five images reduced by 1, 2, 4, 8 and 16, read
// upright through FPictureReader.
#include "FITiffLoader.h"
#include "FPictureLoader.h"

namespace
{
const FPictureLoaderTraits kTiffTraits = {
    "TiffLoader", 5, false, true, nullptr,
};
}  // namespace

using TiffLoader = FPictureLoader<FITiffLoader>;

FILoader* FITiffLoader::Create()
{
    return new TiffLoader(kTiffTraits);
}
