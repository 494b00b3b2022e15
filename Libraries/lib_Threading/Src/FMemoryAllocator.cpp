#include "FMemoryAllocator.h"

#include "FImageMemoryReserve.h"

#include <cstring>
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

void* FMemoryAllocator::AllocZeroedMemory(std::size_t size)
{
    if (size < FImageMemoryReserve::kLargeBlockBytes)
        return new unsigned char[size]();
    bool fresh = false;
    void* p = FImageMemoryReserve::Instance().Take(size, &fresh);
    if (p == nullptr)
        throw std::bad_alloc();
    if (!fresh)
        std::memset(p, 0, size);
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
