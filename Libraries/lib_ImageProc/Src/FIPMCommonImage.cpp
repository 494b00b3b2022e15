/*
 * A counted handle on a cached image block. It keeps a reference on the cache object for its whole
 * life and owns its property list and histogram.
 */
#include "FIPMCommonImage.h"

#include "FICacheObject.h"
#include "FIHistogram.h"
#include "FIPMCommon.h"
#include "FPropList.h"

FIPMImage::~FIPMImage() = default;

// The count starts at 1 for the creator, who ends it with RemoveRef.
FIPMCommon::Image::Image(FICacheObject* object)
    : m_pCacheObject(object), m_pPropList(nullptr), m_pHistogram(nullptr), m_iRefCount(1)
{
    m_pCacheObject->AddRef();
}

FIPMCommon::Image::~Image()
{
    m_pCacheObject->RemoveRef();
    FPropList::DeleteFPropList(m_pPropList);
    delete m_pHistogram;
}

FPixmap* FIPMCommon::Image::GetPixmapPtr()
{
    // Read from the block at each call, as a move of the cache memory changes it.
    return GetImageBlock(m_pCacheObject)->m_pPixmap;
}

FPropList* FIPMCommon::Image::GetPropList()
{
    return m_pPropList;
}

void FIPMCommon::Image::SetPropList(FPropList* list)
{
    // Setting the same list again must not delete it.
    if (list == m_pPropList)
        return;
    FPropList::DeleteFPropList(m_pPropList);
    m_pPropList = list;
}

FIHistogram* FIPMCommon::Image::GetHistogram()
{
    return m_pHistogram;
}

void FIPMCommon::Image::SetHistogram()
{
    if (m_pHistogram == nullptr)
        m_pHistogram = new FIHistogram;
    m_pHistogram->SetData(GetPixmapPtr());
}

void FIPMCommon::Image::AddRef()
{
    m_iRefCount.fetch_add(1, std::memory_order_relaxed);
}

void FIPMCommon::Image::RemoveRef()
{
    // fetch_sub returns the earlier count, so 1 means this was the last reference.
    if (m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}
