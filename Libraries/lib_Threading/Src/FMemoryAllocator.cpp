#include "FMemoryAllocator.h"

#include "FImageMemoryReserve.h"

#include <cstring>
#include <new>

namespace
{
// A large block from the reserve; with `zeroed`, every byte 0 (only the
// part that held pages filled needs clearing). Its fresh part, when large,
// goes to the fresh-pages function first.
void* TakeLarge(std::size_t size, bool zeroed)
{
    std::size_t freshFrom = 0;
    void* p = FImageMemoryReserve::Instance().Take(size, &freshFrom);
    if (p == nullptr)
        throw std::bad_alloc();
    auto* const bytes = static_cast<unsigned char*>(p);
    if (zeroed)
        std::memset(bytes, 0, freshFrom);
    const std::size_t freshBytes = size - freshFrom;
    if (freshBytes >= FIMemoryAllocator::kFaultInBytes)
        if (const FIMemoryAllocator::FreshPagesFunction faultIn = FIMemoryAllocator::GetFreshPagesFunction())
            faultIn(bytes + freshFrom, freshBytes);
    return p;
}
}  // namespace

void* FMemoryAllocator::AllocMemory(std::size_t size)
{
    if (size < FImageMemoryReserve::kLargeBlockBytes)
        return new unsigned char[size];
    return TakeLarge(size, false);
}

void* FMemoryAllocator::AllocZeroedMemory(std::size_t size)
{
    if (size < FImageMemoryReserve::kLargeBlockBytes)
        return new unsigned char[size]();
    return TakeLarge(size, true);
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
