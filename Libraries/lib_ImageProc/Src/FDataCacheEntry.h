// The cache entries of the data retriever. An image entry is its record,
// then a pixmap header, then the pixel rows; a calibration entry is its
// record, then the block's bytes. The records live in raw cache memory;
// each owns its load status, deleted by the discard handler.
#pragma once

#include "FDataLoadStatus.h"
#include "FICacheObject.h"
#include "FPixmap.h"

#include <cstdint>
#include <type_traits>

struct FDataImageEntry
{
    static constexpr uint32_t kTag = 0x4344494D;
    uint32_t m_uiTag;
    uint32_t m_eImageKind;
    FPixmap* m_pPixmap;               // the header right behind this record
    FDataLoadStatus* m_pLoadStatus;   // owned
};

struct FDataCamfileEntry
{
    static constexpr uint32_t kTag = 0x43444346;
    uint32_t m_uiTag;
    uint32_t m_uiTypeCode;            // 1 plain, 2 decoded
    uint32_t m_uiSize;
    void* m_pData;                    // the bytes right behind this record
    FDataLoadStatus* m_pLoadStatus;   // owned
};

static_assert(std::is_trivially_destructible_v<FDataImageEntry> &&
              std::is_trivially_destructible_v<FDataCamfileEntry>);

// Where the parts behind the records lie.
inline FPixmap* FDataImageHeader(FDataImageEntry* entry)
{
    return reinterpret_cast<FPixmap*>(reinterpret_cast<unsigned char*>(entry) + sizeof(FDataImageEntry));
}

inline void* FDataCamfileBytes(FDataCamfileEntry* entry)
{
    return reinterpret_cast<unsigned char*>(entry) + sizeof(FDataCamfileEntry);
}

// The tag of an entry (the first word of either record).
inline uint32_t FDataEntryTag(FICacheObject* object)
{
    return *static_cast<const uint32_t*>(object->GetPtr());
}

// The load status of an entry of either kind; null for another tag.
FDataLoadStatus* FDataEntryStatus(FICacheObject* object);

// Cache handlers. After a move: the pointers are set to the parts behind the
// record again (the pixmap header is laid anew over the moved rows). Before
// a discard: the load status is deleted.
void FDataImageEntryMoved(FICacheObject* object);
void FDataCamfileEntryMoved(FICacheObject* object);
void FDataEntryDiscard(FICacheObject* object);
