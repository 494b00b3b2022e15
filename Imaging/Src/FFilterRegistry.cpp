/*
 * Maps filter names to factories and attributes, with one mutex guarding the table. The shared
 * registry is created on first use and filled with the built-in filters before any caller receives
 * it. Lookups and listings hold the lock, while a new filter is built after it has been released.
 */
#include "FFilterRegistry.h"

#include "FFilterBuiltins.h"

FFilterRegistry& FFilterRegistry::Shared()
{
    // Static initialisation lets one thread build the registry while others wait. The object is
    // never deleted, so it can still be used while other statics are being destroyed at exit.
    static FFilterRegistry* const registry = [] {
        auto* shared = new FFilterRegistry();
        FFilterBuiltins::RegisterAll(*shared);
        return shared;
    }();
    return *registry;
}

bool FFilterRegistry::Register(const std::string& name, Factory factory,
                               std::shared_ptr<const FFilterAttributes> attributes)
{
    if (name.empty() || !factory || !attributes)
        return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // An existing name keeps its first entry: emplace doesn't replace it, and the second
    // registration returns false.
    return m_Entries.emplace(name, Entry{std::move(factory), std::move(attributes)}).second;
}

bool FFilterRegistry::IsRegistered(std::string_view name) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries.find(name) != m_Entries.end();
}

std::unique_ptr<FFilter> FFilterRegistry::Make(std::string_view name) const
{
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = m_Entries.find(name);
        if (found == m_Entries.end())
            return nullptr;
        // The factory is copied so it can run without the lock. A factory that called back into
        // the registry would otherwise lock the same mutex twice.
        factory = found->second.factory;
    }
    std::unique_ptr<FFilter> filter = factory();
    if (filter)
        filter->SetDefaults();
    return filter;
}

std::shared_ptr<const FFilterAttributes> FFilterRegistry::AttributesOf(std::string_view name) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Entries.find(name);
    return found == m_Entries.end() ? nullptr : found->second.attributes;
}

std::vector<std::string> FFilterRegistry::Names() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<std::string> names;
    for (const auto& [name, entry] : m_Entries)
        names.push_back(name);
    return names;
}

std::vector<std::string> FFilterRegistry::NamesInCategory(std::string_view category) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<std::string> names;
    for (const auto& [name, entry] : m_Entries)
        for (const std::string& listed : entry.attributes->categories)
            if (listed == category)
            {
                // One match is enough; leaving the inner loop keeps a filter from being listed
                // twice if its attributes repeat a category.
                names.push_back(name);
                break;
            }
    return names;
}
