// The working blocks of the request managers in cache memory, and the
// rectangle rotation they share.
//
// Every stage result lives in an image block: an ImageBlock record, then a
// pixmap header, then the pixels. Every lookup table lives in a table block:
// a LUTBlock record, then one or three tables of 65536 16-bit entries. Each
// block carries a mutex that managers only ever try (time-out 0), so that of
// two managers wanting the same block one fills it and the other comes back
// at a later Idle, a valid flag, and a resume record for an interrupted stage.
#pragma once

#include "ColorTypes.h"
#include "FICacheObject.h"
#include "FPixmap.h"
#include "FUnicodeStr.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

class FMutex;

namespace FIPMCommon
{
// The ten words in which an interrupted stage records where it stands.
inline constexpr int kStageResumeWords = 10;

struct ImageBlock
{
    FRect m_CropRect;          // crop rectangle the content was made for
    FSize m_OutSize;           // output size the content was made for
    double m_fAutoExposure;    // automatic values found by stage 2
    double m_fAutoBlackness;
    double m_fAutoContrast;
    double m_fAutoHighlight;
    double m_fAutoSaturation;
    double m_fAutoRetinex;
    FColorFloat m_cfAutoColor;  // automatic colour-adjust gains found by stage 2
    bool m_bROMMSpace;          // content in ROMM RGB (true) or sRGB (false)
    FPixmap* m_pPixmap;         // the header behind this record
    // Owned, with its own buffer from new unsigned char[], freed with the
    // block; null when made.
    FPixmap* m_pWorkPixmap;
    bool m_bValid;              // the content is complete
    FMutex* m_pLock;            // owned
    uint32_t m_StageResume[kStageResumeWords];
};

struct LUTBlock
{
    short* m_pTable;   // the entries behind this record
    bool m_bColorLUT;  // three tables (red, green, blue) instead of one
    bool m_bValid;
    FMutex* m_pLock;   // owned
    uint32_t m_StageResume[kStageResumeWords];
};

// Blocks live in raw cache memory: nothing runs on their destruction.
static_assert(std::is_trivially_destructible_v<ImageBlock> && std::is_trivially_destructible_v<LUTBlock>);

inline constexpr std::size_t kLUTEntries = 65536;
inline constexpr std::size_t kLUTTableBytes = kLUTEntries * sizeof(short);  // 131072

// The valid flag of a block, read and written as an atomic: a manager on
// another thread may look at it without the block's lock (to find a result
// it can use). Everything a block holds is written before it is marked
// valid and never changed afterwards.
template <class Block>
inline bool IsBlockValid(Block* block)
{
    return std::atomic_ref<bool>(block->m_bValid).load(std::memory_order_acquire);
}

template <class Block>
inline void SetBlockValid(Block* block, bool valid)
{
    std::atomic_ref<bool>(block->m_bValid).store(valid, std::memory_order_release);
}

// The record of an image or table block.
inline ImageBlock* GetImageBlock(FICacheObject* object)
{
    return static_cast<ImageBlock*>(object->GetPtr());
}

inline LUTBlock* GetLUTBlock(FICacheObject* object)
{
    return static_cast<LUTBlock*>(object->GetPtr());
}

// Whether an image object is held (not null) and its block marked valid.
inline bool IsImageValid(FICacheObject* object)
{
    return object != nullptr && IsBlockValid(GetImageBlock(object));
}

// The image block under `label`, with one reference for the caller. An
// existing object is returned as it is, whatever its type and size (callers
// check the header before writing). Otherwise a new block with a pixmap of
// `type`, `columns` x `rows` (row bytes a multiple of 4), geometry 0, not
// valid, a new lock and a zero resume record; two threads asking at once get
// the one block. Null when the cache cannot make it or the pixmap would be
// too large; an unknown type throws (GetFPixmapSizes).
FICacheObject* GetCacheImage(FUnicodeStr& label, FPixmap::Type type, unsigned columns, unsigned rows);

// The table block under `label` (found as it is, or new: three tables when
// `colour`, else one; not valid; a new lock; a zero resume record), or null.
FICacheObject* GetCacheLUT(FUnicodeStr& label, bool colour);

// Rotates `rect`, which lies in an image of `size`, by `degrees`, and
// replaces `size` by the size of the rotated image. The rotation is done in
// 16.16 fixed point; a quarter turn lands one column left of the exact pixel
// mapping ((0, 0, 10, 20) in 100 x 50 becomes (29, 0, 49, 10)), which the
// preview manager and the gray balance rely on.
void RotateRectSize(FRect& rect, FSize& size, int degrees);
}  // namespace FIPMCommon

// Cache handlers of image and table blocks.
// After a move: re-points the pixmap and lays its header again over the
// pixels behind it.
void FIPMImageObjectCacheMemoryMoved(FICacheObject* object);
// Before a discard: deletes the lock and the work pixmap with its buffer.
void FIPMImageCacheDiscard(FICacheObject* object);
void FIPMLUTObjectCacheMemoryMoved(FICacheObject* object);
void FIPMLUTCacheDiscard(FICacheObject* object);

