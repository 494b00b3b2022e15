/*
 * Writes, deletes and reads back desktop entry files in the autostart folder below the config
 * folder, one file per entry name. Add builds the whole text and replaces the file only when it
 * differs, while Find parses the file into an Entry. A command line passes through two layers on
 * its way out, Exec quoting first and string escaping second, and Find undoes them in the opposite
 * order. Each operation checks the name before it builds a path from it.
 */
#include "FPlatformAutostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FPlatformFolders.h"
#include "FPlatformPath.h"
#include "FReplacementFile.h"

namespace FPlatformAutostart
{
// Helpers of this file only (inside the namespace, so that no file compiled
// with it in one unit can clash with them).
namespace
{
constexpr const char* kGroup = "[Desktop Entry]";
constexpr const char* kHideKey = "X-LumiVane-Hide";

// The characters after which an argument must be quoted.
bool IsReserved(char c)
{
    return strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr;
}

// The escapes of a string value: "\\", "\n", "\t", "\r" (and "\s" on
// reading).
std::string EscapeValue(const std::string& text)
{
    // A raw newline must not reach the file: Find splits on it, so the rest of the value would be
    // read as a new line.
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string UnescapeValue(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A backslash at the very end has nothing to pair with and is kept, which also keeps the
        // ++i below in range.
        if (text[i] != '\\' || i + 1 == text.size())
        {
            out += text[i];
            continue;
        }
        switch (text[++i])
        {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default:
            // Not a string escape: kept for the quoting rules of Exec.
            out += '\\';
            out += text[i];
            break;
        }
    }
    return out;
}

std::string EntryPath(const std::string& folder, const std::string& name)
{
    return folder + "/" + name + ".desktop";
}

bool ReadSmall(const std::string& path, std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buf[4096];
    ssize_t n;
    // The read runs before the size test: once text holds 1 MiB, one further read tells a file
    // that ends there (n is 0, true) from a longer one (n above 0, false).
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 20))
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

std::string Content(const std::string& name, const std::string& program, bool hide,
                    const std::vector<std::string>& args)
{
    // Quoting must come first, as EscapeValue then doubles the backslashes it adds: the argument
    // a"b is quoted as "a\"b" and stands in the file as "a\\"b".
    std::string exec = FPlatformAutostart::QuoteExecArgument(program);
    for (const std::string& arg : args)
        exec += " " + FPlatformAutostart::QuoteExecArgument(arg);
    std::string text = kGroup;
    text += "\nType=Application\nName=" + EscapeValue(name);
    text += "\nExec=" + EscapeValue(exec);
    text += "\nNoDisplay=true\n";
    text += kHideKey;
    text += hide ? "=true\n" : "=false\n";
    return text;
}
}

// Callers must test for an empty result, which stands for a missing config folder as well as a
// MakeFolders failure: EntryPath would turn it into a path directly below the root.
std::string Folder()
{
    const std::string config = FPlatformFolders::Config();
    if (config.empty())
        return "";
    const std::string folder = config + "/autostart";
    return FPlatformFolders::MakeFolders(folder, 0700) ? folder : "";
}

bool IsValidEntryName(const std::string& name)
{
    return FPlatformPath::IsPortableName(name);
}

std::string QuoteExecArgument(const std::string& arg)
{
    // An empty argument is written as "", since without the quotes ParseExec would see no argument
    // there.
    bool quote = arg.empty();
    for (char c : arg)
        quote = quote || IsReserved(c);
    std::string out;
    if (quote)
        out += '"';
    for (char c : arg)
    {
        // A single percent sign would be read as the start of a code, so it is doubled with or
        // without quotes: 50% becomes 50%%.
        if (c == '%')
            out += "%%";
        else
        {
            if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
                out += '\\';
            out += c;
        }
    }
    if (quote)
        out += '"';
    return out;
}

// Splits in one pass with two states: inArg says an argument has begun, quoted that a quote is
// still open. An open quote or a trailing backslash gives false, and args may then hold the
// arguments found before it.
bool ParseExec(const std::string& value, std::vector<std::string>& args)
{
    args.clear();
    std::string current;
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        if (quoted)
        {
            if (c == '"')
                quoted = false;
            else if (c == '\\')
            {
                if (i + 1 == value.size())
                    return false;
                current += value[++i];
            }
            else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%')
            {
                current += '%';
                ++i;
            }
            else
                current += c;
            continue;
        }
        if (c == ' ' || c == '\t')
        {
            if (inArg)
                args.push_back(current);
            current.clear();
            inArg = false;
            continue;
        }
        // A percent sign at the very end has no code after it and falls through, to be kept as a
        // plain character.
        if (c == '%' && i + 1 < value.size())
        {
            // "%%" is a percent sign; any other code stands for files or
            // names given at launch, which an autostart has none of: a code
            // standing alone gives no argument at all.
            if (value[++i] == '%')
            {
                current += '%';
                inArg = true;
            }
            continue;
        }
        // Set before the quote is looked at, so "" yields an empty argument. Quotes may also open
        // inside a word: a"b c"d is the one argument ab cd.
        inArg = true;
        if (c == '"')
            quoted = true;
        else if (c == '\\')
        {
            if (i + 1 == value.size())
                return false;
            current += value[++i];
        }
        else
            current += c;
    }
    if (quoted)
        return false;
    if (inArg)
        args.push_back(current);
    return true;
}

int Add(const std::string& name, const std::string& program, bool hide, const std::vector<std::string>& args)
{
    if (!IsValidEntryName(name) || program.empty() || program[0] != '/' || program.find('=') != std::string::npos ||
        program.find('\0') != std::string::npos)
        return EINVAL;
    for (const std::string& arg : args)
    {
        if (arg.find('\0') != std::string::npos)
            return EINVAL;
    }
    const std::string folder = Folder();
    if (folder.empty())
        return EACCES;
    const std::string path = EntryPath(folder, name);
    const std::string text = Content(name, program, hide, args);
    std::string existing;
    // A file that is missing or cannot be read in full counts as different and goes on to be
    // replaced.
    if (ReadSmall(path, existing) && existing == text)
        return 0;
    return FReplacementFile::ReplaceContents(path, text.data(), text.size(), 0644);
}

int Remove(const std::string& name)
{
    if (!IsValidEntryName(name))
        return EINVAL;
    const std::string folder = Folder();
    if (folder.empty())
        return 0;
    // An entry that is already gone counts as removed, so a repeated call also returns 0.
    if (unlink(EntryPath(folder, name).c_str()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

bool Find(const std::string& name, Entry& entry)
{
    if (!IsValidEntryName(name))
        return false;
    const std::string folder = Folder();
    std::string text;
    if (folder.empty() || !ReadSmall(EntryPath(folder, name), text))
        return false;
    bool inGroup = false, haveExec = false;
    // Filled here and copied out at the end, so a failed call leaves the caller's entry untouched.
    Entry found;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[')
        {
            // Any other group header switches matching off, so an Exec line in a further group is
            // passed over.
            inGroup = line == kGroup;
            continue;
        }
        const size_t eq = line.find('=');
        if (!inGroup || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        size_t from = eq + 1;
        while (from < line.size() && line[from] == ' ')
            ++from;
        // Unescaping must precede ParseExec: in the raw "a\\"b" the two backslashes would pair up
        // and the inner quote would close the argument.
        const std::string value = UnescapeValue(line.substr(from));
        if (key == "Exec")
        {
            std::vector<std::string> args;
            // A later Exec line replaces an earlier one, but one that is malformed or names no
            // program ends the search at once.
            if (!ParseExec(value, args) || args.empty())
                return false;
            found.program = args.front();
            found.args.assign(args.begin() + 1, args.end());
            haveExec = true;
        }
        else if (key == kHideKey)
            found.hide = value == "true";
    }
    if (!haveExec)
        return false;
    entry = found;
    return true;
}
}
