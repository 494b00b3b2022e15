// Masses: growable arenas of blocks, cut one piece after another.
#include <algorithm>
#include <cstring>

#include "TLMem.h"
#include "TLPlatform.h"

namespace {

// The data of a block starts 16-byte aligned after its header.
constexpr u32 kMassBlockHeaderSize = (sizeof(MassBlock) + 15u) & ~15u;

// The caller makes sure the block has room. The size is not rounded, so after a 5-byte piece the
// next one starts 5 bytes further on; the block's and the mass's free counts fall together.
void* CutFromBlock(Mass* mass, MassBlock* block, u32 size) {
  u8* result = block->nextFree;
  block->nextFree += size;
  block->freeBytes -= size;
  mass->freeBytes -= size;
  return result;
}

}  // namespace

MassBlock* MakeMassBlock(u32 size) {
  // Written as a subtraction so that adding the header to a huge size cannot wrap around 32 bits.
  if (size > kLargestBlockOSSize - kMassBlockHeaderSize) return nullptr;
  auto* bytes = static_cast<u8*>(AllocateMemoryOS(kMassBlockHeaderSize + size));
  if (bytes == nullptr) return nullptr;
  auto* block = reinterpret_cast<MassBlock*>(bytes);
  block->nextBlock = nullptr;
  block->freeBytes = size;
  block->spare = 0;
  block->dataStart = bytes + kMassBlockHeaderSize;
  block->nextFree = block->dataStart;
  block->dataEnd = block->dataStart + size;
  return block;
}

Mass* MakeMass(u32 limit, u32 first, u32 growth) {
  auto* mass = static_cast<Mass*>(AllocateAndZeroMemoryOS(sizeof(Mass)));
  if (mass == nullptr) return nullptr;
  MassBlock* block = MakeMassBlock(first);
  if (block == nullptr) {
    FreeMemoryOS(mass);
    return nullptr;
  }
  mass->currentBlock = mass->firstBlock = mass->lastBlock = block;
  mass->freeBytes = mass->totalBytes = first;
  mass->limit = limit;
  mass->growth = growth;
  return mass;
}

void* AllocateMS(Mass* mass, u32 size) {
  if (mass == nullptr) return nullptr;
  // The mass total is a quick first test; a single block must still have the room. A block needs
  // more than `size` bytes free, so with exactly 16 left a request for 16 opens a new block.
  if (mass->freeBytes > size) {
    for (MassBlock* block = mass->currentBlock; block != nullptr; block = block->nextBlock) {
      if (block->freeBytes > size) return CutFromBlock(mass, block, size);
    }
  }
  const u32 blockSize = std::max(size, mass->growth);
  // The sum is made in 64 bits, as a 32-bit one could wrap and slip under the limit.
  if (static_cast<u64>(mass->totalBytes) + blockSize > mass->limit) return nullptr;
  MassBlock* block = MakeMassBlock(blockSize);
  if (block == nullptr) return nullptr;
  if (mass->lastBlock != nullptr) {
    mass->lastBlock->nextBlock = block;
  } else {
    mass->firstBlock = mass->currentBlock = block;
  }
  mass->lastBlock = block;
  mass->freeBytes += blockSize;
  mass->totalBytes += blockSize;
  return CutFromBlock(mass, block, size);
}

void* AllocateAndZeroMS(Mass* mass, u32 size) {
  void* p = AllocateMS(mass, size);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

void DeleteDataMS(Mass* mass, void* address, u32 count) {
  if (mass == nullptr || count == 0) return;
  auto* at = static_cast<u8*>(address);
  MassBlock* block = mass->firstBlock;
  // An address outside the used part of every block ends the search with null, and nothing is
  // removed.
  while (block != nullptr && !(at >= block->dataStart && at < block->nextFree)) {
    block = block->nextBlock;
  }
  u32 remaining = count;
  while (block != nullptr && remaining > 0) {
    const u32 used = static_cast<u32>(block->nextFree - at);
    const u32 k = std::min(remaining, used);
    // Closes the gap, so pointers to later data in this block are off by k. Removing 50 bytes at
    // offset 80 of a block with 100 used takes 20 here and 30 from the start of the next block.
    BlockMoveData(at + k, at, static_cast<size_t>(used - k));
    block->nextFree -= k;
    block->freeBytes += k;
    // The mass gains the bytes actually removed, never more.
    mass->freeBytes += k;
    remaining -= k;
    block = block->nextBlock;
    if (block != nullptr) at = block->dataStart;
  }
}

void EmptyMass(Mass* mass) {
  if (mass == nullptr || mass->firstBlock == nullptr) return;
  MassBlock* first = mass->firstBlock;
  for (MassBlock* block = first->nextBlock; block != nullptr;) {
    MassBlock* next = block->nextBlock;
    FreeMemoryOS(block);
    block = next;
  }
  // The first block is kept and its full size is worked out again from its bounds. Pointers into
  // the mass must no longer be used.
  const u32 size = static_cast<u32>(first->dataEnd - first->dataStart);
  first->nextBlock = nullptr;
  first->nextFree = first->dataStart;
  first->freeBytes = size;
  mass->currentBlock = mass->lastBlock = first;
  mass->freeBytes = mass->totalBytes = size;
}

void DeleteMass(Mass* mass) {
  if (mass == nullptr) return;
  for (MassBlock* block = mass->firstBlock; block != nullptr;) {
    // The link lies in the block's own header, so it is read before the block is freed.
    MassBlock* next = block->nextBlock;
    FreeMemoryOS(block);
    block = next;
  }
  FreeMemoryOS(mass);
}
