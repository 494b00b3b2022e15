// ReplaceableFactory: a process-wide factory function that tests can replace
// (fake save and preview managers). An empty function means "use the
// built-in one". Get and Set may be called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

template <class Signature>
class ReplaceableFactory
{
public:
    using Function = std::function<Signature>;

    Function Get() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Function;
    }

    // Installs `function` and returns the one in place before.
    Function Set(Function function)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::exchange(m_Function, std::move(function));
    }

private:
    mutable std::mutex m_Mutex;
    Function m_Function;
};
