// JPEGLoader: JPEG files as four images reduced by 1, 2, 4 and 8 in the
// decoder, read through FJPEGImageReader.
#include "FIJPEGLoader.h"
#include "FExceptionJPEG.h"
#include "FJPEGImageReader.h"
#include "FPictureLoader.h"

namespace
{
bool IsJPEGException(const FException& e)
{
    return dynamic_cast<const FExceptionJPEG*>(&e) != nullptr;
}

const FPictureLoaderTraits kJPEGTraits = {
    "JPEGLoader", 4, true, false, "JPEGLoader:Request - jpegs don't have camfiles.", true, &IsJPEGException,
};
}  // namespace

using JPEGLoader = FPictureLoader<FJPEGImageReader, FIJPEGLoader>;

FILoader* FIJPEGLoader::Create()
{
    return new JPEGLoader(kJPEGTraits);
}
