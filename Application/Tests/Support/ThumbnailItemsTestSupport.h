// Grid lists for the review window's tests and benchmarks: one thumbnail
// item for each path, in the order given, as the main window publishes its
// view array.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "NSThumbnailItem.h"

namespace lvtest
{
using ThumbnailItems = std::vector<std::shared_ptr<NSThumbnailItem>>;

namespace detail
{
inline std::shared_ptr<const ThumbnailItems> MakeItems(const std::vector<std::string>& paths, bool withNames)
{
    auto items = std::make_shared<ThumbnailItems>();
    for (const std::string& path : paths)
    {
        auto item = std::make_shared<NSThumbnailItem>();
        item->SetPath(path);
        if (withNames)
        {
            const std::string name = path.substr(path.rfind('/') + 1);
            item->setFileName(std::u16string(name.begin(), name.end()));
        }
        items->push_back(item);
    }
    return items;
}
} // namespace detail

// Items with their paths.
inline std::shared_ptr<const ThumbnailItems> ItemsOf(const std::vector<std::string>& paths)
{
    return detail::MakeItems(paths, false);
}

// Items with their paths and the file names that end them, as the grid's
// items carry.
inline std::shared_ptr<const ThumbnailItems> NamedItemsOf(const std::vector<std::string>& paths)
{
    return detail::MakeItems(paths, true);
}
} // namespace lvtest
