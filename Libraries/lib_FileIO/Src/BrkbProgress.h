// Progress and cancel of a long raw-file read as the decoders see them. A
// caller gives either plain values (its own thread; a plain cancel flag may
// still be set from another thread and is read atomically) or the atomic
// fields of a status block that another thread polls and cancels. Each
// behaves like the pointer it wraps: compared with nullptr, and written
// (progress) or read (cancel) through *. Null reports and reads nothing.
#pragma once

#include <atomic>
#include <cstddef>

class BrkbProgressPtr
{
public:
    BrkbProgressPtr(std::nullptr_t = nullptr) {}
    BrkbProgressPtr(double* plain) : m_pPlain(plain) {}
    BrkbProgressPtr(std::atomic<double>* shared) : m_pShared(shared) {}

    bool operator==(std::nullptr_t) const { return m_pPlain == nullptr && m_pShared == nullptr; }

    // What *progress stands for: assigning a fraction stores it.
    class Target
    {
    public:
        explicit Target(const BrkbProgressPtr& owner) : m_Owner(owner) {}
        void operator=(double fraction) const { m_Owner.Set(fraction); }

    private:
        const BrkbProgressPtr& m_Owner;
    };
    Target operator*() const { return Target(*this); }

    void Set(double fraction) const
    {
        if (m_pShared != nullptr)
            m_pShared->store(fraction, std::memory_order_relaxed);
        else if (m_pPlain != nullptr)
            *m_pPlain = fraction;
    }

private:
    double* m_pPlain = nullptr;
    std::atomic<double>* m_pShared = nullptr;
};

class BrkbCancelPtr
{
public:
    BrkbCancelPtr(std::nullptr_t = nullptr) {}
    BrkbCancelPtr(bool* plain) : m_pPlain(plain) {}
    BrkbCancelPtr(const std::atomic<bool>* shared) : m_pShared(shared) {}

    bool operator==(std::nullptr_t) const { return m_pPlain == nullptr && m_pShared == nullptr; }
    // Whether the caller asks to stop now.
    bool operator*() const { return IsSet(); }

    bool IsSet() const
    {
        if (m_pShared != nullptr)
            return m_pShared->load(std::memory_order_relaxed);
        return m_pPlain != nullptr && std::atomic_ref<bool>(*m_pPlain).load(std::memory_order_relaxed);
    }

private:
    bool* m_pPlain = nullptr;
    const std::atomic<bool>* m_pShared = nullptr;
};
