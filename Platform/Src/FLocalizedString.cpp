/*
 * Looks up display text in string tables of "key = value" lines chosen by the locale environment,
 * and falls back to the key itself. GetUTF8 tries the full locale tag, then the language, then
 * English; Get converts its result to UTF-16. Each table is read on first use and kept, so later
 * changes to the file go unseen. A mutex guards the cache, while the loaded tables are read
 * without it because they no longer change.
 */
#include "FLocalizedString.h"

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include <unicode/unistr.h>

#include "FBundle.h"
#include "LocaleEnvironment.h"

namespace
{
using Table = std::map<std::string, std::string, std::less<>>;

std::string TrimBlanks(const std::string& text)
{
    // The carriage return counts as a blank, so CRLF files leave none at the end of a value.
    const size_t b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    const size_t e = text.find_last_not_of(" \t\r");
    return text.substr(b, e - b + 1);
}

std::string UnescapeValue(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i)
    {
        if (value[i] == '\\' && i + 1 < value.size())
        {
            const char e = value[i + 1];
            // A backslash before any other character, or at the very end, is kept as it stands:
            // a\qb stays a\qb.
            if (e == 'n' || e == 't' || e == '\\')
            {
                out += e == 'n' ? '\n' : e == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// Reads one table; a missing file is an empty table.
std::shared_ptr<const Table> ReadTable(const std::string& path)
{
    auto table = std::make_shared<Table>();
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
    {
        // A byte-order mark at the start of the file is no part of the key.
        if (table->empty() && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        const std::string trimmed = TrimBlanks(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // The first '=' splits the line, so "a=b=c" gives the key "a" and the value "b=c".
        const size_t eq = trimmed.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = TrimBlanks(trimmed.substr(0, eq));
        // Trimming comes before unescaping, so that an escaped newline or tab at either end of the
        // value survives. The last of several equal keys wins.
        if (!key.empty())
            table->insert_or_assign(key, UnescapeValue(TrimBlanks(trimmed.substr(eq + 1))));
    }
    return table;
}

std::mutex& TablesMutex()
{
    static std::mutex m;
    return m;
}

// Tables by path, read once.
std::shared_ptr<const Table> TableAt(const std::string& path)
{
    static auto* tables = new std::map<std::string, std::shared_ptr<const Table>>;
    // Held during the read as well, so two threads asking for the same path load it once.
    std::lock_guard<std::mutex> lock(TablesMutex());
    auto& table = (*tables)[path];
    // A missing file leaves a non-null empty table here, so it is not tried again.
    if (!table)
        table = ReadTable(path);
    return table;
}

// "de_DE" and "de" from "de_DE.UTF-8@euro"; nothing for "C" and "POSIX",
// nor for anything that could name another file.
std::string LocaleTag()
{
    const std::string value = LocaleFromEnvironment({"LC_ALL", "LC_MESSAGES", "LANG"});
    for (char c : value)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'))
            return "";
    return value;
}
} // namespace

std::string FLocalizedString::Language()
{
    const std::string tag = LocaleTag();
    // Without an underscore, find gives npos and the whole tag is the language.
    const std::string language = tag.substr(0, tag.find('_'));
    return language.empty() ? "en" : language;
}

std::string FLocalizedString::GetUTF8(std::string_view key)
{
    const std::string folder = FBundle::ResourcesFolder();
    if (!folder.empty())
    {
        const std::string tag = LocaleTag();
        const std::string language = Language();
        // The tag "de_DE" gives de_DE, de, en; the tag "en" gives only en. A key absent from one
        // table is sought in the next.
        std::vector<std::string> names;
        if (tag.find('_') != std::string::npos)
            names.push_back(tag);
        names.push_back(language);
        if (language != "en")
            names.push_back("en");
        for (const std::string& name : names)
        {
            const auto table = TableAt(folder + "/strings/" + name + ".strings");
            const auto it = table->find(key);
            if (it != table->end())
                return it->second;
        }
    }
    return std::string(key);
}

std::u16string FLocalizedString::Get(std::string_view key)
{
    const std::string text = GetUTF8(key);
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(unicode.getBuffer(), unicode.getBuffer() + unicode.length());
}
