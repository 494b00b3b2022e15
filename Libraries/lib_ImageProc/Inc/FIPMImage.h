// FIPMImage: a developed image or preview handed to a window. A
// reference-counted handle on a cache block holding the pixels, with an
// optional property list and a histogram made on request. The request record
// that receives it holds one reference; a window that keeps the image beyond
// the record takes its own (AddRef) and gives it back with RemoveRef.
#pragma once

class FIHistogram;
class FPixmap;
class FPropList;

class FIPMImage
{
public:
    // The pixels; valid as long as the image is referenced.
    virtual FPixmap* GetPixmapPtr() = 0;
    // The property list (owned by the image), or null.
    virtual FPropList* GetPropList() = 0;
    // Deletes the current list and owns `list` (may be null).
    virtual void SetPropList(FPropList* list) = 0;
    // The histogram made by SetHistogram, or null.
    virtual FIHistogram* GetHistogram() = 0;
    // Makes the histogram when missing and counts the pixels into it.
    virtual void SetHistogram() = 0;
    // Thread-safe: windows hand images between threads.
    virtual void AddRef() = 0;
    // Deletes the image when the last reference goes.
    virtual void RemoveRef() = 0;

protected:
    // Images are deleted by their last RemoveRef only.
    virtual ~FIPMImage();
};
