// The image-memory allocator: plain heap blocks, always resident.
#pragma once

#include "FIMemoryAllocator.h"

class FMemoryAllocator : public FIMemoryAllocator
{
public:
    void* AllocMemory(std::size_t size) override;
    void FreeMemory(void* p) override;
    void* Activate(void* p) override;
    int Deactivate() override;
};
