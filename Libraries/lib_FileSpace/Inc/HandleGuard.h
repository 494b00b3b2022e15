// Closes a file or folder handle when the scope ends (handles are released
// with Close, never deleted).
#pragma once

template <class Handle>
class HandleGuard
{
public:
    explicit HandleGuard(Handle* handle) : m_pHandle(handle) {}
    ~HandleGuard()
    {
        if (m_pHandle != nullptr)
            m_pHandle->Close();
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

    Handle* Get() const { return m_pHandle; }
    Handle* operator->() const { return m_pHandle; }
    // Gives the handle up without closing it.
    Handle* Release()
    {
        Handle* handle = m_pHandle;
        m_pHandle = nullptr;
        return handle;
    }

private:
    Handle* m_pHandle;
};
