/*
 * Converts file names between raw bytes and UTF-16 without loss, and takes paths apart and builds
 * them as plain text. DecodeName turns each byte that is not valid UTF-8 into a lone low
 * surrogate, and EncodeName reverses this, refusing text that would not read back the same.
 * SplitComponents, JoinAbsolute and IsValidName are the pieces from which Normalize and
 * LocalPathOfFileURL are made. Only CurrentFolder, RealPath and NearestExistingFolder ask the file
 * system; the rest work on the text alone.
 */
#include "FPlatformPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "HexDigitValue.h"

namespace
{
constexpr char16_t kEscapeBase = 0xDC00; // byte b >= 0x80 becomes U+DC00 + b

// Length of the valid UTF-8 sequence at p (n bytes available) and its code
// point, or 0 when the bytes there are not a valid sequence.
size_t ValidSequence(const unsigned char* p, size_t n, char32_t& cp)
{
    // Reads p[0] unchecked, so n must be at least 1. For E2 82 AC the lead byte gives 2, the next
    // makes 0x82 and the last 0x20AC, with length 3.
    const unsigned char b0 = p[0];
    if (b0 < 0x80)
    {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t min;
    // C0 and C1 could only start overlong forms of ASCII, and leads above F4 would pass U+10FFFF,
    // so both fall through to the final else.
    if (b0 >= 0xC2 && b0 <= 0xDF)
    {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    }
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    }
    else
        return 0;
    if (n < len)
        return 0;
    for (size_t i = 1; i < len; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // `min` refuses overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates such as ED A0
    // 80 (U+D800) are refused too, which keeps them free to serve as byte escapes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Expects a code point that is not a surrogate; EncodeName sorts those out before calling. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Folds only `text`, and only ASCII letters, so the second argument must already be in lower case.
bool EqualsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lowerCase[i])
            return false;
    }
    return true;
}

// One path segment of a URL with its escapes decoded; false for a "%" not
// followed by two hexadecimal digits.
bool DecodeSegment(std::string_view segment, std::string& name)
{
    name.clear();
    for (size_t i = 0; i < segment.size(); ++i)
    {
        if (segment[i] != '%')
        {
            name += segment[i];
            continue;
        }
        // The bound makes sure both digits exist before either is read: "%41" passes with 2 < 3,
        // while "%4" gives -1 and fails. `low` is looked up only after `high` proved valid.
        const int high = i + 2 < segment.size() ? HexDigitValue(segment[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(segment[i + 2]) : -1;
        if (low < 0)
            return false;
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}
}

namespace FPlatformPath
{
// Cannot fail: whatever the bytes are, some text comes out that EncodeName can turn back into
// them.
std::u16string DecodeName(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    while (i < bytes.size())
    {
        char32_t cp = 0;
        const size_t len = ValidSequence(p + i, bytes.size() - i, cp);
        if (len == 0)
        {
            // Bytes below 0x80 are always valid, so only 0x80 to 0xFF get here and the escapes
            // stay within U+DC80 to U+DCFF. Just one byte is skipped, because the next may start a
            // valid sequence.
            out += static_cast<char16_t>(kEscapeBase + p[i]);
            ++i;
            continue;
        }
        if (cp >= 0x10000)
        {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200
            // give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
            out += static_cast<char16_t>(cp);
        i += len;
    }
    return out;
}

// On false, `bytes` may hold a partly converted name and must not be used.
bool EncodeName(std::u16string_view text, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(text.size());
    bool escaped = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            // The reverse of the split in DecodeName: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(bytes, cp);
            ++i;
        }
        else if (c >= 0xDC00 && c <= 0xDFFF)
        {
            // A lone low surrogate is accepted only in the range DecodeName produces; others stand
            // for no byte.
            if (c < 0xDC80 || c > 0xDCFF)
                return false;
            bytes += static_cast<char>(c - kEscapeBase);
            // Only escapes can break the round trip. U+DCC3 U+DCA9 would write C3 A9, which reads
            // back as the single character U+00E9, so such text is refused.
            escaped = true;
        }
        else
            AppendUtf8(bytes, c);
    }
    // Escaped bytes must read back as the same escapes, or two texts would
    // name one file.
    return !escaped || DecodeName(bytes) == text;
}

// A valid name is one that can stand as a single component: a slash would add a level, and a NUL
// would cut the name short in system calls.
bool IsValidName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool IsPortableName(std::string_view name, size_t maxLength)
{
    // Refusing a leading dot rules out hidden names as well as "." and "..".
    if (name.empty() || name[0] == '.' || name.size() > maxLength)
        return false;
    for (char c : name)
    {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            return false;
    }
    return true;
}

std::vector<std::string> SplitComponents(std::string_view path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The last round sets `start` to size + 1, which ends the loop. Empty pieces are dropped, so
    // "/a//b/" gives "a" and "b".
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string JoinAbsolute(const std::vector<std::string>& components)
{
    if (components.empty())
        return "/";
    std::string out;
    for (const auto& c : components)
    {
        out += '/';
        out += c;
    }
    return out;
}

// Works on the text without following links, so ".." after a link removes the link's own name.
// "../x" with base "/a/b" becomes a, b, .., x and then "/a/x". An absolute path ignores the base,
// and ".." at the root is dropped.
std::string Normalize(std::string_view path, std::string_view base)
{
    std::vector<std::string> raw;
    if (path.empty() || path[0] != '/')
        raw = SplitComponents(base);
    for (auto& c : SplitComponents(path))
        raw.push_back(std::move(c));
    std::vector<std::string> clean;
    for (auto& c : raw)
    {
        if (c == ".")
            continue;
        if (c == "..")
        {
            if (!clean.empty())
                clean.pop_back();
            continue;
        }
        clean.push_back(std::move(c));
    }
    return JoinAbsolute(clean);
}

std::string CurrentFolder()
{
    // With a null buffer getcwd allocates the result itself, hence the free deleter. An empty
    // string means failure.
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

// Resolves links through the file system, unlike Normalize, so a path that does not exist gives an
// empty string.
std::string RealPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// Climbs one parent at a time until a folder is found: "/a/new/x" gives "/a" when only that
// exists. The climb ends at "/" at the latest for an absolute path, and a relative path gives "/"
// whatever it finds.
std::string NearestExistingFolder(std::string_view path)
{
    std::string folder(path);
    for (;;)
    {
        struct stat info;
        if (folder.empty() || folder == "/" || (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
            break;
        folder = ParentFolder(folder);
    }
    return folder.empty() || folder[0] != '/' ? std::string("/") : folder;
}

bool LocalPathOfFileURL(std::string_view url, std::string& path)
{
    path.clear();
    constexpr std::string_view kScheme = "file://";
    if (url.size() < kScheme.size() || !EqualsIgnoringCase(url.substr(0, kScheme.size()), kScheme))
        return false;
    url.remove_prefix(kScheme.size());
    const size_t slash = url.find('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view host = url.substr(0, slash);
    if (!host.empty() && !EqualsIgnoringCase(host, "localhost"))
        return false;
    const std::string_view rest = url.substr(slash);
    if (rest.find_first_of("?#") != std::string_view::npos)
        return false;
    std::vector<std::string> names;
    std::string name;
    // The split comes before decoding, so an escaped slash cannot add a level: "a%2Fb" decodes to
    // one name holding "/", which IsValidName refuses. It also stops "%2E%2E" and "%00".
    for (const std::string& segment : SplitComponents(rest))
    {
        if (!DecodeSegment(segment, name) || !IsValidName(name))
            return false;
        names.push_back(name);
    }
    if (names.empty())
        return false;
    path = JoinAbsolute(names);
    return true;
}

namespace
{
// The parts of a path are cut by one body for the native (byte) form and
// the program's UTF-16 form, so both give the same answers.
template <typename Char>
using PathView = std::basic_string_view<Char>;
template <typename Char>
using PathText = std::basic_string<Char>;

// The path without its final slashes; the root stays "/".
template <typename Char>
PathView<Char> WithoutFinalSlashes(PathView<Char> path)
{
    // The size check keeps the root: "//" shrinks to "/" and not to an empty path.
    while (path.size() > 1 && path.back() == Char('/'))
        path.remove_suffix(1);
    return path;
}

// Where the extension's dot stands in `path`, or npos.
template <typename Char>
size_t ExtensionDot(PathView<Char> path)
{
    const PathView<Char> trimmed = WithoutFinalSlashes(path);
    if (trimmed.size() != path.size())
        return PathView<Char>::npos; // a folder written with its slash
    const size_t slash = trimmed.rfind(Char('/'));
    const size_t start = slash == PathView<Char>::npos ? 0 : slash + 1;
    const size_t dot = trimmed.rfind(Char('.'));
    // A dot that opens the name marks a hidden file, and one that ends it has nothing after it, so
    // neither ".profile" nor "a." has an extension. A dot in a folder's name lies before `start`
    // and is passed over, as in "/a.b/c".
    if (dot == PathView<Char>::npos || dot <= start || dot + 1 == trimmed.size())
        return PathView<Char>::npos;
    return dot;
}

template <typename Char>
PathText<Char> ParentFolderOf(PathView<Char> path)
{
    const PathView<Char> trimmed = WithoutFinalSlashes(path);
    size_t slash = trimmed.rfind(Char('/'));
    if (slash == PathView<Char>::npos)
        return PathText<Char>(1, Char('.'));
    // Steps back over doubled slashes, so "/a//b" gives "/a". If this reaches index 0 the parent
    // is the root.
    while (slash > 0 && trimmed[slash - 1] == Char('/'))
        --slash;
    return slash == 0 ? PathText<Char>(1, Char('/')) : PathText<Char>(trimmed.substr(0, slash));
}

template <typename Char>
PathText<Char> LastComponentOf(PathView<Char> path)
{
    const PathView<Char> trimmed = WithoutFinalSlashes(path);
    // The root has no name of its own, so the answer is empty, which IsValidName refuses.
    if (trimmed.size() == 1 && trimmed.front() == Char('/'))
        return {};
    const size_t slash = trimmed.rfind(Char('/'));
    return PathText<Char>(slash == PathView<Char>::npos ? trimmed : trimmed.substr(slash + 1));
}

template <typename Char>
PathText<Char> ExtensionOf(PathView<Char> path)
{
    const size_t dot = ExtensionDot(path);
    return dot == PathView<Char>::npos ? PathText<Char>() : PathText<Char>(path.substr(dot + 1));
}

// Keeps the folders in front and cuts just the last extension: "/x/a.tar.gz" gives "/x/a.tar".
template <typename Char>
PathText<Char> WithoutExtensionOf(PathView<Char> path)
{
    const size_t dot = ExtensionDot(path);
    return PathText<Char>(dot == PathView<Char>::npos ? path : path.substr(0, dot));
}

template <typename Char>
PathText<Char> JoinPathOf(PathView<Char> folder, PathView<Char> name)
{
    PathText<Char> joined(folder);
    // An empty folder adds no slash, so the result stays relative. A name that starts with a slash
    // is still appended, not taken as a new root.
    if (!joined.empty() && joined.back() != Char('/'))
        joined += Char('/');
    joined += name;
    return joined;
}
}

// The type of the view chooses the byte or the UTF-16 instance of the shared body, here and in the
// pairs below.
std::string ParentFolder(std::string_view path)
{
    return ParentFolderOf(path);
}

std::u16string ParentFolder(std::u16string_view path)
{
    return ParentFolderOf(path);
}

std::string LastComponent(std::string_view path)
{
    return LastComponentOf(path);
}

std::u16string LastComponent(std::u16string_view path)
{
    return LastComponentOf(path);
}

std::string Extension(std::string_view path)
{
    return ExtensionOf(path);
}

std::u16string Extension(std::u16string_view path)
{
    return ExtensionOf(path);
}

std::string WithoutExtension(std::string_view path)
{
    return WithoutExtensionOf(path);
}

std::u16string WithoutExtension(std::u16string_view path)
{
    return WithoutExtensionOf(path);
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    return JoinPathOf(folder, name);
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name)
{
    return JoinPathOf(folder, name);
}
}
