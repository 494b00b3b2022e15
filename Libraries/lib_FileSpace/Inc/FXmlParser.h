// FXmlParser: reads the program's own XML files into property trees
// (FPropList) and writes trees back.
//
// The dialect is small and fixed: elements with double-quoted attributes,
// element text, comments, and the directive "xi:include href=..." that pulls
// the elements of another file of the same folder into the tree. An XML
// declaration may open the file; there are no other declarations, no
// entities, CDATA sections or namespaces: "&amp;" is seven ordinary
// characters and "xi:include" is simply a name. An element becomes a node
// named after it, each attribute a pair in document order, the last run of
// text inside the element the node's text.
//
// Files are UTF-16 with a byte order mark (FF FE little-endian, FE FF
// big-endian) or, without one, UTF-8 as XML has it (with or without its own
// mark; a file that is no valid UTF-8 is read one byte a character). A
// declaration's encoding must be the one the file is in. A file may end with
// its root's "/>" without a line feed after it. Written files are always
// UTF-16 little-endian with its mark, one element per line, indented by tabs,
// without element texts. Names and values are written as they are (no
// escaping), so WriteXMLFile refuses a tree that would not read back the
// same; it replaces the target file only once the new one is complete.
//
// Syntax errors, an unclosed declaration and a declared encoding that is
// not the file's throw FExceptionXMLParser with a message naming the step
// that failed, the file, the line (carriage returns seen), the number of
// items begun in the file and, inside a start tag, the element and the
// attribute number; an element without a name is one. A missing or empty
// file, a file without elements, an element running into the end of the file
// and a failed include make ParseFile return null; each failure also appends
// a line to the error log.
//
// Every tree the reader gives can be written back and reads the same again
// (texts apart): its names are made of name characters, and its values hold
// any code unit but the double quote that ends them and the zero unit, which
// no well-formed file holds: the reader drops a zero unit from a value and
// keeps the rest of the file.
//
// A parser is used by one thread at a time; make one per file, on the stack.
#pragma once

#include "FArray.h"
#include "FPropList.h"
#include "FUnicodeStr.h"

#include <cstdint>
#include <vector>

class FIFile;
class FIFolder;

class FXmlParser
{
public:
    // The deepest element nesting read or written, counted from the root (1)
    // through included files; deeper files throw, deeper trees are refused.
    static constexpr int kMaxElementDepth = 256;
    // The longest chain of files including one another.
    static constexpr int kMaxIncludeDepth = 16;
    // The number of file URLs recorded per parser; later ones are dropped.
    static constexpr int kMaxFiles = 1024;

    FXmlParser();
    ~FXmlParser();
    FXmlParser(const FXmlParser&) = delete;
    FXmlParser& operator=(const FXmlParser&) = delete;

    // Empties the file name, frees the text, deletes a tree still held, sets
    // the line and file counts to 0 and empties the file table. The error
    // log stays.
    void EmptyParser();

    // Reads the file `name` (an escaped name, no "/") of `folder`, else of
    // the search folders, into a new tree owned by the caller (free it with
    // FPropList::DeleteFPropList). Null when the file is missing or empty,
    // holds no element, ends inside an element or an include fails. Include
    // and "File_" names are looked up the same way: names that are not plain
    // names of a folder ("..", anything with "/", also when escaped) are
    // refused. An include cycle, a chain of more than kMaxIncludeDepth files
    // and elements nested deeper than kMaxElementDepth throw. A root element
    // that is an include is replaced by the included file's root.
    FPropList* ParseFile(FIFolder* folder, FUnicodeStr& name);
    // The same for a file URL; throws FExceptionXMLParser when its folder
    // cannot be opened.
    FPropList* ParseFile(FUnicodeStr& url);

    // Writes `tree` (its root and everything below; a null tree gives a file
    // holding only the byte order mark) as the file `name` of `folder`. The
    // text goes to a new file of unguessable name in the same folder, is
    // flushed, and then replaces the target in one step. False, with the
    // target untouched, when the tree cannot be written so that it reads
    // back the same (a name that is empty or not made of A-Z a-z 0-9 - _ : .,
    // a key not made of those, a value holding a double quote or a zero unit,
    // a root with following siblings, a tree deeper than kMaxElementDepth),
    // when the target is a locked file or a folder, or when the new file
    // cannot be made or put in place. Write errors of the file space pass on
    // as its exceptions, the target again untouched.
    bool WriteXMLFile(FPropList* tree, FIFolder* folder, FUnicodeStr& name);
    // The same for a file URL (the file need not exist yet); throws
    // FExceptionXMLParser when its folder cannot be opened.
    bool WriteXMLFile(FPropList* tree, FUnicodeStr& url);

    // The URLs of the files the parses read or named, in the order recorded:
    // indexes 0 to GetNumberOfFiles() - 1; any other index gives "".
    FUnicodeStr GetFileName(int index);
    int GetNumberOfFiles();

    // Replaces the first reference "<delimiter>NAME<delimiter>" in `text` by
    // the value of the environment variable NAME (nothing when unset). A text
    // without the delimiter, or with an opening one only, stays as it is.
    void ParseOutEnvVar(FUnicodeStr& text, FUnicodeStr delimiter);

    // The diagnostic lines appended by failures since the parser was made,
    // those of failed included files included.
    const FUnicodeStr& GetErrorLog() const { return m_strErrorLog; }

private:
    friend class FXmlParserTest;

    // Reading steps over the text; each returns false when it fails.
    bool priParseTag(FPropList* parent, int& tagCount);
    bool priParseProps(FPropList* node, bool& selfClosed, int tagCount, FUnicodeStr& tagName);
    bool priSkipWhiteSpace();
    bool priSkipName();
    bool priSkipTagStart();
    bool priSkipTagEnd(bool& selfClosed);
    bool priSkipEquals();
    bool priSkipQuotedString();
    bool priSkipEndTag(FUnicodeStr& name);
    // 1 a comment was skipped, 0 none starts here, -1 a malformed one (the
    // position is left where the check stopped).
    int priSkipComments();
    bool priGatherComments(bool& found);

    bool priPerformAllIncludes(FIFolder* folder, FPropList* node);
    FIFile* priOpenScriptFile(FUnicodeStr& name);
    // Appends the UTF-16 text of `node` and its siblings (with the byte-order
    // mark at depth 0) to `bytes`.
    void priWriteXML(FPropList* node, std::vector<unsigned char>& bytes, int depth);
    FUnicodeStr priStripFileName(FUnicodeStr path);

    // Helpers.
    bool priAtEnd(std::int64_t pos) const { return pos >= m_iEnd; }
    unsigned short priUnit(std::int64_t pos) const
    {
        return pos >= 0 && pos < static_cast<std::int64_t>(m_Text.size()) ? m_Text[pos] : 0;
    }
    FUnicodeStr priToken() const;
    // Decodes the file's bytes into the text; true for UTF-16, false for
    // UTF-8 (or 8-bit text).
    bool priDecodeText(const std::vector<unsigned char>& bytes);
    // Moves the read position past an XML declaration at the start of the
    // text; throws when it is not closed or names another encoding than the
    // one the text was decoded in.
    void priSkipDeclaration(bool utf16);
    void priRecordFile(const FUnicodeStr& url);
    void priLog(const char* text);
    void priLog(const char* before, const FUnicodeStr& name, const char* after);
    [[noreturn]] void priThrowTagError(const char* what, const char* logLine, int tagCount);
    [[noreturn]] void priThrowPropError(const char* what, const char* logLine, int tagCount,
                                        const FUnicodeStr& tagName, int propNumber);
    [[noreturn]] void priThrowFileError(const char* what, const char* logLine);
    bool priReplaceInclude(FIFolder* folder, FPropList* include);
    bool priCanWrite(const FPropList* tree);
    bool priCommitFile(FIFolder* folder, const FUnicodeStr& tempName, const FUnicodeStr& name);
    bool priWriteThroughFolder(FIFolder* folder, const FUnicodeStr& name, const std::vector<unsigned char>& bytes);

    FUnicodeStr m_strFileName;
    FUnicodeStr m_strErrorLog;
    // Reading state: the file's code units (8-bit text widened byte by byte,
    // UTF-16 read in the order its mark gives), the read position, the start
    // and end of the current token and the end mark (the index of the last
    // unit).
    std::vector<unsigned short> m_Text;
    std::int64_t m_iPos;
    std::int64_t m_iTokenStart;
    std::int64_t m_iTokenEnd;
    std::int64_t m_iEnd;
    FPropList* m_pPropList;
    std::int32_t m_iLineCount;
    std::int32_t m_iFileCount;
    std::vector<FUnicodeStr> m_FileTable;
    FArray<FUnicodeStr> m_SearchFolders;

    // Bounds on nesting: the element depth at which this file's root stands
    // minus one, the depth of the element being read, the URL of the file
    // being read and the URLs of the files whose includes led here.
    int m_iBaseDepth;
    int m_iDepth;
    FUnicodeStr m_strFileURL;
    std::vector<FUnicodeStr> m_IncludeChain;
};
