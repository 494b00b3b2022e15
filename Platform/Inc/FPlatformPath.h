// File names and native paths on Linux.
//
// The native form of a path is an absolute POSIX path of bytes, normally
// UTF-8. The program's own texts are UTF-16. Names convert between the two
// without loss: bytes that are not part of valid UTF-8 become the lone
// surrogates U+DC80..U+DCFF (one per byte) and turn back into the same bytes,
// so every name found on disk round-trips exactly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace FPlatformPath
{
// Bytes to UTF-16. Never fails: invalid UTF-8 (stray continuation bytes,
// overlong forms, encoded surrogates, code points above U+10FFFF, cut
// sequences) yields one U+DC80..U+DCFF unit per offending byte.
std::u16string DecodeName(std::string_view bytes);

// UTF-16 to bytes, the inverse of DecodeName. False, with `bytes` undefined,
// when the text holds a surrogate that DecodeName could not have produced (a
// lone high surrogate, a lone low one outside U+DC80..U+DCFF, or escaped
// bytes that would read back as valid UTF-8): such a text names nothing on
// disk, and refusing it keeps the mapping one-to-one.
bool EncodeName(std::u16string_view text, std::string& bytes);

// True when `name` can be one component of a path: not empty, not "." or
// "..", and without "/" or NUL.
bool IsValidName(std::string_view name);

// True for a name of the portable set only (letters, digits, ".", "_",
// "-"), not starting with "." and at most `maxLength` bytes: the names of
// the program's own sockets and entries, which must mean the same file to
// every reader.
bool IsPortableName(std::string_view name, size_t maxLength = 200);

// Splits at "/" and drops empty components.
std::vector<std::string> SplitComponents(std::string_view path);

// "/" followed by the components joined with "/" ("/" for none).
std::string JoinAbsolute(const std::vector<std::string>& components);

// Lexical form of a path: relative paths are taken from `base` (an absolute
// path, normally the current folder); empty and "." components are dropped
// and ".." removes the component before it (at the root it removes nothing).
// Symbolic links are not resolved. The result is absolute.
std::string Normalize(std::string_view path, std::string_view base);

// The process's current folder, or "" when it cannot be read.
std::string CurrentFolder();

// The real path of the existing item `path` (every link resolved, "." and
// ".." taken away), or "" with errno set when there is none.
std::string RealPath(const std::string& path);

// The absolute path `path` itself when it names an existing folder, else its
// nearest ancestor that does ("/" at worst): where a window goes when the
// folder it showed is gone.
std::string NearestExistingFolder(std::string_view path);

// --- The parts of a path ----------------------------------------------------
// The one place that cuts a path into its folder, its last component and
// that component's extension, in the native form and in the program's
// UTF-16 form alike. The path is taken as written: nothing is
// normalised and no link is followed. Final slashes do not count ("/a/b/"
// is "/a/b"), nor do repeated ones between the folder and the name. The
// folder of a bare name is "." (the current folder, against which the
// system resolves a bare name); the root is its own folder and has no name.
//
//   path          ParentFolder   LastComponent   Extension   WithoutExtension
//   "/a/b.jpg"    "/a"           "b.jpg"         "jpg"       "/a/b"
//   "/a/b/"       "/a"           "b"             ""          "/a/b/"
//   "/a//b"       "/a"           "b"             ""          "/a//b"
//   "/a"          "/"            "a"             ""          "/a"
//   "/" or "//"   "/"            ""              ""          "/"
//   "b.jpg"       "."            "b.jpg"         "jpg"       "b"
//   "a/b"         "a"            "b"             ""          "a/b"
//   ""            "."            ""              ""          ""
//   ".hidden"     "."            ".hidden"       ""          ".hidden"
//   "a.tar.gz"    "."            "a.tar.gz"      "gz"        "a.tar"
//   "a."          "."            "a."            ""          "a."
//
// The folder that holds the item `path` names.
std::string ParentFolder(std::string_view path);
std::u16string ParentFolder(std::u16string_view path);

// The name of the item `path` names ("" for the root and for "").
std::string LastComponent(std::string_view path);
std::u16string LastComponent(std::u16string_view path);

// The extension of the last component, without its dot, as written (no
// change of case): what follows its last ".", unless that dot begins the
// name or ends it.
std::string Extension(std::string_view path);
std::u16string Extension(std::u16string_view path);

// The path less "." and its extension (the path itself without one).
std::string WithoutExtension(std::string_view path);
std::u16string WithoutExtension(std::u16string_view path);

// `name` inside `folder`, with one "/" between them ("" as folder: the name
// alone).
std::string JoinPath(std::string_view folder, std::string_view name);
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

// The native path a file URL names, as a drop or a paste carries it. Only
// absolute local file URLs are taken: "file:///..." or "file://localhost/..."
// (the scheme and "localhost" in any case). Each path segment is decoded on
// its own ("%xx" gives the byte xx, so names that are not UTF-8 come through
// as they are) and must decode to a valid name (IsValidName): an escaped "/"
// can never add a separator, "." and ".." never climb, and a NUL never cuts
// the path. Empty segments are passed over. False, with `path` emptied, for
// another scheme or host, a relative form ("file:a", "file:/a"), a query or
// fragment, a broken escape, a refused segment, or a URL naming no file
// ("file:///").
bool LocalPathOfFileURL(std::string_view url, std::string& path);
}
