/*
 * Keeps typed settings in a map in memory and in one text file that several processes of a user
 * may share. The first access loads the file; Set and Remove then touch only the map and note the
 * key in m_changed. Synchronize rereads the file under a lock on its folder, lays the noted keys
 * on top and replaces the file as a whole. The mutex guards the map within the process and is
 * taken before the folder lock. The FDefaultsAs functions convert whatever type is stored, giving
 * zero, false or empty where nothing fits.
 */
#include "FUserDefaults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "ClampedInteger.h"
#include "FDebug.h"
#include "FPlatformFileOps.h"
#include "FPlatformFolders.h"
#include "FPlatformPath.h"
#include "FReplacementFile.h"
#include "HexDigitValue.h"

// The file: a header line, one line per entry "<type> <key> <value>", and a
// closing line "end". Types: i (integer, decimal), d (double, shortest
// round-trip form), b (flag, 0 or 1), t (text), x (bytes, lower-case hex).
// Keys and texts are UTF-8 with backslash escapes for the backslash ("\\"),
// space ("\s"), newline ("\n"), tab ("\t"), carriage return ("\r"), other
// control characters and lone surrogates ("\uXXXX", one UTF-16 code unit),
// so every line is one line and every text comes back unit for unit. A file
// without its closing line was cut short and does not parse.

namespace
{
// Compared exactly when loading, so a file with any other header is treated as damaged and moved
// aside.
constexpr char kHeader[] = "LumiVane defaults 1";
constexpr char kEnd[] = "end";
// The temporary files of earlier versions, removed when found.
constexpr char kOldTempPrefix[] = ".defaults-";

const char kHexDigits[] = "0123456789abcdef";

void AppendUnitEscape(std::string& out, char16_t unit)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHexDigits[(unit >> shift) & 0xF];
}

// Plain characters gather in `run` and are converted together; each escape flushes the run first,
// so the output keeps the order of the text. "a b" becomes "a\sb".
void AppendEscaped(std::string& out, std::u16string_view text)
{
    // Runs of plain characters go out as UTF-8.
    std::u16string run;
    const auto flush = [&] {
        // The constructor with `false` refers to the run's characters without copying them or
        // expecting a terminator, so the run is cleared only after the conversion. toUTF8String
        // appends to `out`.
        if (!run.empty())
            icu::UnicodeString(false, run.data(), static_cast<int32_t>(run.size())).toUTF8String(out);
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        const char* escape = c == u'\\' ? "\\\\" : c == u' ' ? "\\s" : c == u'\n' ? "\\n" : c == u'\t' ? "\\t"
                           : c == u'\r' ? "\\r" : nullptr;
        if (escape != nullptr)
        {
            flush();
            out += escape;
        }
        else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            // Both halves of a surrogate pair go into the same run, since converting them apart
            // would lose the character.
            run += c;
            run += text[++i];
        }
        else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF))
        {
            // Other control characters and lone surrogates.
            flush();
            // A lone surrogate has no valid UTF-8 form and would come back as a replacement
            // character, so it is written as its number.
            AppendUnitEscape(out, c);
        }
        else
            run += c;
    }
    flush();
}

// The inverse of AppendEscaped; false on anything it cannot have written.
bool Unescape(std::string_view in, std::u16string& out)
{
    // On failure `out` may hold the part decoded so far; the caller must not use it.
    out.clear();
    // Runs of plain bytes are strict UTF-8.
    std::string run;
    const auto flush = [&] {
        if (run.empty())
            return true;
        // One unit per byte is always enough room: a three-byte sequence gives one unit and a
        // four-byte sequence two.
        std::u16string units(run.size(), u'\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, run.data(),
                      static_cast<int32_t>(run.size()), &status);
        // When a run of pure ASCII fills the buffer exactly, ICU only warns about the missing
        // terminator. U_FAILURE passes over warnings but catches malformed UTF-8.
        if (U_FAILURE(status))
            return false;
        out.append(units.data(), static_cast<size_t>(length));
        run.clear();
        return true;
    };
    for (size_t i = 0; i < in.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c != '\\')
        {
            // AppendEscaped writes these bytes only as escapes, so a raw one means damage.
            if (c <= 0x20 || c == 0x7F)
                return false;
            run += static_cast<char>(c);
            continue;
        }
        // The run before the escape must reach `out` first; a backslash at the very end has
        // nothing to escape and is refused.
        if (!flush() || i + 1 >= in.size())
            return false;
        switch (in[++i])
        {
        case '\\': out += u'\\'; break;
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case 'u':
        {
            if (i + 4 >= in.size())
                return false;
            unsigned int unit = 0;
            for (int k = 1; k <= 4; ++k)
            {
                const int h = HexDigitValue(in[i + static_cast<size_t>(k)]);
                if (h < 0)
                    return false;
                unit = unit * 16 + static_cast<unsigned int>(h);
            }
            // Appended as a single unit without checking for a pair, which is what lets lone
            // surrogates come back unchanged.
            out += static_cast<char16_t>(unit);
            i += 4;
            break;
        }
        default: return false;
        }
    }
    // Converts the plain bytes after the last escape, which may still turn out to be malformed.
    return flush();
}

// Keys are byte strings (UTF-8 in practice): printable ASCII stays, the
// backslash, the space and every other byte become "\\" and "\xHH".
void AppendEscapedKey(std::string& out, std::string_view key)
{
    for (const char ch : key)
    {
        // Through unsigned char, because plain char may be signed and bytes from 0x80 up would
        // then compare as negative. The two bytes C3 A9 come out as "\xc3\xa9".
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c > 0x20 && c < 0x7F && c != '\\')
            out += ch;
        else if (c == '\\')
            out += "\\\\";
        else
        {
            out += "\\x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0xF];
        }
    }
}

// The inverse of AppendEscapedKey; it also refuses an empty key, which Set never stores.
bool UnescapeKey(std::string_view in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c != '\\')
        {
            if (c <= 0x20 || c >= 0x7F)
                return false;
            out += static_cast<char>(c);
            continue;
        }
        if (i + 1 < in.size() && in[i + 1] == '\\')
        {
            out += '\\';
            ++i;
            continue;
        }
        // With `i` on the backslash, 'x' and two digits take the next three places, so `i + 3`
        // must still be inside.
        if (i + 3 >= in.size())
            return false;
        if (in[i + 1] != 'x')
            return false;
        const int hi = HexDigitValue(in[i + 2]);
        const int lo = HexDigitValue(in[i + 3]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
    }
    return !out.empty();
}

// Writes one line per entry in the map's key order, so equal maps give equal files. The integer
// 640 under the key "width" becomes "i width 640".
std::string Serialize(const std::map<std::string, FDefaultsValue, std::less<>>& values)
{
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [key, value] : values)
    {
        std::string line;
        std::string escapedKey;
        AppendEscapedKey(escapedKey, key);
        if (const auto* i = std::get_if<std::int64_t>(&value))
            line = "i " + escapedKey + " " + std::to_string(*i);
        else if (const auto* d = std::get_if<double>(&value))
        {
            char buf[64];
            // Without a format or precision, to_chars writes the shortest form that reads back as
            // the same double, whatever the locale. That form is far shorter than the buffer.
            const auto res = std::to_chars(buf, buf + sizeof buf, *d);
            line = "d " + escapedKey + " " + std::string(buf, res.ptr);
        }
        else if (const auto* b = std::get_if<bool>(&value))
            line = "b " + escapedKey + (*b ? " 1" : " 0");
        else if (const auto* t = std::get_if<std::u16string>(&value))
        {
            // The space after the key stays even when the text is empty, since Parse refuses a
            // line without its second space. The same holds for bytes below.
            line = "t " + escapedKey + " ";
            AppendEscaped(line, *t);
        }
        else if (const auto* x = std::get_if<std::vector<std::uint8_t>>(&value))
        {
            line = "x " + escapedKey + " ";
            for (std::uint8_t byte : *x)
            {
                line += kHexDigits[byte >> 4];
                line += kHexDigits[byte & 0xF];
            }
        }
        out += line + "\n";
    }
    out += std::string(kEnd) + "\n";
    return out;
}

// Parses a whole file; false when it is not one this program wrote (cut
// short, damaged, another format). Entries of unknown types are skipped.
bool Parse(std::string_view data, std::map<std::string, FDefaultsValue, std::less<>>& values)
{
    // Accepts the file as a whole or not at all; on false the map may hold the entries read before
    // the bad line, and the caller clears them.
    values.clear();
    // The views point into `data`, which must stay unchanged while they are used.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < data.size())
    {
        const size_t end = data.find('\n', start);
        if (end == std::string_view::npos)
            return false; // a last line without its newline: cut short
        lines.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    // The size is tested first, because front and back are undefined on an empty list. An empty
    // file fails here too.
    if (lines.size() < 2 || lines.front() != kHeader || lines.back() != kEnd)
        return false;
    // Runs over the lines between the header and the closing line.
    for (size_t n = 1; n + 1 < lines.size(); ++n)
    {
        const std::string_view line = lines[n];
        const size_t firstSpace = line.find(' ');
        if (firstSpace == std::string_view::npos || firstSpace == 0)
            return false;
        // Spaces inside a key are escaped, so the second space always ends the key. What follows
        // it may be empty, but the key may not.
        const size_t secondSpace = line.find(' ', firstSpace + 1);
        if (secondSpace == std::string_view::npos || secondSpace == firstSpace + 1)
            return false;
        const std::string_view type = line.substr(0, firstSpace);
        std::string key;
        if (!UnescapeKey(line.substr(firstSpace + 1, secondSpace - firstSpace - 1), key))
            return false;
        const std::string_view field = line.substr(secondSpace + 1);
        const char* first = field.data();
        const char* last = field.data() + field.size();
        if (type == "i")
        {
            std::int64_t v = 0;
            const auto res = std::from_chars(first, last, v);
            // The number must fill the whole field: "12x" stops before the x and is refused, as is
            // a value beyond 64 bits.
            if (res.ec != std::errc() || res.ptr != last)
                return false;
            // If a key appears twice, the later line wins.
            values[key] = v;
        }
        else if (type == "d")
        {
            double v = 0;
            // This also reads "inf" and "nan", the forms to_chars gives for such values.
            const auto res = std::from_chars(first, last, v);
            if (res.ec != std::errc() || res.ptr != last)
                return false;
            values[key] = v;
        }
        else if (type == "b")
        {
            if (field != "0" && field != "1")
                return false;
            // The comparison yields a bool, so the entry takes the flag type and not text.
            values[key] = field == "1";
        }
        else if (type == "t")
        {
            std::u16string text;
            if (!Unescape(field, text))
                return false;
            values[key] = std::move(text);
        }
        else if (type == "x")
        {
            // Each byte takes two digits, high half first: "0a" is 10. An odd count means a digit
            // was lost.
            if (field.size() % 2 != 0)
                return false;
            std::vector<std::uint8_t> bytes(field.size() / 2);
            for (size_t k = 0; k < bytes.size(); ++k)
            {
                const int hi = HexDigitValue(field[2 * k]);
                const int lo = HexDigitValue(field[2 * k + 1]);
                if (hi < 0 || lo < 0)
                    return false;
                bytes[k] = static_cast<std::uint8_t>(hi * 16 + lo);
            }
            values[key] = std::move(bytes);
        }
        // Any other type comes from a later version of the program: skipped.
    }
    return true;
}

// Reads until read returns 0, so short reads do no harm; on false, `data` may hold a part of the
// file.
bool ReadWholeFile(int fd, std::string& data)
{
    data.clear();
    char buf[16384];
    for (;;)
    {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.append(buf, static_cast<size_t>(n));
    }
}

// The store's folder, locked against the other processes of the user for
// the time of a read or a write.
class FolderLock
{
public:
    // A constructor cannot return a failure, so callers must test Fd(): it is negative when there
    // is no folder, or it cannot be made, opened or locked.
    explicit FolderLock(const std::string& folder)
    {
        if (folder.empty() || !FPlatformFolders::MakeFolders(folder, 0700))
            return;
        // The folder is locked and not the file, because each write puts a new file under the name
        // and a lock on the old one would not hold back a process opening the new.
        m_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        // Waits until the other holder lets go; a signal that interrupts the wait only starts it
        // again.
        while (flock(m_fd, LOCK_EX) != 0)
            if (errno != EINTR)
            {
                close(m_fd);
                m_fd = -1;
                return;
            }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            close(m_fd); // closing releases the lock
    }
    // A copy would close the same descriptor a second time.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Reads the file (the folder lock held). A missing file is an empty store; a
// file that does not parse is moved aside to "defaults.bad" and reported.
void ReadFileLocked(const std::string& path, std::map<std::string, FDefaultsValue, std::less<>>& values)
{
    values.clear();
    // A symbolic link at this name is not followed: open fails with ELOOP, which is logged, and
    // the map stays empty.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
    {
        // A missing file is the normal state before the first write, so it is not logged.
        if (errno != ENOENT)
            FDebugPrintf("FUserDefaults::Load: cannot open %s (%s)\n", path.c_str(), strerror(errno));
        return;
    }
    std::string data;
    const bool read = ReadWholeFile(fd, data);
    close(fd);
    if (!read)
    {
        FDebugPrintf("FUserDefaults::Load: cannot read %s (%s)\n", path.c_str(), strerror(errno));
        return;
    }
    if (Parse(data, values))
        return;
    // Drops the entries Parse stored before it met the damage.
    values.clear();
    // The newest file that does not parse is kept (one name, no rename over
    // it: an older one goes first).
    const std::string bad = path + ".bad";
    // The first try fails with EEXIST when an older ".bad" exists; that one is then removed and
    // the rename tried once more.
    int moved = FPlatformFileOps::RenameNoReplace(path, bad);
    if (moved == EEXIST && FPlatformFileOps::RemoveTree(bad) == 0)
        moved = FPlatformFileOps::RenameNoReplace(path, bad);
    if (moved == 0)
        FDebugPrintf("FUserDefaults::Load: %s does not parse; it is kept as %s and the defaults start empty\n",
                     path.c_str(), bad.c_str());
    else
        FDebugPrintf("FUserDefaults::Load: %s does not parse and cannot be moved aside (%s); the defaults start empty\n",
                     path.c_str(), strerror(moved));
}

// Removes temporary files left by a process that died while writing the
// file `name` (and those of the names earlier versions gave them).
void RemoveStaleTemporaries(int folderFd, const std::string& name)
{
    // closedir closes the descriptor it was given, so it gets a duplicate and the caller's stays
    // open. Closing the duplicate does not release the flock, which lasts until the last
    // descriptor of the same open folder is closed.
    const int dupFd = dup(folderFd);
    if (dupFd < 0)
        return;
    DIR* dir = fdopendir(dupFd);
    if (dir == nullptr)
    {
        close(dupFd);
        return;
    }
    // A duplicate shares its read position with the original, so the scan has to be set back to
    // the first entry.
    rewinddir(dir);
    // Names are collected first and removed after the scan, so the folder does not change while it
    // is being read.
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir))
        if (FReplacementFile::IsTemporaryNameOf(entry->d_name, name) ||
            std::strncmp(entry->d_name, kOldTempPrefix, sizeof kOldTempPrefix - 1) == 0)
            stale.emplace_back(entry->d_name);
    closedir(dir);
    for (const std::string& stalename : stale)
        unlinkat(folderFd, stalename.c_str(), 0);
}

// Writes the file in one safe replacement (FReplacementFile): the old file
// stays whole until the new one is complete and synced.
bool WriteFileLocked(int folderFd, const std::string& path, const std::string& data)
{
    // Done under the folder lock, so a matching file does not belong to another process that is
    // saving under the same lock.
    RemoveStaleTemporaries(folderFd, FPlatformPath::LastComponent(path));
    if (const int error = FReplacementFile::ReplaceContents(path, data.data(), data.size(), 0600))
    {
        FDebugPrintf("FUserDefaults::Synchronize: cannot write %s (%s)\n", path.c_str(), strerror(error));
        return false;
    }
    return true;
}

// Accepts a text only if all of it, apart from spaces and tabs around it, is one number with a
// decimal point, whatever the locale. " +2.5 " gives 2.5; "2.5px" and a blank text give false.
bool ParseNumber(const std::u16string& text, double& out)
{
    std::string ascii;
    for (char16_t c : text)
    {
        // Refused before the narrowing cast, which could turn another character into a digit.
        if (c > 0x7F)
            return false;
        ascii += static_cast<char>(c);
    }
    const size_t b = ascii.find_first_not_of(" \t");
    if (b == std::string::npos)
        return false;
    const size_t e = ascii.find_last_not_of(" \t");
    const char* first = ascii.data() + b;
    const char* last = ascii.data() + e + 1;
    // from_chars does not take a leading plus sign, so it is skipped here.
    if (*first == '+')
        ++first;
    const auto res = std::from_chars(first, last, out);
    return res.ec == std::errc() && res.ptr == last;
}

} // namespace

// Text is read as a double first, so whole numbers in text beyond 2^53 may lose their last digits,
// while stored integers come back exactly.
std::int64_t FDefaultsAsInteger(const std::optional<FDefaultsValue>& value)
{
    if (!value)
        return 0;
    if (const auto* i = std::get_if<std::int64_t>(&*value))
        return *i;
    if (const auto* d = std::get_if<double>(&*value))
        return ClampedInteger(*d);
    if (const auto* b = std::get_if<bool>(&*value))
        return *b ? 1 : 0;
    if (const auto* t = std::get_if<std::u16string>(&*value))
    {
        double d = 0;
        return ParseNumber(*t, d) ? ClampedInteger(d) : 0;
    }
    return 0;
}

// Integers beyond 2^53 in size may be rounded, since a double cannot hold each of them.
double FDefaultsAsDouble(const std::optional<FDefaultsValue>& value)
{
    if (!value)
        return 0.0;
    if (const auto* d = std::get_if<double>(&*value))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(&*value))
        return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&*value))
        return *b ? 1.0 : 0.0;
    if (const auto* t = std::get_if<std::u16string>(&*value))
    {
        double d = 0;
        return ParseNumber(*t, d) ? d : 0.0;
    }
    return 0.0;
}

// For text, "yes" and "true" in any mix of ASCII case count as true, and so does any number but
// zero. "no", "on" and the empty text give false, since none of them parses as a number.
bool FDefaultsAsBool(const std::optional<FDefaultsValue>& value)
{
    if (!value)
        return false;
    if (const auto* b = std::get_if<bool>(&*value))
        return *b;
    if (const auto* i = std::get_if<std::int64_t>(&*value))
        return *i != 0;
    if (const auto* d = std::get_if<double>(&*value))
        return *d != 0.0;
    if (const auto* t = std::get_if<std::u16string>(&*value))
    {
        std::u16string lower;
        // Only A to Z are changed: 'Y' is 89 and becomes 121, 'y'. Other letters stay, independent
        // of the locale.
        for (char16_t c : *t)
            lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
        if (lower == u"yes" || lower == u"true")
            return true;
        double d = 0;
        return ParseNumber(*t, d) && d != 0.0;
    }
    return false;
}

// Numbers take the same form as in the file and flags become "1" or "0". A missing value and bytes
// both give an empty text.
std::u16string FDefaultsAsText(const std::optional<FDefaultsValue>& value)
{
    if (!value)
        return {};
    if (const auto* t = std::get_if<std::u16string>(&*value))
        return *t;
    std::string number;
    if (const auto* i = std::get_if<std::int64_t>(&*value))
        number = std::to_string(*i);
    else if (const auto* d = std::get_if<double>(&*value))
    {
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, *d);
        number.assign(buf, res.ptr);
    }
    else if (const auto* b = std::get_if<bool>(&*value))
        number.assign(1, *b ? '1' : '0');
    // The digits and signs are ASCII, so widening each char gives the right UTF-16 unit.
    return std::u16string(number.begin(), number.end());
}

// Nothing is converted: any type but bytes gives an empty result, just like a missing value.
std::vector<std::uint8_t> FDefaultsAsData(const std::optional<FDefaultsValue>& value)
{
    if (value)
        if (const auto* x = std::get_if<std::vector<std::uint8_t>>(&*value))
            return *x;
    return {};
}

FUserDefaults& FUserDefaults::Standard()
{
    // Never destroyed: windows may write settings during static destruction.
    static FUserDefaults* standard = [] {
        // Without a configuration folder the store gets an empty path and works in memory only;
        // Synchronize then fails as soon as there are changes to save.
        const std::string config = FPlatformFolders::Config();
        return new FUserDefaults(config.empty() ? std::string() : config + "/LumiVane");
    }();
    return *standard;
}

// Touches no disk; the file is read at the first access.
FUserDefaults::FUserDefaults(std::string folder) : m_folder(std::move(folder)) {}

std::string FUserDefaults::FilePath() const
{
    return m_folder.empty() ? std::string() : m_folder + "/defaults";
}

// The caller must hold m_mutex.
void FUserDefaults::LoadLocked() const
{
    if (m_loaded)
        return;
    // Set before the attempt, so a folder that cannot be used is tried and logged once here, not
    // at each access.
    m_loaded = true;
    FolderLock lock(m_folder);
    if (lock.Fd() < 0)
    {
        if (!m_folder.empty())
            FDebugPrintf("FUserDefaults::Load: cannot use the folder %s; the defaults start empty\n", m_folder.c_str());
        return;
    }
    ReadFileLocked(FilePath(), m_values);
}

// Returns a copy, which stays valid after the mutex is released and other threads change the map.
std::optional<FDefaultsValue> FUserDefaults::Get(std::string_view key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    // The map's transparent comparison looks the view up directly, without building a std::string.
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

bool FUserDefaults::Has(std::string_view key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    return m_values.find(key) != m_values.end();
}

std::vector<std::string> FUserDefaults::Keys() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    std::vector<std::string> keys;
    for (const auto& entry : m_values)
        keys.push_back(entry.first);
    return keys;
}

void FUserDefaults::Set(std::string_view key, FDefaultsValue value)
{
    // An empty key is ignored, because the file format cannot hold one and Parse would reject the
    // whole file.
    if (key.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    m_values.insert_or_assign(std::string(key), std::move(value));
    // Marks the key for the next Synchronize; until then the new value exists in this process
    // only.
    m_changed.emplace(key);
}

void FUserDefaults::Remove(std::string_view key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LoadLocked();
    const auto it = m_values.find(key);
    if (it != m_values.end())
        m_values.erase(it);
    // Noted even when the key is not in memory: another process may have written it since the
    // load, and the merge must then erase it.
    m_changed.emplace(key);
}

// Suppose the file holds a=1 and b=2, this process has set a to 5 and removed b, and another
// process has since added c=3. The merge gives a=5 and c=3, which goes to the file and then into
// memory.
bool FUserDefaults::Synchronize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Must come before the folder lock below. LoadLocked opens and locks the folder itself, and
    // flock treats two separate opens as rivals even within one process, so the reverse order
    // would wait forever.
    LoadLocked();
    FolderLock folderLock(m_folder);
    if (folderLock.Fd() < 0)
    {
        // With nothing to save, an unusable folder is no failure; the values in memory stay as
        // they are.
        if (m_changed.empty())
            return true;
        FDebugPrintf("FUserDefaults::Synchronize: cannot use the folder %s\n",
                     m_folder.empty() ? "(none)" : m_folder.c_str());
        return false;
    }
    // What other processes wrote, with this process's changes on top.
    Map merged;
    ReadFileLocked(FilePath(), merged);
    for (const std::string& key : m_changed)
    {
        // A noted key that is still in memory was set; one that is gone was removed.
        const auto it = m_values.find(key);
        if (it != m_values.end())
            merged.insert_or_assign(key, it->second);
        else
            merged.erase(key);
    }
    // Without changes the file is not rewritten, and the call only picks up what other processes
    // saved.
    if (!m_changed.empty())
    {
        // On failure the noted keys and the values in memory are kept, so a later call can try
        // again.
        if (!WriteFileLocked(folderLock.Fd(), FilePath(), Serialize(merged)))
            return false;
        m_changed.clear();
    }
    // Replaces the map only now, so values from other processes become visible after a successful
    // write or when there was nothing to write.
    m_values = std::move(merged);
    return true;
}
