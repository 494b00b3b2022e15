// Grid lists for the review window's tests and benchmarks: one thumbnail
// item for each path, in the order given, as the main window publishes its
// view array.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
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

// A folder that is there for the whole run ("photos" in the tests' private
// home), for lists whose files the tests never read: a review window names
// a file to the engine only while its folder exists.
inline const std::string& PhotosFolder()
{
    static const std::string folder = [] {
        const char* home = std::getenv("HOME");
        std::string path = std::string(home != nullptr ? home : "") + "/photos";
        mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

// The path of `name` in PhotosFolder.
inline std::string Photo(const std::string& name)
{
    return PhotosFolder() + "/" + name;
}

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
