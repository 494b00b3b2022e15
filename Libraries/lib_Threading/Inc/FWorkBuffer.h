// An array of plain values for the work of a pixel pass, in image memory:
// taken from the image-memory allocator and given back to it when the
// buffer goes, so that a large one reuses a block that an earlier pass or
// image freed instead of faulting in fresh pages. The values are not
// initialised unless the buffer is made cleared.
#pragma once

#include "FIMemoryAllocator.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class FWorkBuffer
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a work buffer holds plain values");

public:
    FWorkBuffer() = default;
    // `count` values, all bits 0 when `cleared`; std::bad_alloc when the
    // memory cannot be had.
    explicit FWorkBuffer(std::size_t count, bool cleared = false)
    {
        if (count == 0)
            return;
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        m_pAllocator = FIMemoryAllocator::Create(nullptr);
        try
        {
            void* data = cleared ? m_pAllocator->AllocZeroedMemory(count * sizeof(T))
                                 : m_pAllocator->AllocMemory(count * sizeof(T));
            m_pData = static_cast<T*>(data);
        }
        catch (...)
        {
            FIMemoryAllocator::Destroy(m_pAllocator);
            throw;
        }
        m_uiCount = count;
    }
    ~FWorkBuffer() { Reset(); }

    FWorkBuffer(FWorkBuffer&& other) noexcept
        : m_pAllocator(std::exchange(other.m_pAllocator, nullptr)), m_pData(std::exchange(other.m_pData, nullptr)),
          m_uiCount(std::exchange(other.m_uiCount, 0))
    {
    }
    FWorkBuffer& operator=(FWorkBuffer&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_pAllocator = std::exchange(other.m_pAllocator, nullptr);
            m_pData = std::exchange(other.m_pData, nullptr);
            m_uiCount = std::exchange(other.m_uiCount, 0);
        }
        return *this;
    }
    FWorkBuffer(const FWorkBuffer&) = delete;
    FWorkBuffer& operator=(const FWorkBuffer&) = delete;

    // Gives the memory back; the buffer is empty afterwards.
    void Reset()
    {
        if (m_pAllocator == nullptr)
            return;
        m_pAllocator->FreeMemory(m_pData);
        FIMemoryAllocator::Destroy(m_pAllocator);
        m_pData = nullptr;
        m_uiCount = 0;
    }

    T* data() { return m_pData; }
    const T* data() const { return m_pData; }
    T* get() const { return m_pData; }
    std::size_t size() const { return m_uiCount; }
    bool empty() const { return m_uiCount == 0; }
    T& operator[](std::size_t i) { return m_pData[i]; }
    const T& operator[](std::size_t i) const { return m_pData[i]; }
    T* begin() { return m_pData; }
    T* end() { return m_pData + m_uiCount; }
    const T* begin() const { return m_pData; }
    const T* end() const { return m_pData + m_uiCount; }

private:
    FIMemoryAllocator* m_pAllocator = nullptr;
    T* m_pData = nullptr;
    std::size_t m_uiCount = 0;
};
