#include "FMemoryAllocator.h"

#include "FImageMemoryReserve.h"

#include <new>

void* FMemoryAllocator::AllocMemory(std::size_t size)
{
    if (size < FImageMemoryReserve::kLargeBlockBytes)
        return new unsigned char[size];
    void* p = FImageMemoryReserve::Instance().Take(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void FMemoryAllocator::FreeMemory(void* p)
{
    if (p != nullptr && !FImageMemoryReserve::Instance().Give(p))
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
