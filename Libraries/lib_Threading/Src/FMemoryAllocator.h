// The image-memory allocator: small blocks from the heap, large ones from
// the process's reserve of mappings (FImageMemoryReserve); always resident.
#pragma once

#include "FIMemoryAllocator.h"

class FMemoryAllocator : public FIMemoryAllocator
{
public:
    void* AllocMemory(std::size_t size) override;
    void* AllocZeroedMemory(std::size_t size) override;
    void FreeMemory(void* p) override;
    void* Activate(void* p) override;
    int Deactivate() override;

private:
    // A large block from the reserve; with `zeroed`, every byte 0 (only the
    // part that held pages filled needs clearing). Its fresh part goes to
    // the fresh-pages function.
    static void* priTakeLarge(std::size_t size, bool zeroed);
};
