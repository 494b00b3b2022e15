// FIPMCommon::Image: the result image over an image block of the cache
// (FIPMCommon::GetCacheImage). While the image lives its block stays
// referenced, so the cache neither discards nor moves it.
#pragma once

#include "FIPMImage.h"

#include <atomic>
#include <cstdint>

class FICacheObject;

namespace FIPMCommon
{
class Image : public FIPMImage
{
public:
    // Takes a reference on the image block; no property list, no histogram,
    // count 1.
    explicit Image(FICacheObject* object);

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    FPixmap* GetPixmapPtr() override;
    FPropList* GetPropList() override;
    void SetPropList(FPropList* list) override;
    FIHistogram* GetHistogram() override;
    void SetHistogram() override;
    void AddRef() override;
    void RemoveRef() override;

private:
    // Releases the block and deletes the list and the histogram.
    ~Image() override;

    FICacheObject* m_pCacheObject;
    FPropList* m_pPropList;
    FIHistogram* m_pHistogram;
    std::atomic<int32_t> m_iRefCount;
};
}  // namespace FIPMCommon
