// JPEGLoader: JPEG files as four images reduced by 1, 2, 4 and 8 in the
// decoder, read upright through FPictureReader.
#include "FIJPEGLoader.h"
#include "FPictureLoader.h"

namespace
{
const FPictureLoaderTraits kJPEGTraits = {
    "JPEGLoader", 4, true, false, "JPEGLoader:Request - jpegs don't have camfiles.",
};
}  // namespace

using JPEGLoader = FPictureLoader<FIJPEGLoader>;

FILoader* FIJPEGLoader::Create()
{
    return new JPEGLoader(kJPEGTraits);
}
