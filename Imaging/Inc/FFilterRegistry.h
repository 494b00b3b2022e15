// The filters known by name: each name with the factory that makes its
// filter and its attributes. The shared registry holds the filters of the
// imaging library from its first use ("CIAffineTransform",
// "CIExposureAdjust", "CIColorControls", "CISharpenLuminance",
// "CIGaussianBlur", "CIWhitePointAdjust", "CILanczosScaleTransform", "CICrop"
// and the transitions of the slide show under FFilterCategory::kTransition);
// the program registers its own
// filters there too. Any thread; a factory runs outside the registry's lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "FFilter.h"
#include "FFilterAttributes.h"

class FFilterRegistry
{
public:
    using Factory = std::function<std::unique_ptr<FFilter>()>;

    // An empty registry.
    FFilterRegistry() = default;
    FFilterRegistry(const FFilterRegistry&) = delete;
    FFilterRegistry& operator=(const FFilterRegistry&) = delete;

    // The process-wide registry, with the imaging library's filters.
    static FFilterRegistry& Shared();

    // Registers `name`; false, with nothing changed, when the name is empty
    // or taken or the factory or attributes are missing.
    bool Register(const std::string& name, Factory factory, std::shared_ptr<const FFilterAttributes> attributes);
    bool IsRegistered(std::string_view name) const;

    // A new filter of `name` with its inputs at their defaults; null for a
    // name that is not registered.
    std::unique_ptr<FFilter> Make(std::string_view name) const;
    // The attributes of `name`, or null.
    std::shared_ptr<const FFilterAttributes> AttributesOf(std::string_view name) const;
    // The registered names, sorted.
    std::vector<std::string> Names() const;
    // The names of the filters listed under `category`, sorted.
    std::vector<std::string> NamesInCategory(std::string_view category) const;

private:
    struct Entry
    {
        Factory factory;
        std::shared_ptr<const FFilterAttributes> attributes;
    };

    mutable std::mutex m_Mutex;
    std::map<std::string, Entry, std::less<>> m_Entries;
};
