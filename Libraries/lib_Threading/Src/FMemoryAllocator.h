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
};
