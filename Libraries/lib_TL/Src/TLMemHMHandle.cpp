// Parcel handles and growable byte buffers of the heap manager.
#include <cstring>

#include "TLMemHM.h"
#include "TLMemHMInternal.h"

// ---- Handles ---------------------------------------------------------------

LotHandle* MakeLotHandle() {
  if (!EnsureTLMemHM()) return nullptr;
  auto* handle = static_cast<LotHandle*>(AllocateAndZeroMemoryFX(TheLotHandlePool));
  // Counted only when a record was really obtained; atomic because no manager lock is held here.
  if (handle != nullptr) __atomic_fetch_add(&TheCountOfHandlesInUse, 1u, __ATOMIC_RELAXED);
  return handle;
}

void AttachLotHandle(LotHeader* parcel, LotHandle* handle) {
  if (parcel == nullptr || handle == nullptr) return;
  LockX(&parcel->spin);
  handle->lot = parcel;
  // New handles go to the front of the chain, so a parcel can have several.
  handle->next = parcel->firstHandle;
  parcel->firstHandle = handle;
  UnlockX(&parcel->spin);
}

LotHandle* MakeLotRelocatable(LotHeader* parcel) {
  if (parcel == nullptr) return nullptr;
  OwnedLot owned{};
  // Holding the owner lock from the check to the flag change keeps another thread from freeing the
  // parcel in between.
  if (!LockOwnedLot(DataOfLot(parcel), &owned)) return nullptr;
  LotHandle* handle = nullptr;
  if ((owned.lot->flags & kLotFlagFree) == 0) {
    handle = MakeLotHandle();
    if (handle != nullptr) {
      AttachLotHandle(owned.lot, handle);
      // From here on FreeMemoryHM leaves the parcel alone. The mark is set only once a handle
      // exists.
      owned.lot->flags |= kLotFlagRelocatable;
    }
  }
  UnlockOwnedLot(owned);
  return handle;
}

// ---- Buffers ---------------------------------------------------------------

u8* AllocateBuf(TLBuf* buf, u32 size) {
  if (buf == nullptr) return nullptr;
  auto* start = static_cast<u8*>(AllocateMemoryAnyPoolHM(TheBufPool, size));
  buf->start = start;
  buf->current = start;
  buf->end = start != nullptr ? start + size : nullptr;
  buf->owned = start != nullptr ? 1 : 0;
  return start;
}

u8* MakeRoomInBuf(TLBuf* buf, u32 size) {
  if (buf == nullptr) return nullptr;
  if (static_cast<u64>(buf->end - buf->current) >= size || !buf->owned) return buf->current;
  const u64 used = static_cast<u64>(buf->current - buf->start);
  // Grows to exactly what is needed: with 100 bytes used and 50 asked for, the new block has 150.
  // The 64-bit sum cannot wrap before it is checked.
  const u64 wanted = used + size;
  if (wanted > kLargestRequestHM) return nullptr;
  auto* start = static_cast<u8*>(AllocateMemoryAnyPoolHM(TheBufPool, static_cast<u32>(wanted)));
  // The old buffer is still whole at this point, so a failure leaves it usable.
  if (start == nullptr) return nullptr;
  if (used != 0) std::memcpy(start, buf->start, used);
  FreeMemoryHM(buf->start);
  buf->start = start;
  buf->current = start + used;
  buf->end = start + wanted;
  return buf->current;
}

void FreeBuf(TLBuf* buf) {
  if (buf == nullptr) return;
  // Memory the buffer does not own is only forgotten, not freed.
  if (buf->owned) FreeMemoryHM(buf->start);
  buf->start = nullptr;
  buf->current = nullptr;
  buf->end = nullptr;
}
