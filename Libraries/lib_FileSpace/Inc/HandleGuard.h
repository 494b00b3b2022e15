// Closes a file or folder handle when the scope ends (handles are released
// with Close, never deleted).
#pragma once

template <class Handle>
class HandleGuard
{
public:
    explicit HandleGuard(Handle* handle) : m_pHandle(handle) {}
    ~HandleGuard() { Reset(); }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

    Handle* Get() const { return m_pHandle; }
    Handle* operator->() const { return m_pHandle; }
    explicit operator bool() const { return m_pHandle != nullptr; }
    // Closes the handle held now (if any) and holds `handle` instead; with no
    // argument, closes the handle before the scope ends.
    void Reset(Handle* handle = nullptr)
    {
        if (m_pHandle != nullptr)
            m_pHandle->Close();
        m_pHandle = handle;
    }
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
