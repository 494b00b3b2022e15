// FIDataObject: a reference-counted handle on a decoded image or calibration
// block in the cache. While a handle lives its cache entry stays. Handles
// may be passed between threads.
#pragma once

#include "FPixmap.h"

#include <cstdint>

class FIDataObject
{
public:
    enum Type : uint32_t
    {
        kImage = 0,
        kCamfile = 1,
    };

    virtual void AddRef() = 0;
    // At zero the handle deletes itself and releases its cache entry.
    virtual void RemoveRef() = 0;
    virtual Type GetType() = 0;
    // Image handles: the image kind (FLoadRequest::ImageKind) and the pixmap; 0 and null for blocks.
    virtual uint32_t GetImageType() = 0;
    virtual FPixmap* GetImagePixmapPtr() = 0;
    // Block handles: the size, the type code (1 plain, 2 decoded) and the bytes; 0 and null for images.
    virtual uint32_t GetCamfileSize() = 0;
    virtual uint32_t GetCamfileType() = 0;
    virtual void* GetCamfileBuffer() = 0;

protected:
    virtual ~FIDataObject() = default;
};
