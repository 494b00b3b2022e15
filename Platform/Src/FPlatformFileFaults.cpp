/*
 * Keeps one process-wide fault hook behind a mutex; InjectedFault asks it for a fault, and
 * ScopedFaultForTesting installs a hook and restores the previous one when destroyed.
 */
#include "FPlatformFileFaults.h"

#include <mutex>
#include <utility>

namespace FPlatformFileOps
{
namespace
{
std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}

FaultHook& Hook()
{
    static FaultHook hook;
    return hook;
}
}

int InjectedFault(Operation op, const std::string& path)
{
    FaultHook hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
        if (!Hook())
            return 0;
        // Copied so that it runs without the lock: a hook that itself reaches InjectedFault would
        // otherwise deadlock.
        hook = Hook();
    }
    return hook(op, path);
}

ScopedFaultForTesting::ScopedFaultForTesting(FaultHook hook)
{
    std::lock_guard<std::mutex> guard(HookLock());
    m_Previous = std::move(Hook());
    Hook() = std::move(hook);
}

ScopedFaultForTesting::~ScopedFaultForTesting()
{
    std::lock_guard<std::mutex> guard(HookLock());
    Hook() = std::move(m_Previous);
}
}
