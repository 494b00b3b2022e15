/*
 * Holds edits to a defaults store back until Save writes them out; Get looks at the pending edits
 * first, and Revert drops them without touching the store.
 */
#include "FUserDefaultsPending.h"

FUserDefaultsPending::FUserDefaultsPending(FUserDefaults& store) : m_store(store) {}

std::optional<FDefaultsValue> FUserDefaultsPending::Get(std::string_view key) const
{
    const auto it = m_pending.find(key);
    // A pending removal is found here as an empty optional, so the caller sees no value even while
    // the store still has one.
    if (it != m_pending.end())
        return it->second;
    return m_store.Get(key);
}

void FUserDefaultsPending::Set(std::string_view key, FDefaultsValue value)
{
    if (!key.empty())
        m_pending.insert_or_assign(std::string(key), std::optional<FDefaultsValue>(std::move(value)));
}

void FUserDefaultsPending::Remove(std::string_view key)
{
    m_pending.insert_or_assign(std::string(key), std::nullopt);
}

bool FUserDefaultsPending::Save()
{
    for (auto& [key, value] : m_pending)
    {
        if (value)
            m_store.Set(key, std::move(*value));
        else
            m_store.Remove(key);
    }
    m_pending.clear();
    return m_store.Synchronize();
}

void FUserDefaultsPending::Revert()
{
    m_pending.clear();
}
