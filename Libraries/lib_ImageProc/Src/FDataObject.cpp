/*
 * Gives clients a counted handle on one cache entry and reads its record on demand. Getters for
 * the other kind of entry return 0 or null, so the record is never cast to the wrong type. The
 * handle's own count is separate from the entry's.
 */
#include "FDataObject.h"

#include "FDataCacheEntry.h"

FDataObject::FDataObject(FICacheObject* entry, Type type) : m_pCacheObject(entry), m_iRefCount(1), m_eType(type)
{
}

FDataObject::~FDataObject()
{
    m_pCacheObject->RemoveRef();
}

void FDataObject::AddRef()
{
    m_iRefCount.fetch_add(1, std::memory_order_relaxed);
}

void FDataObject::RemoveRef()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

FIDataObject::Type FDataObject::GetType()
{
    return m_eType;
}

uint32_t FDataObject::GetImageType()
{
    return m_eType == kImage ? static_cast<FDataImageEntry*>(m_pCacheObject->GetPtr())->m_eImageKind : 0;
}

FPixmap* FDataObject::GetImagePixmapPtr()
{
    return m_eType == kImage ? static_cast<FDataImageEntry*>(m_pCacheObject->GetPtr())->m_pPixmap : nullptr;
}

uint32_t FDataObject::GetCamfileSize()
{
    return m_eType == kCamfile ? static_cast<FDataCamfileEntry*>(m_pCacheObject->GetPtr())->m_uiSize : 0;
}

uint32_t FDataObject::GetCamfileType()
{
    return m_eType == kCamfile ? static_cast<FDataCamfileEntry*>(m_pCacheObject->GetPtr())->m_uiTypeCode : 0;
}

void* FDataObject::GetCamfileBuffer()
{
    return m_eType == kCamfile ? static_cast<FDataCamfileEntry*>(m_pCacheObject->GetPtr())->m_pData : nullptr;
}
