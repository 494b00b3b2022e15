#include "FMemoryAllocator.h"

void* FMemoryAllocator::AllocMemory(std::size_t size)
{
    return new unsigned char[size];
}

void FMemoryAllocator::FreeMemory(void* p)
{
    delete[] static_cast<unsigned char*>(p);
}

void* FMemoryAllocator::Activate(void* p)
{
    return p;
}

int FMemoryAllocator::Deactivate()
{
    return 0;
}
