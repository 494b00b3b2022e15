/*
 * Repairs and clears the records that the retriever keeps in cache memory. The tag in the first
 * word selects the record type, and with it where the load status is found. After a move the
 * pointers into the block are computed again from its new start; before a discard the owned status
 * is deleted.
 */
#include "FDataCacheEntry.h"

#include "CachePixmap.h"

FDataLoadStatus* FDataEntryStatus(FICacheObject* object)
{
    switch (FDataEntryTag(object))
    {
    case FDataImageEntry::kTag: return static_cast<FDataImageEntry*>(object->GetPtr())->m_pLoadStatus;
    case FDataCamfileEntry::kTag: return static_cast<FDataCamfileEntry*>(object->GetPtr())->m_pLoadStatus;
    default: return nullptr;
    }
}

void FDataImageEntryMoved(FICacheObject* object)
{
    FDataImageEntry* entry = static_cast<FDataImageEntry*>(object->GetPtr());
    FPixmap* header = FDataImageHeader(entry);
    const FPixmap::Type type = header->GetPixelType();
    const unsigned columns = static_cast<unsigned>(header->GetCols());
    const unsigned rows = static_cast<unsigned>(header->GetRows());
    const unsigned rowBytes = static_cast<unsigned>(header->GetRowBytes());
    // The type and sizes were read from the moved header beforehand, because this call writes that
    // same header again.
    MapFPixmapHeader(header, type, columns, rows, rowBytes,
                     reinterpret_cast<unsigned char*>(header) + kFPixmapHeaderBytes);
    entry->m_pPixmap = header;
}

void FDataCamfileEntryMoved(FICacheObject* object)
{
    FDataCamfileEntry* entry = static_cast<FDataCamfileEntry*>(object->GetPtr());
    entry->m_pData = FDataCamfileBytes(entry);
}

void FDataEntryDiscard(FICacheObject* object)
{
    FDataLoadStatus* status = FDataEntryStatus(object);
    if (status == nullptr)
        return;  // not an entry of the retriever
    // Records are trivially destructible, so nothing else would free the status.
    delete status;
    if (FDataEntryTag(object) == FDataImageEntry::kTag)
        static_cast<FDataImageEntry*>(object->GetPtr())->m_pLoadStatus = nullptr;
    else
        static_cast<FDataCamfileEntry*>(object->GetPtr())->m_pLoadStatus = nullptr;
}
