/*
 * Reads XML files into FPropList trees and writes such trees back as UTF-16 text. ParseFile loads
 * a whole file into m_Text, then priParseTag and priParseProps descend through it, sharing the
 * position m_iPos and the token range that the skip steps leave for priToken. Once the tree is
 * complete, include elements are replaced by the content of other files, each read by a parser of
 * its own. Writing first checks that the tree can be read back, then builds all bytes in memory
 * before it touches the target. Diagnostics gather in m_strErrorLog; syntax errors are mostly
 * thrown as well.
 */
#include "FXmlParser.h"

#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIFolder.h"
#include "FPlatformPath.h"
#include "FReplacementFile.h"
#include "FString.h"
#include "HandleGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

bool IsBlank(unsigned short c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Names are limited to these ASCII characters. priSkipName reads with this test and priCanWrite
// checks with it, so reader and writer agree on what a name is.
bool IsNameChar(unsigned short c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '.';
}

// Empty text passes. A caller that needs a name to be present must test for that itself, as
// priCanWrite does for element names.
bool IsNameText(const FUnicodeStr& text)
{
    const unsigned short* units = text.GetUnicodeString();
    for (unsigned int i = 0; i < text.GetLength(); ++i) {
        if (!IsNameChar(units[i]))
            return false;
    }
    return true;
}

// True when FPlatformPath::DecodeName met only valid UTF-8: each byte it
// could not decode stands as a lone surrogate U+DC80..U+DCFF, which valid
// UTF-8 never gives (its low surrogates follow high ones).
bool IsDecodedWhole(const std::u16string& decoded)
{
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const char16_t unit = decoded[i];
        // A lone 0xDCE9 fails, while 0xDC4D after 0xD83D passes, because the unit before it is a
        // high surrogate.
        if (unit >= 0xDC80 && unit <= 0xDCFF && (i == 0 || decoded[i - 1] < 0xD800 || decoded[i - 1] > 0xDBFF))
            return false;
    }
    return true;
}

// A value as the tree keeps it: a zero unit, which no well-formed file
// holds and no file may be written with, is dropped, so that the rest of the
// file is kept and every tree read can be written back.
FUnicodeStr WithoutZeroUnits(const FUnicodeStr& value)
{
    const unsigned short* units = value.GetUnicodeString();
    const unsigned short* end = units + value.GetLength();
    if (std::find(units, end, 0) == end)
        return value;
    FUnicodeStr kept;
    for (const unsigned short* unit = units; unit != end; ++unit)
        if (*unit != 0)
            kept.Append(*unit);
    return kept;
}

// The comparison minds case. A text shorter than the prefix fails: "File" against "File_" stops at
// i = 4.
bool HasPrefix(const FUnicodeStr& text, const char* prefix)
{
    const unsigned short* units = text.GetUnicodeString();
    unsigned int i = 0;
    for (; prefix[i] != 0; ++i) {
        if (i >= text.GetLength() || units[i] != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// A name as it stands and decoded from its escapes: one component of a
// folder, never "." or "..", never holding "/" or NUL. Names taken from a
// file must not reach outside the folders searched.
bool IsPlainComponent(const FUnicodeStr& name)
{
    if (name.IsEmpty() || name == "." || name == "..")
        return false;
    const unsigned short* units = name.GetUnicodeString();
    for (unsigned int i = 0; i < name.GetLength(); ++i) {
        if (units[i] == '/' || units[i] == 0)
            return false;
    }
    return true;
}

// Both forms are checked because an escape can hide what matters: "a%2Fb" has no slash as it
// stands and gains one when decoded.
bool IsPlainFileName(const FUnicodeStr& name)
{
    if (!IsPlainComponent(name))
        return false;
    FUnicodeStr decoded;
    FFileSpace::URLDecode(name.GetUnicodeString(), decoded);
    return IsPlainComponent(decoded);
}

// Stays at INT32_MAX, since going past it would be signed overflow, which is undefined.
void Increment(std::int32_t& counter)
{
    if (counter < INT32_MAX)
        ++counter;
}

// The low byte goes first, to match the mark FF FE that priWriteXML puts at the start: 0x20AC
// becomes AC 20.
void AppendUnit(std::vector<unsigned char>& line, unsigned short unit)
{
    line.push_back(static_cast<unsigned char>(unit & 0xFF));
    line.push_back(static_cast<unsigned char>(unit >> 8));
}

void AppendText(std::vector<unsigned char>& line, const char* text)
{
    for (; *text != 0; ++text)
        AppendUnit(line, static_cast<unsigned char>(*text));
}

void AppendText(std::vector<unsigned char>& line, const FUnicodeStr& text)
{
    const unsigned short* units = text.GetUnicodeString();
    for (unsigned int i = 0; i < text.GetLength(); ++i)
        AppendUnit(line, units[i]);
}

void AppendTabs(std::vector<unsigned char>& line, int depth)
{
    for (int i = 0; i < depth; ++i)
        AppendUnit(line, '\t');
}

// A hidden name beside `name` that nobody can predict, by the program's one
// rule for temporary items (FReplacementFile).
FUnicodeStr MakeTempName(const FUnicodeStr& name)
{
    std::string bytes;
    // A name that cannot be put into native bytes still needs a temporary name, so "xml" serves as
    // the base instead.
    if (!FPlatformPath::EncodeName(std::u16string_view(reinterpret_cast<const char16_t*>(name.GetUnicodeString()),
                                                       name.GetLength()),
                                   bytes))
        bytes = "xml";
    const std::u16string hidden = FPlatformPath::DecodeName(FReplacementFile::TemporaryNameBeside(bytes));
    const auto* units = reinterpret_cast<const unsigned short*>(hidden.data());
    return FUnicodeStr(units, units + hidden.size());
}

// The native bytes of a file-space URL; false when the URL has no native
// counterpart (a storage class other than a local disk).
bool NativeBytes(const FUnicodeStr& url, std::string& bytes)
{
    FUnicodeStr native;
    if (!FFileSpace::ConvertURLToNative(url.GetUnicodeString(), native))
        return false;
    const unsigned short* units = native.GetUnicodeString();
    return FPlatformPath::EncodeName(
        std::u16string_view(reinterpret_cast<const char16_t*>(units), native.GetLength()), bytes);
}

// Used for tidying up after a write. An FException is logged and dropped here, so that it cannot
// take the place of the error being handled or turn a finished write into a failure.
void DeleteQuietly(FIFolder* folder, const FUnicodeStr& name)
{
    try {
        folder->DeleteFile(name.GetUnicodeString());
    } catch (const FException& e) {
        FDebugPrintf("FXmlParser::WriteXMLFile: could not remove %s: %s\n", name.GetASCIIString(), e.Why());
    }
}

} // namespace

// An end index of -1 means that no text is loaded, as m_iEnd is the index of the last unit and not
// a count.
FXmlParser::FXmlParser()
    : m_iPos(0),
      m_iTokenStart(0),
      m_iTokenEnd(0),
      m_iEnd(-1),
      m_pPropList(nullptr),
      m_iLineCount(0),
      m_iFileCount(0),
      m_iBaseDepth(0),
      m_iDepth(0)
{
}

FXmlParser::~FXmlParser()
{
    EmptyParser();
}

// Drops the tree, the text and the file table, but leaves m_SearchFolders, m_IncludeChain and
// m_strErrorLog as they are. ParseFile resets neither the line count nor the file table, so these
// run on from one file to the next unless this is called in between.
void FXmlParser::EmptyParser()
{
    m_strFileName.Empty();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<unsigned short>().swap(m_Text);
    m_iPos = 0;
    m_iTokenStart = 0;
    m_iTokenEnd = 0;
    m_iEnd = -1;
    FPropList::DeleteFPropList(m_pPropList);
    m_iLineCount = 0;
    m_iFileCount = 0;
    std::vector<FUnicodeStr>().swap(m_FileTable);
}

// ---------------------------------------------------------------------------
// Reading a file

FPropList* FXmlParser::ParseFile(FIFolder* folder, FUnicodeStr& name)
{
    FASSERT(folder != nullptr);
    // The file's own folder goes to the front, so it is searched before folders added earlier.
    m_SearchFolders.m_Vector.insert(m_SearchFolders.m_Vector.begin(), folder->GetURL());
    m_strFileName = name;

    // The given folder is tried first. A name that is not plain skips that step, and
    // priOpenScriptFile then refuses and logs it.
    HandleGuard<FIFile> file(IsPlainFileName(name)
                                  ? folder->CreateFileHandle(name.GetUnicodeString(), FIFile::kOpenRead)
                                  : nullptr);
    if (!file)
        file.Reset(priOpenScriptFile(name));
    if (!file) {
        priLog(" [FXmlParser::ParseFile(", name, ") call to priOpenScriptFile() failed!]\n");
        return nullptr;
    }
    // The URL comes from the opened file, which may lie in a search folder other than the one
    // passed in. The cycle check and the file table need this real place.
    m_strFileURL = file->GetURL();
    priRecordFile(m_strFileURL);
    // The chain holds the files whose includes led here. If A includes B and B includes A, the
    // third parser has the chain A, B, opens A and throws instead of recursing on.
    for (const FUnicodeStr& url : m_IncludeChain) {
        if (FFileSpace::URLEqu(url, m_strFileURL)) {
            priLog(" [FXmlParser::ParseFile(", name, ") include cycle!]\n");
            priThrowFileError("Failed include cycle: the file includes itself", "");
        }
    }

    std::vector<unsigned short>().swap(m_Text);
    m_iEnd = -1;
    const std::uint64_t size = file->GetFileSize();
    // An empty file gives null and a log line, where a syntax error would throw.
    if (size == 0) {
        priLog(" [FXmlParser::ParseFile(", name, ") file size is zero bytes!]\n");
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(size);
        // Decoding yields at most one unit for each byte, so the reservation is large enough for
        // the decoded text, and a lack of memory shows up inside this try block.
        m_Text.reserve(size);
    } catch (const std::exception&) {
        priLog(" [FXmlParser::ParseFile(", name, ") alloc of buffer for reading file failed!]\n");
        throw FExceptionXMLParser(FString("Failed to allocate '%llu' bytes for reading XML file '%s'",
                                          static_cast<unsigned long long>(size),
                                          m_strFileName.GetASCIIString()));
    }
    file->Read(bytes.data(), size);
    // The handle is released before parsing, so a chain of includes does not keep a file open at
    // each level.
    file.Reset();
    const bool utf16 = priDecodeText(bytes);

    FPropList::DeleteFPropList(m_pPropList);
    // Counts the calls of priParseTag for the whole file, comments included. It does not go down
    // when an element closes, although the messages print it as TagDepth.
    int tagCount = 0;
    m_iPos = 0;
    m_iDepth = 0;
    priSkipDeclaration(utf16);
    // Comments before or after the root are taken by a turn of their own and add no node. If a
    // second root follows, priParseTag puts it in place of the first.
    for (;;) {
        if (!priParseTag(nullptr, tagCount)) {
            priLog(" [FXmlParser::ParseFile(", name, ") call to priParseTag() failed!]\n");
            return nullptr;
        }
        if (!priSkipWhiteSpace() || priAtEnd(m_iPos))
            break;
    }

    // Includes wait until the whole file is parsed, because replacing them relinks nodes and may
    // exchange m_pPropList itself when the root is an include.
    if (m_pPropList && !priPerformAllIncludes(folder, m_pPropList)) {
        FPropList::DeleteFPropList(m_pPropList);
        priLog(" [FXmlParser::ParseFile(", name, ") call to priPerformAllIncludes() failed!]\n");
        return nullptr;
    }
    // The tree passes to the caller, who must free it. Clearing the member keeps EmptyParser and
    // the destructor from freeing it too. A file that holds nothing but comments gives null here.
    FPropList* tree = m_pPropList;
    m_pPropList = nullptr;
    if (!tree)
        priLog(" [FXmlParser::ParseFile(", name, ") m_pPropList == NULL!]\n");
    return tree;
}

FPropList* FXmlParser::ParseFile(FUnicodeStr& url)
{
    FUnicodeStr name;
    // The call opens the folder and fills in name with the last part of the URL, which the other
    // overload needs separately. A folder that cannot be opened throws here.
    HandleGuard<FIFolder> folder(FFileSpace::CreateFolderHandle(url.GetUnicodeString(), name, false));
    if (!folder) {
        priLog(" [FXmlParser::ParseFile(", url, ") call to CreateFolderHandle() failed!]\n");
        throw FExceptionXMLParser(FString("Failed to open XML file '%s'", url.GetASCIIString()));
    }
    return ParseFile(folder.Get(), name);
}

// Fills m_Text and tells whether the file was UTF-16, which priSkipDeclaration compares with the
// declared encoding. The mark itself never enters the text.
bool FXmlParser::priDecodeText(const std::vector<unsigned char>& bytes)
{
    const std::size_t size = bytes.size();
    m_Text.clear();
    bool utf16 = true;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // An odd byte at the end is dropped: 7 bytes give (7 - 2) / 2 = 2 units. A file of the
        // mark alone gives no units.
        m_Text.resize((size - 2) / 2);
        for (std::size_t i = 0; i < m_Text.size(); ++i)
            m_Text[i] = static_cast<unsigned short>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
    } else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        m_Text.resize((size - 2) / 2);
        for (std::size_t i = 0; i < m_Text.size(); ++i)
            m_Text[i] = static_cast<unsigned short>((bytes[2 + 2 * i] << 8) | bytes[3 + 2 * i]);
    } else {
        // Without a UTF-16 mark the text is UTF-8, as XML has it, with or
        // without its own mark. A file that is no valid UTF-8 is read one
        // byte a character, as files of 8-bit text always were.
        utf16 = false;
        const std::size_t start = size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
        const std::u16string decoded = FPlatformPath::DecodeName(
            std::string_view(reinterpret_cast<const char*>(bytes.data()) + start, size - start));
        // The choice is made for the whole file. One invalid byte sends all of it down the 8-bit
        // way, where byte 0xE9 becomes the unit 0x00E9.
        if (IsDecodedWhole(decoded))
            m_Text.assign(decoded.begin(), decoded.end());
        else
            m_Text.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    }
    // The reader never reads a text's last unit (its end mark), as files end
    // with a line feed: a file whose root closes itself on its last unit,
    // as one typed by hand or written without that line feed does, is read
    // as though the line feed followed.
    const std::size_t n = m_Text.size();
    if (n >= 2 && m_Text[n - 2] == '/' && m_Text[n - 1] == '>')
        m_Text.push_back('\n');
    m_iEnd = static_cast<std::int64_t>(m_Text.size()) - 1;
    return utf16;
}

void FXmlParser::priSkipDeclaration(bool utf16)
{
    // "<?xml" and a blank at the very start: the declaration, up to "?>".
    static const char kStart[] = "<?xml";
    const std::int64_t length = sizeof kStart - 1;
    // The match must start at unit 0, so a file with a blank line before its declaration is not
    // treated as having one.
    for (std::int64_t i = 0; i < length; ++i)
        if (priUnit(i) != static_cast<unsigned char>(kStart[i]))
            return;
    // Without this test the start of "<?xml-stylesheet" would be taken for a declaration.
    if (!IsBlank(priUnit(length)))
        return;
    std::int64_t end = length;
    while (end + 1 < static_cast<std::int64_t>(m_Text.size()) && !(priUnit(end) == '?' && priUnit(end + 1) == '>'))
        ++end;
    if (end + 1 >= static_cast<std::int64_t>(m_Text.size()))
        priThrowFileError("Failed because the XML declaration is not closed",
                          " [FXmlParser::ParseFile() XML declaration not closed!]\n");
    // The position jumps over the declaration, so its carriage returns, by which lines are
    // counted, are added here.
    for (std::int64_t i = 0; i < end; ++i)
        if (priUnit(i) == '\r')
            Increment(m_iLineCount);

    // Its encoding, when it names one, must be the one the file is read in.
    static const char kEncoding[] = "encoding";
    const std::int64_t keyLength = sizeof kEncoding - 1;
    for (std::int64_t at = length; at + keyLength < end; ++at) {
        // The blank before the key keeps a longer word that merely ends in "encoding" from
        // matching.
        bool key = IsBlank(priUnit(at - 1));
        for (std::int64_t i = 0; key && i < keyLength; ++i)
            key = priUnit(at + i) == static_cast<unsigned char>(kEncoding[i]);
        if (!key)
            continue;
        std::int64_t p = at + keyLength;
        while (p < end && IsBlank(priUnit(p)))
            ++p;
        if (p < end && priUnit(p) == '=')
            ++p;
        while (p < end && IsBlank(priUnit(p)))
            ++p;
        // If the value is missing or unquoted, no quote is found here and name stays empty, which
        // fails the comparison below.
        const unsigned short quote = priUnit(p);
        std::string name;
        // Letters are raised to upper case so that "utf-8" matches. A character beyond ASCII
        // becomes "?", which cannot match.
        if (quote == '"' || quote == '\'')
            for (++p; p < end && priUnit(p) != quote; ++p)
                name += static_cast<char>(priUnit(p) < 0x80 ? std::toupper(priUnit(p)) : '?');
        // For UTF-16 a prefix is enough, so "UTF-16LE" passes as well; otherwise the name must be
        // exactly "UTF-8". A file read one byte a character may thus declare UTF-8, but not an
        // 8-bit encoding by its own name.
        const bool readAs = utf16 ? name.rfind("UTF-16", 0) == 0 : name == "UTF-8";
        if (!readAs)
            priThrowFileError(FString("Failed because the file declares the encoding '%s' but is %s text",
                                      name.c_str(), utf16 ? "UTF-16" : "UTF-8"),
                              " [FXmlParser::ParseFile() the declared encoding is not the file's!]\n");
        break;
    }
    m_iPos = end + 2;
}

FUnicodeStr FXmlParser::priToken() const
{
    // m_iTokenEnd lies one past the token, while the constructor below takes a pointer to the last
    // unit. An empty token has no last unit and must leave here.
    if (m_iTokenEnd <= m_iTokenStart)
        return FUnicodeStr();
    return FUnicodeStr(&m_Text[m_iTokenStart], &m_Text[m_iTokenEnd - 1]);
}

// ---------------------------------------------------------------------------
// Items and attributes

bool FXmlParser::priParseTag(FPropList* parent, int& tagCount)
{
    // Reads one comment, or one element with all it contains. On success m_iPos stands just behind
    // it. Syntax errors throw; false means that the text ran out inside the content, here or in a
    // child.
    Increment(tagCount);
    if (!priSkipWhiteSpace())
        priThrowTagError("1st priSkipWhiteSpace() failed in priParseTag()",
                         " [FXmlParser::priParseTag() 1st priSkipWhiteSpace() failed!]\n", tagCount);
    if (!priSkipTagStart())
        priThrowTagError("priSkipTagStart() failed in priParseTag()",
                         " [FXmlParser::priParseTag() priSkipTagStart() failed!]\n", tagCount);
    // After a malformed comment reading goes on from where the check stopped.
    if (priSkipComments() == 1)
        return true;
    if (!priSkipWhiteSpace())
        priThrowTagError("2nd priSkipWhiteSpace() failed in priParseTag()",
                         " [FXmlParser::priParseTag() 2nd priSkipWhiteSpace() failed!]\n", tagCount);
    if (!priSkipName())
        priThrowTagError("priSkipName() failed in priParseTag()",
                         " [FXmlParser::priParseTag() priSkipName() failed!]\n", tagCount);
    // The name is copied now because reading the attributes overwrites the token range, and it is
    // needed again for the end tag.
    FUnicodeStr tagName = priToken();

    // Every open element is a level of recursion here and in the include
    // walk: bound them so that a hostile file cannot exhaust the stack.
    if (m_iBaseDepth + m_iDepth + 1 > kMaxElementDepth)
        priThrowTagError(FString("Failed because elements nest deeper than '%d' levels in priParseTag()",
                                 kMaxElementDepth),
                         " [FXmlParser::priParseTag() elements nest too deep!]\n", tagCount);
    // Counting by scope brings m_iDepth back down on each way out, exceptions included.
    struct DepthScope
    {
        explicit DepthScope(int& depth) : m_depth(depth) { ++m_depth; }
        ~DepthScope() { --m_depth; }
        int& m_depth;
    } depthScope(m_iDepth);

    // No later step links the node, so being given the parent here is what ties it into the tree.
    FPropList* node = new FPropList(parent, tagName);
    // A root goes into m_pPropList before its content is read, so that an exception further down
    // leaves the partial tree where the destructor finds it.
    if (!parent) {
        FPropList::DeleteFPropList(m_pPropList);
        m_pPropList = node;
    }

    bool selfClosed = false;
    if (!priParseProps(node, selfClosed, tagCount, tagName))
        return false;
    // An element needs a name: written back, a nameless one would be the
    // tag "</>" or "<>", which ends or opens the wrong element when read
    // again. Its start tag is read first, so that a stray end tag still
    // fails there.
    if (tagName.IsEmpty())
        priThrowTagError("Failed because an element has no name in priParseTag()",
                         " [FXmlParser::priParseTag() element without a name!]\n", tagCount);
    if (selfClosed)
        return true;

    // A turn takes the end tag, or a piece of text, or a child, or a piece of text with the child
    // behind it. It goes round until the matching end tag is met.
    for (;;) {
        if (!priSkipWhiteSpace())
            priThrowTagError("3rd priSkipWhiteSpace() failed in priParseTag()",
                             " [FXmlParser::priParseTag() 3rd priSkipWhiteSpace() failed!]\n", tagCount);
        // A wrong end tag such as "</b>" does not match and goes on to priParseTag as a child. Its
        // name is then empty, and priParseProps fails at the slash for want of an equals sign.
        if (priSkipEndTag(tagName))
            return true;
        bool found = false;
        if (!priGatherComments(found))
            return false;
        if (found) {
            // Later text replaces earlier text: "<a>one<b/>two</a>" leaves "two". Blanks before
            // the text were skipped above, those after it are kept.
            node->m_Text = priToken();
            if (priSkipEndTag(tagName))
                return true;
        }
        if (!priParseTag(node, tagCount)) {
            priLog(" [FXmlParser::priParseTag() call to priParseTag() failed!]\n");
            return false;
        }
    }
}

// Reads pairs of key and value up to the end of the start tag, and reports through selfClosed
// whether it was "/>". Mistakes throw with the number of the pair, counted from 1.
bool FXmlParser::priParseProps(FPropList* node, bool& selfClosed, int tagCount, FUnicodeStr& tagName)
{
    std::int32_t propNumber = 1;
    for (;;) {
        if (priSkipTagEnd(selfClosed)) {
            // Content or an end tag has to follow a plain ">". After "/>" the end is in order,
            // since the element is complete.
            if (!selfClosed && priAtEnd(m_iPos))
                priThrowPropError("Failed because at EOF before return from priParseProps()",
                                  " [FXmlParser::priParseProps() at EOF before return!]\n", tagCount, tagName,
                                  propNumber);
            return true;
        }
        if (priAtEnd(m_iPos))
            priThrowPropError("Failed because at EOF in top of loop in priParseProps()",
                              " [FXmlParser::priParseProps() EOF in top of loop!]\n", tagCount, tagName,
                              propNumber);
        if (!priSkipWhiteSpace())
            priThrowPropError("1st priSkipWhiteSpace() failed in priParseProps()",
                              " [FXmlParser::priParseProps() 1st priSkipWhiteSpace() failed!]\n", tagCount,
                              tagName, propNumber);
        if (!priSkipName())
            priThrowPropError("priSkipName() failed in priParseProps()",
                              " [FXmlParser::priParseProps() call to priSkipName() failed!]\n", tagCount,
                              tagName, propNumber);
        const FUnicodeStr key = priToken();
        if (!priSkipWhiteSpace())
            priThrowPropError("2nd priSkipWhiteSpace() failed in priParseProps()",
                              " [FXmlParser::priParseProps() 2nd priSkipWhiteSpace() failed!]\n", tagCount,
                              tagName, propNumber);
        if (!priSkipEquals())
            priThrowPropError("priSkipEquals() failed in priParseProps()",
                              " [FXmlParser::priParseProps() call to priSkipEquals() failed!]\n", tagCount,
                              tagName, propNumber);
        if (!priSkipWhiteSpace())
            priThrowPropError("3rd priSkipWhiteSpace() failed in priParseProps()",
                              " [FXmlParser::priParseProps() 3rd priSkipWhiteSpace() failed!]\n", tagCount,
                              tagName, propNumber);
        // Values must stand in double quotes; a single quote fails here, although the declaration
        // accepts it.
        if (!priSkipQuotedString())
            priThrowPropError("priSkipQuotedString() failed in priParseProps()",
                              " [FXmlParser::priParseProps() call to priSkipQuotedString() failed!]\n",
                              tagCount, tagName, propNumber);
        // Entities are not decoded, so "&amp;" stays five units. priWriteXML likewise writes
        // values as they are, and the two sides match.
        FUnicodeStr value = WithoutZeroUnits(priToken());

        // The file is opened just to learn its URL for the file table. A file that is not found
        // leaves a log line and does not stop the parse, and the attribute keeps its value.
        if (HasPrefix(key, "File_")) {
            HandleGuard<FIFile> named(priOpenScriptFile(value));
            if (named)
                priRecordFile(named->GetURL());
        }
        // Here the stored value does change: the tree gets the path with its environment variable
        // filled in. The path is recorded without opening anything.
        if (HasPrefix(key, "Build_Path")) {
            ParseOutEnvVar(value, FUnicodeStr("%"));
            FUnicodeStr url;
            if (FFileSpace::ConvertNativeToURL(value.GetUnicodeString(), url))
                priRecordFile(url);
        }
        node->AddPropPair(key, value);

        if (!priSkipWhiteSpace())
            priThrowPropError("4th priSkipWhiteSpace() failed in priParseProps()",
                              " [FXmlParser::priParseProps() 4th priSkipWhiteSpace() failed!]\n", tagCount,
                              tagName, propNumber);
        Increment(propNumber);
    }
}

// ---------------------------------------------------------------------------
// Reading steps

bool FXmlParser::priSkipWhiteSpace()
{
    // Having nothing to skip is a success. False means that blanks ran to the last unit, which
    // callers inside an element treat as a premature end.
    for (;;) {
        const unsigned short c = priUnit(m_iPos);
        if (!IsBlank(c))
            return true;
        if (c == '\r')
            Increment(m_iLineCount);
        // The test stands before the step, so the position never moves past the last unit.
        if (priAtEnd(m_iPos))
            return false;
        ++m_iPos;
    }
}

// Succeeds on an empty name too, leaving an empty token; the callers decide whether that is
// allowed. If the text ends within the name, m_iTokenEnd is not updated and the token must not be
// used.
bool FXmlParser::priSkipName()
{
    m_iTokenStart = m_iPos;
    while (IsNameChar(priUnit(m_iPos))) {
        if (priAtEnd(m_iPos))
            return false;
        ++m_iPos;
    }
    m_iTokenEnd = m_iPos;
    return true;
}

bool FXmlParser::priSkipTagStart()
{
    if (priUnit(m_iPos) != '<' || priAtEnd(m_iPos + 1))
        return false;
    ++m_iPos;
    return true;
}

bool FXmlParser::priSkipTagEnd(bool& selfClosed)
{
    selfClosed = false;
    // Blanks stay skipped even when no tag end is found, so only the slash has to be put back
    // further down.
    if (!priSkipWhiteSpace())
        return false;
    const unsigned short c = priUnit(m_iPos);
    if (c == '>') {
        ++m_iPos;
        return true;
    }
    if (c != '/')
        return false;
    ++m_iPos;
    if (priAtEnd(m_iPos))
        return false;
    if (priUnit(m_iPos) == '>') {
        ++m_iPos;
        selfClosed = true;
        return true;
    }
    // The slash was not part of "/>", so the position goes back to it for the caller to deal with.
    --m_iPos;
    return false;
}

bool FXmlParser::priSkipEquals()
{
    if (priUnit(m_iPos) != '=' || priAtEnd(m_iPos + 1))
        return false;
    ++m_iPos;
    return true;
}

bool FXmlParser::priSkipQuotedString()
{
    if (priUnit(m_iPos) != '"')
        return false;
    ++m_iPos;
    if (priAtEnd(m_iPos))
        return false;
    // The token leaves out both quotes. With the opening quote at 10 and the closing one at 13, it
    // runs from 11 up to 13 and reading goes on at 14. An empty value gives equal bounds.
    m_iTokenStart = m_iPos;
    while (priUnit(m_iPos) != '"') {
        ++m_iPos;
        if (priAtEnd(m_iPos))
            return false;
    }
    m_iTokenEnd = m_iPos;
    ++m_iPos;
    return !priAtEnd(m_iPos);
}

// The position moves only on a full match, so callers can try this and read something else if it
// fails. Blanks before the ">" do not match.
bool FXmlParser::priSkipEndTag(FUnicodeStr& name)
{
    const std::int64_t length = name.GetLength();
    const std::int64_t p = m_iPos;
    // For a name of length 1, "</a>" has its ">" at p + 3, which is p + length + 2. That may be
    // the very last unit, and anything beyond it is too short.
    if (p + length + 2 > m_iEnd)
        return false;
    if (priUnit(p) != '<' || priUnit(p + 1) != '/')
        return false;
    const unsigned short* units = name.GetUnicodeString();
    for (std::int64_t i = 0; i < length; ++i) {
        if (priUnit(p + 2 + i) != units[i])
            return false;
    }
    if (priUnit(p + 2 + length) != '>')
        return false;
    m_iPos = p + length + 3;
    return true;
}

// Called with the "<" already passed. Returns 0 when no comment starts here, 1 when one was
// skipped, and -1 for a malformed one, in which case the position has moved.
int FXmlParser::priSkipComments()
{
    if (m_iPos + 2 > m_iEnd || priUnit(m_iPos) != '!')
        return 0;
    ++m_iPos;
    for (int i = 0; i < 2; ++i) {
        if (priUnit(m_iPos) != '-')
            return -1;
        ++m_iPos;
    }
    std::int64_t q = m_iPos;
    while (q < m_iEnd && !(priUnit(q) == '-' && priUnit(q + 1) == '-'))
        ++q;
    if (q >= m_iEnd) {
        m_iPos = m_iEnd;
        return -1;
    }
    // XML forbids "--" inside a comment, so the first one found must belong to "-->"; otherwise
    // the comment is malformed.
    if (priUnit(q + 2) != '>') {
        m_iPos = q;
        return -1;
    }
    // With the dashes at q = 20 and 21 and the ">" at 22, the position goes to 21 and then to 23,
    // just behind the comment.
    m_iPos = q + 1;
    if (priAtEnd(m_iPos))
        return -1;
    m_iPos += 2;
    return 1;
}

// Takes the text up to the next "<" as the token. True with found unset means that a tag starts
// right here; false means that the text ended before a "<" came.
bool FXmlParser::priGatherComments(bool& found)
{
    found = false;
    if (m_iPos + 2 > m_iEnd)
        return false;
    if (priUnit(m_iPos) == '<')
        return true;
    m_iTokenStart = m_iPos;
    ++m_iPos;
    for (;;) {
        if (priAtEnd(m_iPos))
            return false;
        if (priUnit(m_iPos) == '<') {
            m_iTokenEnd = m_iPos;
            found = true;
            return true;
        }
        ++m_iPos;
    }
}

// ---------------------------------------------------------------------------
// Includes and file lookup

bool FXmlParser::priPerformAllIncludes(FIFolder* folder, FPropList* node)
{
    for (FPropList* current = node; current;) {
        // The next sibling is fetched first because replacing an include removes the current node.
        // Nodes that take its place are not visited, as the included file's own parser has already
        // resolved their includes.
        FPropList* next = current->m_pNextSibling;
        if (current->m_Name == "xi:include") {
            if (!priReplaceInclude(folder, current))
                return false;
        } else if (current->m_pFirstChild) {
            if (!priPerformAllIncludes(folder, current->m_pFirstChild)) {
                priLog(" [FXmlParser::priPerformAllIncludes() call to priPerformAllIncludes() failed!]\n");
                return false;
            }
        }
        current = next;
    }
    return true;
}

bool FXmlParser::priReplaceInclude(FIFolder* folder, FPropList* include)
{
    if (include->m_pFirstChild)
        priThrowFileError("Failed include tag should NOT have children",
                          " [FXmlParser::priPerformAllIncludes() include tag has children!]\n");
    const FPropPair* href = include->GetPropPair(FUnicodeStr("href"));
    if (!href)
        priThrowFileError("Failed include did NOT have required property of href",
                          " [FXmlParser::priPerformAllIncludes() include did NOT have required property of href!]\n");
    // This file stands at level size + 1 of the chain of includes.
    if (static_cast<int>(m_IncludeChain.size()) + 2 > kMaxIncludeDepth)
        priThrowFileError(FString("Failed because includes nest deeper than '%d' files", kMaxIncludeDepth),
                          " [FXmlParser::priPerformAllIncludes() includes nest too deep!]\n");

    // The root is level 1. For an include at level 3 of a top file the base becomes 1, so the
    // included root is checked as level 2 and its children as level 3, where they will stand.
    int level = 1;
    for (const FPropList* up = include->m_pParent; up; up = up->m_pParent)
        ++level;

    // A parser of its own keeps this file's text and position intact. It gets copies of the search
    // folders and the chain, with this file added to the chain so that a cycle back to it is
    // noticed.
    FXmlParser included;
    included.m_SearchFolders = m_SearchFolders;
    included.m_IncludeChain = m_IncludeChain;
    included.m_IncludeChain.push_back(m_strFileURL);
    // The included root's children take the include's place (its level); a
    // root that is itself an include is replaced by the included root.
    included.m_iBaseDepth = m_iBaseDepth + (include->m_pParent ? level - 2 : level - 1);
    FUnicodeStr name = href->m_Value;
    std::unique_ptr<FPropList> root;
    try {
        // The same folder is passed at each level, so a relative href is looked up there and in
        // the search folders, not first beside the file that holds it.
        root.reset(included.ParseFile(folder, name));
    } catch (const FException&) {
        // The inner parser dies with the exception, so its log is saved before the throw goes on.
        m_strErrorLog += included.m_strErrorLog;
        throw;
    }
    if (!root) {
        // The included file's own diagnostics come first.
        m_strErrorLog += included.m_strErrorLog;
        priLog(" [FXmlParser::priPerformAllIncludes() call to pXmlParser->ParseFile(", name, ") failed!]\n");
        return false;
    }
    // Files already in this table are skipped, so a file included twice is not listed again on
    // that account.
    for (int i = 0; i < included.m_iFileCount; ++i) {
        bool held = false;
        for (int j = 0; j < m_iFileCount && !held; ++j)
            held = m_FileTable[j] == included.m_FileTable[i];
        if (!held)
            priRecordFile(included.m_FileTable[i]);
    }

    if (!include->m_pParent) {
        // This frees the include node as well, so neither include nor href may be used after this
        // line. The included root becomes the whole tree.
        FPropList::DeleteFPropList(m_pPropList);
        m_pPropList = root.release();
        return true;
    }
    // Hand the included root's children to the include node and let it make
    // way for them.
    include->m_pFirstChild = root->m_pFirstChild;
    // Without this, freeing the included root at the end of the method would take along the
    // children just handed over. The root's own name and attributes are dropped with it.
    root->m_pFirstChild = nullptr;
    // The parent pointers must be right before the children are raised, since until now they name
    // the root that is about to be freed.
    for (FPropList* child = include->m_pFirstChild; child; child = child->m_pNextSibling)
        child->m_pParent = include;
    include->RaiseChildrenKillParent();
    return true;
}

FIFile* FXmlParser::priOpenScriptFile(FUnicodeStr& name)
{
    if (!IsPlainFileName(name)) {
        priLog(" [FXmlParser::priOpenScriptFile(", name, ") refused a name that is no plain file name!]\n");
        return nullptr;
    }
    // With no folders to search, the name goes to the file space as it is.
    if (m_SearchFolders.m_Vector.empty())
        return FFileSpace::CreateFileHandle(name.GetUnicodeString(), FIFile::kOpenRead);

    FUnicodeStr searched;
    for (const FUnicodeStr& url : m_SearchFolders.m_Vector) {
        FUnicodeStr ignored;
        HandleGuard<FIFolder> folder(FFileSpace::CreateFolderHandle(url.GetUnicodeString(), ignored, false));
        if (folder) {
            // The first folder that has the file wins, and the caller owns the opened file. A
            // folder that cannot be opened is passed over but still named in the log line.
            if (FIFile* file = folder->CreateFileHandle(name.GetUnicodeString(), FIFile::kOpenRead))
                return file;
        }
        if (!searched.IsEmpty())
            searched += ", ";
        searched += url;
    }
    m_strErrorLog += " [FXmlParser::priOpenScriptFile(";
    m_strErrorLog += name;
    m_strErrorLog += ") failed to find the file in (";
    m_strErrorLog += searched;
    m_strErrorLog += ")]\n";
    return nullptr;
}

// Replaces the first reference in the text and no other. With "%" as delimiter and HOME set to
// "/u", "%HOME%/x" has its name at 1 to 4 and its rest from 6 on, and becomes "/u/x".
void FXmlParser::ParseOutEnvVar(FUnicodeStr& text, FUnicodeStr delimiter)
{
    const unsigned short* first = text.StrStr(delimiter);
    if (!first)
        return;
    const unsigned short* units = text.GetUnicodeString();
    const unsigned int length = text.GetLength();
    const unsigned int delimiterLength = delimiter.GetLength();
    const unsigned short mark = delimiter.GetUnicodeString()[0];
    const unsigned int start = static_cast<unsigned int>(first - units);
    const unsigned int nameStart = start + delimiterLength;
    unsigned int nameEnd = nameStart;
    // The search looks for the delimiter's first unit alone; whether all of a longer delimiter
    // stands there is settled by fullMark.
    while (nameEnd < length && units[nameEnd] != mark)
        ++nameEnd;
    if (nameEnd >= length)
        return; // no closing delimiter: the reference has no end

    FUnicodeStr result;
    // Set takes a pointer to the last unit, so an empty range cannot be expressed and has to be
    // left out.
    if (start > 0)
        result.Set(units, units + start - 1);
    FUnicodeStr variable;
    if (nameEnd > nameStart)
        variable.Set(units + nameStart, units + nameEnd - 1);
    // An unset variable adds nothing: the reference vanishes and the text around it closes up.
    if (const char* value = std::getenv(variable.GetASCIIString())) {
        // Environment values are native text (UTF-8 bytes).
        const std::u16string decoded = FPlatformPath::DecodeName(value);
        for (char16_t unit : decoded)
            result.Append(static_cast<unsigned short>(unit));
    }
    const bool fullMark = nameEnd + delimiterLength <= length &&
                          FUnicodeStr::StrNCmp(units + nameEnd, delimiter.GetUnicodeString(), delimiterLength) == 0;
    const unsigned int rest = nameEnd + (fullMark ? delimiterLength : 1);
    for (unsigned int i = rest; i < length; ++i)
        result.Append(units[i]);
    // The text is replaced last, because units points into it until then.
    text = result;
}

// Gives what follows the last slash: "a/b.xml" becomes "b.xml", "a/" becomes empty, and a path
// without a slash comes back whole.
FUnicodeStr FXmlParser::priStripFileName(FUnicodeStr path)
{
    const unsigned short* units = path.GetUnicodeString();
    for (unsigned int i = path.GetLength(); i > 0; --i) {
        if (units[i - 1] == '/') {
            FUnicodeStr after;
            if (i < path.GetLength())
                after.Set(units + i, units + path.GetLength() - 1);
            return after;
        }
    }
    return path;
}

// ---------------------------------------------------------------------------
// File table, log and errors

FUnicodeStr FXmlParser::GetFileName(int index)
{
    // An index out of range gives an empty name, not an error.
    if (index < 0 || index >= m_iFileCount)
        return FUnicodeStr();
    return m_FileTable[static_cast<std::size_t>(index)];
}

int FXmlParser::GetNumberOfFiles()
{
    return m_iFileCount;
}

void FXmlParser::priRecordFile(const FUnicodeStr& url)
{
    // Beyond kMaxFiles further names are ignored without a message, which bounds the table. No
    // check for duplicates is made here.
    if (m_iFileCount >= kMaxFiles)
        return;
    m_FileTable.push_back(url);
    ++m_iFileCount;
}

void FXmlParser::priLog(const char* text)
{
    m_strErrorLog += text;
}

void FXmlParser::priLog(const char* before, const FUnicodeStr& name, const char* after)
{
    m_strErrorLog += before;
    m_strErrorLog += name;
    m_strErrorLog += after;
}

// Does not return. Callers depend on that, as they go on without a return of their own. The line
// number is the count of carriage returns passed, so it starts at 0.
void FXmlParser::priThrowTagError(const char* what, const char* logLine, int tagCount)
{
    priLog(logLine);
    throw FExceptionXMLParser(FString("%s while parsing File '%s' Line '%d' TagDepth '%d'", what,
                                      m_strFileName.GetASCIIString(), m_iLineCount, tagCount));
}

void FXmlParser::priThrowPropError(const char* what, const char* logLine, int tagCount,
                                   const FUnicodeStr& tagName, int propNumber)
{
    priLog(logLine);
    throw FExceptionXMLParser(
        FString("%s while parsing File '%s' Line '%d' TagDepth '%d' TagName '%s' PropNumber '%d'", what,
                m_strFileName.GetASCIIString(), m_iLineCount, tagCount, tagName.GetASCIIString(), propNumber));
}

void FXmlParser::priThrowFileError(const char* what, const char* logLine)
{
    priLog(logLine);
    throw FExceptionXMLParser(FString("%s in File '%s'", what, m_strFileName.GetASCIIString()));
}

// ---------------------------------------------------------------------------
// Writing

bool FXmlParser::WriteXMLFile(FPropList* tree, FIFolder* folder, FUnicodeStr& name)
{
    FASSERT(folder != nullptr);
    if (!priCanWrite(tree)) {
        priLog(" [FXmlParser::WriteXMLFile(", name, ") the tree would not read back the same!]\n");
        return false;
    }

    // A locked file or a folder of that name is left alone, as opening it
    // for writing would fail.
    std::string target;
    FUnicodeStr targetURL = folder->GetURL();
    // The name is appended as it is, so the folder's URL has to end in a slash.
    targetURL += name;
    const bool native = NativeBytes(targetURL, target);
    if (native) {
        struct stat st{};
        // A target that does not exist fails stat and is free to be made. The mode bits are tested
        // besides access() because the superuser passes access() even for a file of mode 0444.
        if (stat(target.c_str(), &st) == 0 &&
            (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
            priLog(" [FXmlParser::WriteXMLFile(", name, ") the file is locked or a folder!]\n");
            return false;
        }
    }

    // The whole text is built before the disk is touched, so running out of memory here leaves the
    // old file as it was.
    std::vector<unsigned char> bytes;
    priWriteXML(tree, bytes, 0);
    if (native) {
        // A local file: one safe replacement, which keeps the old file whole
        // until the new one is complete and synced.
        if (const int error = FReplacementFile::ReplaceContents(target, bytes.data(), bytes.size())) {
            priLog(" [FXmlParser::WriteXMLFile(", name, ") the file could not be written!]\n");
            FDebugPrintf("FXmlParser::WriteXMLFile: %s\n", std::strerror(error));
            return false;
        }
        return true;
    }
    return priWriteThroughFolder(folder, name, bytes);
}

// Other storage classes than the local disk: the new file is made through
// the folder and takes the name only when complete.
bool FXmlParser::priWriteThroughFolder(FIFolder* folder, const FUnicodeStr& name,
                                       const std::vector<unsigned char>& bytes)
{
    const FUnicodeStr tempName = MakeTempName(name);
    HandleGuard<FIFile> file(folder->CreateFileHandle(tempName.GetUnicodeString(),
                                                       FIFile::kOpenRead | FIFile::kOpenWrite));
    if (!file) {
        priLog(" [FXmlParser::WriteXMLFile(", name, ") the file could not be created!]\n");
        return false;
    }
    bool placed = false;
    try {
        file->Write(bytes.data(), bytes.size());
        // Flush and close come before the rename, so that a write error surfaces while the old
        // file still has its name.
        file->Flush();
        file.Reset();
        placed = priCommitFile(folder, tempName, name);
    } catch (...) {
        // The file is closed before its temporary name is deleted. The exception then goes on to
        // the caller unchanged.
        file.Reset();
        DeleteQuietly(folder, tempName);
        throw;
    }
    if (!placed) {
        DeleteQuietly(folder, tempName);
        priLog(" [FXmlParser::WriteXMLFile(", name, ") the new file could not replace the old one!]\n");
    }
    return placed;
}

bool FXmlParser::WriteXMLFile(FPropList* tree, FUnicodeStr& url)
{
    FUnicodeStr name;
    HandleGuard<FIFolder> folder(FFileSpace::CreateFolderHandle(url.GetUnicodeString(), name, false));
    if (!folder) {
        // The file space resolves existing items only: a file that is still
        // to be made lies in the folder named by the URL up to its last "/".
        const unsigned short* units = url.GetUnicodeString();
        // slash ends up just behind the last "/". For "d/x.xml" it is 2, which gives the folder
        // "d/" and the name "x.xml". A URL that ends in a slash names no file and throws below.
        unsigned int slash = url.GetLength();
        while (slash > 0 && units[slash - 1] != '/')
            --slash;
        if (slash > 0 && slash < url.GetLength()) {
            const FUnicodeStr folderURL(units, units + slash - 1);
            FUnicodeStr ignored;
            folder.Reset(FFileSpace::CreateFolderHandle(folderURL.GetUnicodeString(), ignored, false));
            name.Set(units + slash, units + url.GetLength() - 1);
        }
    }
    if (!folder)
        throw FExceptionXMLParser(FString("Failed to open Folder for file '%s'", url.GetASCIIString()));
    return WriteXMLFile(tree, folder.Get(), name);
}

// Puts the finished file in place of the target. The storage classes other
// than the local disk cannot replace by renaming: the old file is moved
// aside first.
bool FXmlParser::priCommitFile(FIFolder* folder, const FUnicodeStr& tempName, const FUnicodeStr& name)
{
    // Without a replacing rename the old file steps aside under a second
    // unguessable name and comes back when the new one cannot take its place.
    const FUnicodeStr oldName = MakeTempName(name);
    // Tells the later steps whether there is an old file to bring back on failure or to delete on
    // success.
    bool hadOld = true;
    try {
        folder->Rename(name.GetUnicodeString(), oldName.GetUnicodeString());
    } catch (const FExceptionFileNotFound&) {
        // A missing old file is the normal case for a new name. It is caught apart from the other
        // errors, which end the attempt.
        hadOld = false;
    } catch (const FException& e) {
        // Nothing has moved yet, so the old file is still in place, and the caller removes the
        // temporary one.
        FDebugPrintf("FXmlParser::WriteXMLFile: the old file could not be moved aside: %s\n", e.Why());
        return false;
    }
    try {
        folder->Rename(tempName.GetUnicodeString(), name.GetUnicodeString());
    } catch (const FException& e) {
        FDebugPrintf("FXmlParser::WriteXMLFile: the new file could not be renamed: %s\n", e.Why());
        if (hadOld) {
            try {
                folder->Rename(oldName.GetUnicodeString(), name.GetUnicodeString());
            } catch (const FException& restore) {
                // If even this fails, the old content is not lost: it remains under oldName, and
                // the message says where.
                FDebugPrintf("FXmlParser::WriteXMLFile: the old file stays as %s: %s\n", oldName.GetASCIIString(),
                             restore.Why());
            }
        }
        return false;
    }
    // The old file goes only once the new one has its name. If it cannot be deleted, the write
    // still counts as done.
    if (hadOld)
        DeleteQuietly(folder, oldName);
    return true;
}

// True when the tree reads back with the same names, keys, values and order:
// nothing is escaped, so names must be non-empty runs of name characters,
// keys runs of name characters, values free of double quotes and zero units
// (a zero unit is no character of a well-formed file);
// the root must stand alone and the tree must not be deeper than a file may
// nest. Iterative, so any tree can be checked.
bool FXmlParser::priCanWrite(const FPropList* tree)
{
    // A null tree passes, and the file written for it then holds the two bytes of the mark and
    // nothing else.
    if (!tree)
        return true;
    // priWriteXML writes a node together with the siblings after it, so a sibling here would
    // become a second root.
    if (tree->m_pNextSibling)
        return false;
    const FPropList* node = tree;
    int depth = 1;
    for (;;) {
        if (depth > kMaxElementDepth || node->m_Name.IsEmpty() || !IsNameText(node->m_Name))
            return false;
        for (const FPropPair* pair = node->m_pPropPairs; pair; pair = pair->m_pNextPair) {
            // An empty key passes, since priSkipName also reads one.
            if (!IsNameText(pair->m_Key))
                return false;
            const unsigned short* units = pair->m_Value.GetUnicodeString();
            for (unsigned int i = 0; i < pair->m_Value.GetLength(); ++i) {
                if (units[i] == '"' || units[i] == 0)
                    return false;
            }
        }
        // Goes down first, then to the next sibling, and climbs when there is none. For a with
        // children b and c, and d under b, the order is a, b, d, c at depths 1, 2, 3, 2; climbing
        // back to the root ends the walk.
        if (node->m_pFirstChild) {
            node = node->m_pFirstChild;
            ++depth;
            continue;
        }
        while (node != tree && !node->m_pNextSibling) {
            node = node->m_pParent;
            --depth;
        }
        if (node == tree)
            return true;
        node = node->m_pNextSibling;
    }
}

// Appends the node and its following siblings to bytes, calling itself for children. The depth
// check in priCanWrite bounds that recursion, so it must have passed first.
void FXmlParser::priWriteXML(FPropList* node, std::vector<unsigned char>& bytes, int depth)
{
    // The UTF-16 mark belongs once at the very start, and depth 0 occurs only in the outermost
    // call.
    if (depth == 0) {
        bytes.push_back(0xFF);
        bytes.push_back(0xFE);
    }
    std::vector<unsigned char> line;
    for (; node; node = node->m_pNextSibling) {
        line.clear();
        AppendTabs(line, depth);
        AppendUnit(line, '<');
        AppendText(line, node->m_Name);
        for (const FPropPair* pair = node->m_pPropPairs; pair; pair = pair->m_pNextPair) {
            // One attribute gives <a k="v" />, and two give two spaces between them, which the
            // reader skips.
            AppendUnit(line, ' ');
            AppendText(line, pair->m_Key);
            AppendText(line, "=\"");
            AppendText(line, pair->m_Value);
            AppendText(line, "\" ");
        }
        // Children alone decide the form. The text in m_Text is not written, so an element with
        // text and no children comes out as "/>".
        if (node->m_pFirstChild) {
            AppendText(line, ">\n");
            // The start tag must be in bytes before the children are added; line is then cleared
            // and used again for the end tag.
            bytes.insert(bytes.end(), line.begin(), line.end());
            priWriteXML(node->m_pFirstChild, bytes, depth + 1);
            line.clear();
            AppendTabs(line, depth);
            AppendText(line, "</");
            AppendText(line, node->m_Name);
            AppendText(line, ">\n");
        } else {
            // Each line ends in a line feed, so a written file ends with the extra unit that the
            // reader expects after the root.
            AppendText(line, "/>\n");
        }
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
}
