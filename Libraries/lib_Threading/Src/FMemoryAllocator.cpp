/*
 * Splits requests by size between the heap and the reserve of large blocks; FreeMemory gets no
 * size, so it asks the reserve first whether the block is its own.
 */
#include "FMemoryAllocator.h"

#include "FImageMemoryReserve.h"

#include <cstring>
#include <new>

void* FMemoryAllocator::priTakeLarge(std::size_t size, bool zeroed)
{
    std::size_t freshFrom = 0;
    void* p = FImageMemoryReserve::Instance().Take(size, &freshFrom);
    if (p == nullptr)
        throw std::bad_alloc();
    auto* const bytes = static_cast<unsigned char*>(p);
    // Pages from freshFrom on are new and already zero. With 10 MiB asked and freshFrom at 4 MiB,
    // the first 4 MiB are cleared and the last 6 MiB go to priFreshPages.
    if (zeroed)
        std::memset(bytes, 0, freshFrom);
    priFreshPages(p, bytes + freshFrom, size - freshFrom);
    return p;
}

void* FMemoryAllocator::AllocMemory(std::size_t size)
{
    if (size < FImageMemoryReserve::kLargeBlockBytes)
        return new unsigned char[size];
    return priTakeLarge(size, false);
}

void* FMemoryAllocator::AllocZeroedMemory(std::size_t size)
{
    if (size < FImageMemoryReserve::kLargeBlockBytes)
        return new unsigned char[size]();
    return priTakeLarge(size, true);
}

void FMemoryAllocator::FreeMemory(void* p)
{
    if (p == nullptr)
        return;
    // Must come before Give: afterwards the pages may already belong to another user.
    priSettleFreshPages(p);
    if (!FImageMemoryReserve::Instance().Give(p))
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
