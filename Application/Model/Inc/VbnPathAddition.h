// Paths and URLs: the windows name files by native paths, the core reaches
// them through the file space by "disk://" URLs. convertPathToBrenikURLString
// is the one conversion between the two; it also finds (and makes) the
// program's own folder, where the adjustment panel keeps its named settings.
#pragma once

#include <compare>
#include <string>
#include <string_view>

// The "disk://" URL of a path: the URL the "disk" storage class itself gives
// for it (its volume names, its escapes), so that the file space converts it
// back to the same path whatever characters the names hold. A relative path
// is taken from the current folder; "." and ".." are resolved in the text.
// A path ending in "/" gives a URL ending in "/" ("/" gives
// "disk://Computer/").
//
// The path need not exist, so that callers can name a file they are about
// to write, but its folder must: "" when neither the path nor its parent
// folder exists, when the text names no path (empty, NUL, a text that does
// not convert to a native name) or when the "disk" class is not registered.
std::u16string convertPathToBrenikURLString(std::u16string_view path);
// The same for a native path (bytes, as the platform's file calls take them).
std::u16string convertPathToBrenikURLString(std::string_view nativePath);

// The URL of the program's folder, "TORVA LumiVane" in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share), made (mode 0700) when missing. When
// it cannot be made (a file of its name in the way, a read-only disk) the
// user is told with an alert and the URL is returned all the same. "" when
// the user's data folder itself cannot be found or made.
std::u16string getUserApplicationSuportFolderTORVA();

// The sort order of mount paths, longest first: less (a before b) when a is
// longer, greater when b is longer, equivalent when they are equally long or
// either is missing (null). Lengths are counted in bytes, or in UTF-16 code
// units for texts.
std::weak_ordering compareLengthDescending(const std::string* a, const std::string* b);
std::weak_ordering compareLengthDescending(const std::u16string* a, const std::u16string* b);
