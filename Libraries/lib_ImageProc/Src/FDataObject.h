// FDataObject: the handle on one cache entry of the data retriever; it holds
// one reference of the entry for as long as it lives.
#pragma once

#include "FICacheObject.h"
#include "FIDataObject.h"

#include <atomic>
#include <cstdint>

class FDataObject : public FIDataObject
{
public:
    // Takes over one reference of `entry`; count 1.
    FDataObject(FICacheObject* entry, Type type);

    FDataObject(const FDataObject&) = delete;
    FDataObject& operator=(const FDataObject&) = delete;

    void AddRef() override;
    void RemoveRef() override;
    Type GetType() override;
    uint32_t GetImageType() override;
    FPixmap* GetImagePixmapPtr() override;
    uint32_t GetCamfileSize() override;
    uint32_t GetCamfileType() override;
    void* GetCamfileBuffer() override;

    FICacheObject* GetCacheObject() const { return m_pCacheObject; }

private:
    // Releases the entry's reference.
    ~FDataObject() override;

    FICacheObject* m_pCacheObject;
    std::atomic<int32_t> m_iRefCount;
    Type m_eType;
};
