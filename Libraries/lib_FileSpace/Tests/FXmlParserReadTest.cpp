// Reading XML files: encodings, the elements, attributes and texts of the
// dialect, the errors of malformed files, the null results, file lookups by
// attribute and the variable references of path attributes.
#include "FXmlParserTestSupport.h"

#include <sys/stat.h>

using proptest::Describe;
using proptest::DescribePairs;
using xmltest::ParseOutcome;
using xmltest::Utf16;

namespace {

// Plain ASCII, so the same text can be written in each of the encodings and must give the same
// tree.
const char kAutoLaunchLine[] = "<AUTO_LAUNCH_PREFS State=\"True\" />\n";

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

} // namespace

// The encoding is found from the bytes, with or without a mark or a declaration. An odd last byte
// in UTF-16 is dropped, and the declaration leaves no node in the tree.
TEST_F(FXmlParserTest, AutoLaunchPreferencesReadInEveryEncoding)
{
    const struct
    {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"UTF-16 little-endian", Utf16(kAutoLaunchLine)},
        {"UTF-16 big-endian", Utf16(kAutoLaunchLine, true)},
        {"8-bit", kAutoLaunchLine},
        {"UTF-16 with a stray last byte", Utf16(kAutoLaunchLine) + "x"},
        {"8-bit with CR LF", "<AUTO_LAUNCH_PREFS State=\"True\" />\r\n"},
        // Typed by hand or written by another program: UTF-8 with or without
        // its mark, without the final line feed, with a declaration.
        {"UTF-8 with its byte order mark", std::string("\xEF\xBB\xBF") + kAutoLaunchLine},
        {"without the final line feed", "<AUTO_LAUNCH_PREFS State=\"True\" />"},
        {"UTF-8 mark, no final line feed", "\xEF\xBB\xBF<AUTO_LAUNCH_PREFS State=\"True\"/>"},
        {"UTF-8 declaration", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + kAutoLaunchLine},
        {"declaration without an encoding, mark, CR LF",
         std::string("\xEF\xBB\xBF<?xml version='1.0'?>\r\n") + kAutoLaunchLine},
        {"declaration in single quotes and lower case",
         std::string("<?xml version='1.0' encoding='utf-8' standalone='yes'?>") + kAutoLaunchLine},
        {"UTF-16 declaration", Utf16(std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n") + kAutoLaunchLine)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ParseOutcome out;
        // A fresh parser for each case keeps the file table at one entry and the log free of
        // earlier lines.
        FXmlParser parser;
        Put("AutoLaunchPreferences.xml", c.bytes);
        Parse(parser, "AutoLaunchPreferences.xml", out);
        ASSERT_FALSE(out.threw) << out.message;
        ASSERT_NE(out.tree, nullptr) << out.log;
        EXPECT_EQ(Describe(out.tree), "AUTO_LAUNCH_PREFS[State=True]");
        EXPECT_EQ(out.tree->m_pParent, nullptr);
        EXPECT_TRUE(out.tree->m_Text.IsEmpty());
        ASSERT_EQ(parser.GetNumberOfFiles(), 1);
        EXPECT_EQ(Narrow(parser.GetFileName(0)), FileURL("AutoLaunchPreferences.xml"));
        // Variants that are accepted must not leave a line in the log either.
        EXPECT_EQ(out.log, "");
    }
}

// The dialect is looser than XML: names may be empty, keys may repeat, and of several top-level
// elements the last one is the result. Entities are not decoded, neither in values nor in text.
TEST_F(FXmlParserTest, DialectReadsAsNodesPairsAndTexts)
{
    const struct
    {
        const char* label;
        // The case with zero units passes the length 32 itself, because building a string from the
        // bare literal would stop at the first zero.
        std::string bytes;
        // Written as the name, the pairs in square brackets and the children in round ones, so
        // "A(B[k=1](C) D)" is A with the children B and D, where B has one pair and the child C.
        const char* tree;
        const char* text; // the root's element text
    } cases[] = {
        {"nested elements", "<A>\n\t<B k=\"1\">\n\t\t<C/>\n\t</B>\n\t<D/>\n</A>\n", "A(B[k=1](C) D)", ""},
        {"entities stay as written", "<A v=\"a&amp;b\"/>\n", "A[v=a&amp;b]", ""},
        {"blanks around = and none between pairs", "<A k = \"1\"j=\"2\"\t/>\n", "A[k=1,j=2]", ""},
        {"empty key and empty value", "<A =\"v\" k=\"\"/>\n", "A[=v,k=]", ""},
        {"repeated keys stay", "<A k=\"1\" k=\"2\"/>\n", "A[k=1,k=2]", ""},
        {"the second top-level element is the result", "<A/>\n<B x=\"1\"/>\n", "B[x=1]", ""},
        {"a comment between children is skipped", "<A><B/><!-- a note - with a dash --><C/></A>\n", "A(B C)", ""},
        {"comments around the root", "<!-- head -->\n<A/>\n<!-- tail -->\n", "A", ""},
        {"end tag ending the file", "<A><B/></A>", "A(B)", ""},
        {"colons and dots are name characters", "<xi:x.y-z_1 a:b=\"c\"/>\n", "xi:x.y-z_1[a:b=c]", ""},
        {"an empty element with an end tag", "<A k=\"v\"></A>\n", "A[k=v]", ""},
        // The element text is the last run of text: leading blanks skipped,
        // trailing ones kept, text after a child replacing earlier text.
        {"text after a child replaces earlier text", "<A>\n  hello<B/>world \n</A>\n", "A(B)", "world \n"},
        {"leading blanks skipped, trailing kept", "<A>\n\t value  </A>\n", "A", "value  "},
        {"entities in text not decoded", "<A>a&lt;b</A>\n", "A", "a&lt;b"},
        // No well-formed file holds a zero unit: it is dropped from a value,
        // and the rest of the file is read.
        {"zero units dropped from values", std::string("<A v=\"a\0b\" w=\"\0\" k=\"1\"><B/></A>\n", 32),
         "A[v=ab,w=,k=1](B)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ParseOutcome out;
        ParseBytes(c.bytes, out);
        ASSERT_FALSE(out.threw) << out.message;
        ASSERT_NE(out.tree, nullptr) << out.log;
        EXPECT_EQ(Describe(out.tree), c.tree);
        // Text is held on the node itself and does not appear in the description of the tree, so
        // it needs its own check.
        EXPECT_EQ(Narrow(out.tree->m_Text), c.text);
        EXPECT_TRUE(proptest::LinksConsistent(out.tree));
    }
}

TEST_F(FXmlParserTest, ValuesKeepMarkupCharactersAndLineBreaks)
{
    ParseOutcome out;
    // A lone E9 before a quote is not valid UTF-8, and that one byte decides for the whole file:
    // it is read as 8-bit text.
    ParseBytes("<A v=\"<b>\nx & y\r\n\" w=\"\xE9\"/>\n", out);
    ASSERT_NE(out.tree, nullptr) << out.message;
    const FPropPair* v = out.tree->GetPropPair(FUnicodeStr("v"));
    ASSERT_NE(v, nullptr);
    // Line breaks in values stay as CR LF; they are not turned into blanks or single line feeds.
    EXPECT_EQ(Narrow(v->m_Value), "<b>\nx & y\r\n");
    // Text that is no valid UTF-8 is widened byte by byte.
    const FPropPair* w = out.tree->GetPropPair(FUnicodeStr("w"));
    ASSERT_NE(w, nullptr);
    // One byte gives one unit of the same value.
    ASSERT_EQ(w->m_Value.GetLength(), 1u);
    EXPECT_EQ(w->m_Value.GetUnicodeString()[0], 0xE9);
}

TEST_F(FXmlParserTest, UTF8TextIsDecoded)
{
    // Covers sequences of two, three and four bytes. The last character lies beyond 0xFFFF and
    // becomes a surrogate pair, so the string has eight units.
    const std::u16string expected = u"\u00E9t\u00E9 \u4E2D \U0001F600";
    const std::string value = "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80";
    for (const std::string& mark : {std::string(), std::string("\xEF\xBB\xBF")}) {
        SCOPED_TRACE(mark.empty() ? "without a mark" : "with its mark");
        ParseOutcome out;
        // The text is put both in an attribute and in the element text, since the two are read by
        // different steps.
        ParseBytes(mark + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A v=\"" + value + "\">" + value + "</A>", out);
        ASSERT_NE(out.tree, nullptr) << out.message << out.log;
        const FUnicodeStr read = out.tree->GetStrPropValue(FUnicodeStr("v"), FUnicodeStr());
        // The units are 16 bits wide and are only viewed as char16_t here; the explicit length
        // means that no closing zero is relied on.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(read.GetUnicodeString()), read.GetLength()), expected);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.tree->m_Text.GetUnicodeString()),
                                 out.tree->m_Text.GetLength()),
                  expected);
    }
}

// Each message names the failing step, the file, the line and the depth. The parser has no rule
// for a DOCTYPE, a misplaced declaration or a wrong end tag. It reads them as the start of an
// element and fails at the first thing that is not an attribute, which is why such errors come
// from priSkipEquals().
TEST_F(FXmlParserTest, MalformedFilesThrowNamingTheFailingStep)
{
    // The middle part shared by the messages; a case adds the line, the closing quote and the
    // depth.
    const std::string tag = " while parsing File 'test.xml' Line '";
    const struct
    {
        const char* label;
        std::string bytes;
        // Lines are counted from 0 by carriage returns. Two CR LF pairs give Line '2', while files
        // with bare line feeds stay at Line '0'. PropNumber starts at 1, so in the unterminated
        // value j is pair 1 and the failing k is pair 2.
        std::string message;
        const char* logLine;
    } cases[] = {
        {"only blanks (lines counted by CR)", " \r\n\t\r\n",
         "1st priSkipWhiteSpace() failed in priParseTag()" + tag + "2' TagDepth '1'",
         " [FXmlParser::priParseTag() 1st priSkipWhiteSpace() failed!]\n"},
        {"text before the root", "hello <A/>\n", "priSkipTagStart() failed in priParseTag()" + tag + "0' TagDepth '1'",
         " [FXmlParser::priParseTag() priSkipTagStart() failed!]\n"},
        {"byte order mark only", "\xFF\xFE", "priSkipTagStart() failed in priParseTag()" + tag + "0' TagDepth '1'",
         " [FXmlParser::priParseTag() priSkipTagStart() failed!]\n"},
        {"little-endian text under a big-endian mark", "\xFE\xFF" + Utf16("<A/>\n", false, false),
         "priSkipTagStart() failed in priParseTag()" + tag + "0' TagDepth '1'",
         " [FXmlParser::priParseTag() priSkipTagStart() failed!]\n"},
        {"a lone <", "<", "priSkipTagStart() failed in priParseTag()" + tag + "0' TagDepth '1'",
         " [FXmlParser::priParseTag() priSkipTagStart() failed!]\n"},
        {"only blanks after <", "<   \n", "2nd priSkipWhiteSpace() failed in priParseTag()" + tag + "0' TagDepth '1'",
         " [FXmlParser::priParseTag() 2nd priSkipWhiteSpace() failed!]\n"},
        {"unterminated comment", "<!-- open\n",
         "2nd priSkipWhiteSpace() failed in priParseTag()" + tag + "0' TagDepth '1'",
         " [FXmlParser::priParseTag() 2nd priSkipWhiteSpace() failed!]\n"},
        {"name cut by the end", "<AB", "priSkipName() failed in priParseTag()" + tag + "0' TagDepth '1'",
         " [FXmlParser::priParseTag() priSkipName() failed!]\n"},
        {"unterminated comment without line feed", "<!-- open",
         "priSkipName() failed in priParseTag()" + tag + "0' TagDepth '1'",
         " [FXmlParser::priParseTag() priSkipName() failed!]\n"},
        {"content ends in blanks", "<A>\n<B/>\n",
         "3rd priSkipWhiteSpace() failed in priParseTag()" + tag + "0' TagDepth '2'",
         " [FXmlParser::priParseTag() 3rd priSkipWhiteSpace() failed!]\n"},
        {"start tag cut after a name", "<A k",
         "Failed because at EOF in top of loop in priParseProps()" + tag + "0' TagDepth '1' TagName 'A' PropNumber '1'",
         " [FXmlParser::priParseProps() EOF in top of loop!]\n"},
        {"key cut by the end", "<A kk",
         "priSkipName() failed in priParseProps()" + tag + "0' TagDepth '1' TagName 'A' PropNumber '1'",
         " [FXmlParser::priParseProps() call to priSkipName() failed!]\n"},
        {"only blanks after a key", "<A k \n",
         "2nd priSkipWhiteSpace() failed in priParseProps()" + tag + "0' TagDepth '1' TagName 'A' PropNumber '1'",
         " [FXmlParser::priParseProps() 2nd priSkipWhiteSpace() failed!]\n"},
        {"XML declaration not at the start", " <?xml version=\"1.0\"?>\n<A/>\n",
         "priSkipEquals() failed in priParseProps()" + tag + "0' TagDepth '1' TagName '' PropNumber '1'",
         " [FXmlParser::priParseProps() call to priSkipEquals() failed!]\n"},
        {"XML declaration not closed", "<?xml version=\"1.0\"\n<A/>\n",
         "Failed because the XML declaration is not closed in File 'test.xml'",
         " [FXmlParser::ParseFile() XML declaration not closed!]\n"},
        {"an encoding other than the file's", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<A/>\n",
         "Failed because the file declares the encoding 'ISO-8859-1' but is UTF-8 text in File 'test.xml'",
         " [FXmlParser::ParseFile() the declared encoding is not the file's!]\n"},
        {"UTF-16 declaring UTF-8", Utf16("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A/>\n"),
         "Failed because the file declares the encoding 'UTF-8' but is UTF-16 text in File 'test.xml'",
         " [FXmlParser::ParseFile() the declared encoding is not the file's!]\n"},
        {"DOCTYPE declaration", "<!DOCTYPE A>\n<A/>\n",
         "priSkipEquals() failed in priParseProps()" + tag + "0' TagDepth '1' TagName 'DOCTYPE' PropNumber '1'",
         " [FXmlParser::priParseProps() call to priSkipEquals() failed!]\n"},
        {"mismatched end tag", "<A><B/></C>\n",
         "priSkipEquals() failed in priParseProps()" + tag + "0' TagDepth '3' TagName '' PropNumber '1'",
         " [FXmlParser::priParseProps() call to priSkipEquals() failed!]\n"},
        {"blank inside an end tag", "<A></A >\n",
         "priSkipEquals() failed in priParseProps()" + tag + "0' TagDepth '2' TagName '' PropNumber '1'",
         " [FXmlParser::priParseProps() call to priSkipEquals() failed!]\n"},
        {"two hyphens inside a comment", "<A><!-- a -- b --></A>\n",
         "priSkipEquals() failed in priParseProps()" + tag + "0' TagDepth '2' TagName '--' PropNumber '1'",
         " [FXmlParser::priParseProps() call to priSkipEquals() failed!]\n"},
        {"attribute without value", "<A k/>\n",
         "priSkipEquals() failed in priParseProps()" + tag + "0' TagDepth '1' TagName 'A' PropNumber '1'",
         " [FXmlParser::priParseProps() call to priSkipEquals() failed!]\n"},
        {"only blanks after =", "<A k=  \n",
         "3rd priSkipWhiteSpace() failed in priParseProps()" + tag + "0' TagDepth '1' TagName 'A' PropNumber '1'",
         " [FXmlParser::priParseProps() 3rd priSkipWhiteSpace() failed!]\n"},
        {"element without a name", "<A>\n\t< =\"v\" />\n</A>\n",
         "Failed because an element has no name in priParseTag()" + tag + "0' TagDepth '2'",
         " [FXmlParser::priParseTag() element without a name!]\n"},
        {"element of empty tags", "<A><></></A>\n",
         "Failed because an element has no name in priParseTag()" + tag + "0' TagDepth '2'",
         " [FXmlParser::priParseTag() element without a name!]\n"},
        {"single-quoted value", "<A k='v'/>\n",
         "priSkipQuotedString() failed in priParseProps()" + tag + "0' TagDepth '1' TagName 'A' PropNumber '1'",
         " [FXmlParser::priParseProps() call to priSkipQuotedString() failed!]\n"},
        {"unterminated value", "<A j=\"1\" k=\"v/>\n",
         "priSkipQuotedString() failed in priParseProps()" + tag + "0' TagDepth '1' TagName 'A' PropNumber '2'",
         " [FXmlParser::priParseProps() call to priSkipQuotedString() failed!]\n"},
        {"only blanks after a value", "<A k=\"v\"  \n",
         "4th priSkipWhiteSpace() failed in priParseProps()" + tag + "0' TagDepth '1' TagName 'A' PropNumber '1'",
         " [FXmlParser::priParseProps() 4th priSkipWhiteSpace() failed!]\n"},
        {"start tag closed at the end", "<A>",
         "Failed because at EOF before return from priParseProps()" + tag + "0' TagDepth '1' TagName 'A' PropNumber '1'",
         " [FXmlParser::priParseProps() at EOF before return!]\n"},
        {"child start tag closed at the end", "<R>\r\n<A k=\"v\" >",
         "Failed because at EOF before return from priParseProps()" + tag + "1' TagDepth '2' TagName 'A' PropNumber '2'",
         " [FXmlParser::priParseProps() at EOF before return!]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ParseOutcome out;
        ParseBytes(c.bytes, out);
        EXPECT_TRUE(out.threw);
        EXPECT_EQ(out.tree, nullptr);
        EXPECT_EQ(out.message, c.message);
        // Searched for within the log and not compared whole, unlike in the test of the null
        // results below.
        EXPECT_NE(out.log.find(c.logLine), std::string::npos) << out.log;
    }
}

// These files give null without an exception. Either there is nothing to return, as with an empty
// file or one of comments, or the text of an element runs into the end of the file.
TEST_F(FXmlParserTest, FilesWithoutACompleteElementGiveNull)
{
    const struct
    {
        const char* label;
        std::string bytes;
        // Each open level adds a line on the way out, innermost first. For R, S and A the failure
        // of A is logged by S, that of S by R, and that of R by ParseFile. With R alone only the
        // last line remains.
        std::string log;
    } cases[] = {
        {"empty file", "", " [FXmlParser::ParseFile(test.xml) file size is zero bytes!]\n"},
        {"only comments", "<!-- one -->\n<!-- two -->\n", " [FXmlParser::ParseFile(test.xml) m_pPropList == NULL!]\n"},
        {"content runs into the end", "<R><A>hello",
         " [FXmlParser::priParseTag() call to priParseTag() failed!]\n"
         " [FXmlParser::ParseFile(test.xml) call to priParseTag() failed!]\n"},
        {"content runs into the end two levels down", "<R><S><A>hello",
         " [FXmlParser::priParseTag() call to priParseTag() failed!]\n"
         " [FXmlParser::priParseTag() call to priParseTag() failed!]\n"
         " [FXmlParser::ParseFile(test.xml) call to priParseTag() failed!]\n"},
        {"root content runs into the end", "<R>hello world", " [FXmlParser::ParseFile(test.xml) call to priParseTag() failed!]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ParseOutcome out;
        ParseBytes(c.bytes, out);
        EXPECT_FALSE(out.threw) << out.message;
        EXPECT_EQ(out.tree, nullptr);
        EXPECT_EQ(out.log, c.log);
    }
}

// A missing file in an existing folder is a null result and no exception. The helper that searches
// logs first, with the folders it tried, then its caller.
TEST_F(FXmlParserTest, MissingFileGivesNullAndNamesTheFoldersSearched)
{
    FXmlParser parser;
    ParseOutcome out;
    Parse(parser, "nope.xml", out);
    EXPECT_FALSE(out.threw);
    EXPECT_EQ(out.tree, nullptr);
    EXPECT_EQ(out.log, " [FXmlParser::priOpenScriptFile(nope.xml) failed to find the file in (" + Narrow(m_url) +
                           ")]\n [FXmlParser::ParseFile(nope.xml) call to priOpenScriptFile() failed!]\n");
    // The table holds files that were opened, so a failed search leaves no entry.
    EXPECT_EQ(parser.GetNumberOfFiles(), 0);
}

TEST_F(FXmlParserTest, FileIsFoundInAnEarlierFolderOfTheSameParser)
{
    // Each parse puts its folder first in the search list; a later parse on a
    // folder without the file still finds it in the earlier folder.
    Put("shared.xml", "<S/>\n");
    ASSERT_EQ(mkdir((m_root / "empty").c_str(), 0700), 0);
    FUnicodeStr ignored;
    // Held in a plain pointer, so it is closed by hand below.
    FIFolder* empty = FFileSpace::CreateFolderHandle(FolderURL(m_root / "empty").GetUnicodeString(), ignored, false);
    ASSERT_NE(empty, nullptr);

    FXmlParser parser;
    ParseOutcome first;
    // This parse puts the folder with shared.xml on the parser's search list.
    Parse(parser, "shared.xml", first);
    ASSERT_NE(first.tree, nullptr);
    FUnicodeStr name("shared.xml");
    FPropList* second = parser.ParseFile(empty, name);
    // Closed before the next ASSERT, which would leave the test at once if it failed.
    empty->Close();
    ASSERT_NE(second, nullptr) << Narrow(parser.GetErrorLog());
    EXPECT_EQ(Describe(second), "S");
    // The tree returned by ParseFile belongs to the caller and has to be freed here.
    FPropList::DeleteFPropList(second);
    // A second parse of the same file adds a second entry, unlike a repeated include.
    EXPECT_EQ(parser.GetNumberOfFiles(), 2);
    // Equal URLs show that the file came from the first folder, since the second one is empty.
    EXPECT_EQ(parser.GetFileName(1), parser.GetFileName(0));
}

TEST_F(FXmlParserTest, NestingIsBoundedWithoutExhaustingTheStack)
{
    const int limit = FXmlParser::kMaxElementDepth;
    {
        SCOPED_TRACE("at the limit");
        ParseOutcome out;
        // With a limit of 256 these are 255 open elements around one empty element, 256 levels in
        // all.
        ParseBytes(Repeat("<A>", limit - 1) + "<A/>" + Repeat("</A>", limit - 1) + "\n", out);
        ASSERT_NE(out.tree, nullptr) << out.message;
        EXPECT_EQ(proptest::CountNodes(out.tree), limit);
    }
    // The first depth goes one level beyond the limit; the second would need a very deep recursion
    // if nothing stopped it. Both must end at the same place, with TagDepth '257', so the rest of
    // the file plays no part.
    for (int depth : {limit + 1, 200000}) {
        SCOPED_TRACE(depth);
        ParseOutcome out;
        ParseBytes(Repeat("<A>", depth) + Repeat("</A>", depth) + "\n", out);
        EXPECT_TRUE(out.threw);
        EXPECT_EQ(out.message, "Failed because elements nest deeper than '256' levels in priParseTag() while parsing "
                               "File 'test.xml' Line '0' TagDepth '257'");
    }
}

// With a URL the folder is opened by the parser itself. If that fails it throws, whereas a missing
// file in a folder that could be opened gives null.
TEST_F(FXmlParserTest, ParseFileByURL)
{
    Put("prefs.xml", kAutoLaunchLine);
    {
        FXmlParser parser;
        FUnicodeStr url(FileURL("prefs.xml").c_str());
        // The guard takes over the returned tree, so a failed ASSERT does not leave it behind.
        proptest::TreeGuard tree(parser.ParseFile(url));
        ASSERT_NE(tree.root, nullptr);
        EXPECT_EQ(Describe(tree.root), "AUTO_LAUNCH_PREFS[State=True]");
    }
    {
        FXmlParser parser;
        const std::string missing = "disk://Computer/no/such/folder/prefs.xml";
        FUnicodeStr url(missing.c_str());
        try {
            parser.ParseFile(url);
            ADD_FAILURE() << "no exception";
        } catch (const FExceptionXMLParser& e) {
            EXPECT_EQ(std::string(e.Why()), "Failed to open XML file '" + missing + "'");
        }
        EXPECT_EQ(Narrow(parser.GetErrorLog()),
                  " [FXmlParser::ParseFile(" + missing + ") call to CreateFolderHandle() failed!]\n");
    }
}

// Attributes that begin with File_ name further files, and those found are put in the file table.
// The prefix is matched by letter case, so file_lower is an ordinary attribute. A name that is
// missing or refused costs a log line and does not end the parse.
TEST_F(FXmlParserTest, FileAttributesRecordTheFilesTheyName)
{
    Put("icon.png", "x");
    // Used to write names that climb out of the folder and come back to the icon in it. They would
    // reach an existing file, so refusing them cannot be confused with not finding one.
    const std::string base = m_root.Path().substr(m_root.Path().rfind('/') + 1);
    Put("test.xml", "<A File_icon=\"icon.png\" File_gone=\"gone.png\" File_up=\"../" + base +
                        "/icon.png\" File_esc=\"%002E%002E%002F" + base +
                        "%002Ficon.png\" file_lower=\"icon.png\" k=\"v\"/>\n");
    FXmlParser parser;
    ParseOutcome out;
    Parse(parser, "test.xml", out);
    ASSERT_NE(out.tree, nullptr) << out.message;
    // The values stay in the tree as written, whether or not a file was recorded for them.
    EXPECT_EQ(DescribePairs(out.tree), "File_icon=icon.png,File_gone=gone.png,File_up=../" + base +
                                           "/icon.png,File_esc=%002E%002E%002F" + base +
                                           "%002Ficon.png,file_lower=icon.png,k=v");
    // Only the plain name of an existing file counts; names that climb out
    // of the folder are refused even when they would reach a file.
    ASSERT_EQ(parser.GetNumberOfFiles(), 2);
    EXPECT_EQ(Narrow(parser.GetFileName(0)), FileURL("test.xml"));
    EXPECT_EQ(Narrow(parser.GetFileName(1)), FileURL("icon.png"));
    // The two reasons are told apart in the log: "failed to find" for a missing file, "refused"
    // for a name that leads out of the folder.
    EXPECT_NE(out.log.find("priOpenScriptFile(gone.png) failed to find the file"), std::string::npos) << out.log;
    EXPECT_NE(out.log.find("priOpenScriptFile(../" + base + "/icon.png) refused"), std::string::npos) << out.log;
}

TEST_F(FXmlParserTest, FileTableStopsRecordingWhenFull)
{
    Put("icon.png", "x");
    // Repeated attributes that name the same file get an entry each, which is how one small icon
    // can fill the table. test.xml takes the first slot, so kMaxFiles - 1 icons fit and the other
    // 51 are left out.
    Put("test.xml", "<A" + Repeat(" File_i=\"icon.png\"", FXmlParser::kMaxFiles + 50) + "/>\n");
    FXmlParser parser;
    ParseOutcome out;
    Parse(parser, "test.xml", out);
    // A full table is no error: the parse goes on and the tree is complete.
    ASSERT_NE(out.tree, nullptr) << out.message;
    EXPECT_EQ(parser.GetNumberOfFiles(), FXmlParser::kMaxFiles);
    EXPECT_EQ(Narrow(parser.GetFileName(FXmlParser::kMaxFiles - 1)), FileURL("icon.png"));
    // kMaxFiles is one past the last index and gives an empty name.
    EXPECT_EQ(Narrow(parser.GetFileName(FXmlParser::kMaxFiles)), "");
}

// The value of a Build_Path_ attribute has its first %NAME% replaced by an environment variable.
// The result is stored in the tree and also recorded, as a URL, in the file table. An unset
// variable counts as empty text, so %TMPDIR%/x becomes /x, and a reference that is not closed
// stays as it is.
TEST_F(FXmlParserTest, BuildPathAttributesReplaceTheirFirstVariable)
{
    const struct
    {
        const char* label;
        // A null pointer stands for an unset variable.
        const char* tmpdir;
        const char* value;
        const char* stored;
    } cases[] = {
        {"variable set", "/tmp", "%TMPDIR%/x", "/tmp/x"},
        {"variable unset", nullptr, "%TMPDIR%/x", "/x"},
        {"only the first reference", "/tmp", "%TMPDIR%/%TMPDIR%", "/tmp/%TMPDIR%"},
        {"no closing delimiter", "/tmp", "/y/%TMPDIR", "/y/%TMPDIR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Put("test.xml", std::string("<A Build_Path_Lib=\"") + c.value + "\"/>\n");
        FXmlParser parser;
        ParseOutcome out;
        {
            // The variable has its test value only during the parse; the block ends before the
            // checks.
            lvtest::ScopedEnv env("TMPDIR", c.tmpdir);
            Parse(parser, "test.xml", out);
        }
        ASSERT_NE(out.tree, nullptr) << out.message;
        EXPECT_EQ(DescribePairs(out.tree), std::string("Build_Path_Lib=") + c.stored);
        FUnicodeStr url;
        // The attribute holds a native path while the table holds URLs, so the expected entry is
        // converted first.
        ASSERT_TRUE(FFileSpace::ConvertNativeToURL(FUnicodeStr(c.stored).GetUnicodeString(), url));
        // The test makes no file at these paths, so the second entry does not depend on the path
        // existing.
        ASSERT_EQ(parser.GetNumberOfFiles(), 2);
        EXPECT_EQ(parser.GetFileName(1), url);
    }
}

TEST_F(FXmlParserTest, ParseOutEnvVarReplacesTheFirstReference)
{
    lvtest::ScopedEnv a("LVXML_A", "/a");
    lvtest::ScopedEnv b("LVXML_B", "b");
    lvtest::ScopedEnv u("LVXML_U", "\xC3\xA9t\xC3\xA9");
    // Removes the variable in case the surroundings define it, so that the case with an unset name
    // is certain.
    lvtest::ScopedEnv unset("LVXML_UNSET", nullptr);
    const struct
    {
        const char* text;
        const char* delimiter;
        // The text up to the first delimiter, the variable's value and the text after the second
        // delimiter are joined, and the rest is not searched again: "%LVXML_A%/%LVXML_B%" gives
        // "/a/%LVXML_B%". In "%%rest" the name between the delimiters is empty and gives nothing,
        // which leaves "rest". An empty delimiter changes nothing.
        std::u16string expected;
    } cases[] = {
        {"%LVXML_A%/%LVXML_B%", "%", u"/a/%LVXML_B%"},
        {"pre-%LVXML_B%-post", "%", u"pre-b-post"},
        {"x%LVXML_UNSET%y", "%", u"xy"},
        {"no reference", "%", u"no reference"},
        {"open %LVXML_A", "%", u"open %LVXML_A"},
        {"%%rest", "%", u"rest"},
        {"%LVXML_U%", "%", u"\u00E9t\u00E9"},
        {"x$$LVXML_B$$y", "$$", u"xby"},
        {"%LVXML_A%", "", u"%LVXML_A%"},
    };
    FXmlParser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FUnicodeStr text(c.text);
        // The text is changed in place, so each round works on its own string.
        parser.ParseOutEnvVar(text, FUnicodeStr(c.delimiter));
        // The value of LVXML_U comes from the environment as UTF-8 and must arrive decoded, which
        // a comparison of UTF-16 units shows.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.GetUnicodeString()), text.GetLength()),
                  c.expected);
    }
}

TEST_F(FXmlParserTest, FileTableLogAndEmptying)
{
    Put("good.xml", kAutoLaunchLine);
    Put("bad.xml", "<A>");
    FXmlParser parser;
    ParseOutcome good;
    Parse(parser, "good.xml", good);
    ParseOutcome bad;
    Parse(parser, "bad.xml", bad);
    EXPECT_TRUE(bad.threw);
    // A file stays recorded when its parse fails, and the log keeps growing.
    ASSERT_EQ(parser.GetNumberOfFiles(), 2);
    EXPECT_EQ(Narrow(parser.GetFileName(1)), FileURL("bad.xml"));
    // Covers a negative index, the first one past the two entries, and others far beyond; they
    // give an empty name.
    for (int index : {-1, 2, 1023, 1024, 100000})
        EXPECT_EQ(Narrow(parser.GetFileName(index)), "") << index;
    // The successful parse before it added nothing, so the one line of the failed parse is the
    // whole log.
    EXPECT_EQ(bad.log, " [FXmlParser::priParseProps() at EOF before return!]\n");

    ParseOutcome missing;
    Parse(parser, "missing.xml", missing);
    // Tests that the new log begins with the old one: lines are added at the end and earlier ones
    // stay.
    EXPECT_EQ(missing.log.rfind(bad.log, 0), 0u) << missing.log;

    // Empties the file table only. The log survives, so a caller can still read it afterwards.
    parser.EmptyParser();
    EXPECT_EQ(parser.GetNumberOfFiles(), 0);
    EXPECT_EQ(Narrow(parser.GetFileName(0)), "");
    EXPECT_EQ(Narrow(parser.GetErrorLog()), missing.log);
}

TEST_F(FXmlParserTest, FailedParseKeepsAndFreesItsPartialTree)
{
    const long before = FPropList::GetNumAllocedPropLists();
    {
        FXmlParser parser;
        ParseOutcome out;
        // The single quotes around the value of D end the parse after A, B and C have been built,
        // so there is a partial tree to deal with.
        Put("bad.xml", "<A><B><C/></B><D k='1'/></A>\n");
        Parse(parser, "bad.xml", out);
        EXPECT_TRUE(out.threw);
        // The caller got no tree, but the nodes still exist: the parser holds on to them until it
        // is destroyed.
        EXPECT_GT(FPropList::GetNumAllocedPropLists(), before);
    }
    // The parser is gone here, and the partial tree with it.
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before);
}

// The name is what follows the last slash. Without a slash it is the whole string, and a path that
// ends in one, such as "a/", gives an empty name.
TEST_F(FXmlParserTest, StripFileNameKeepsTheLastComponent)
{
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"disk://Computer/a/b.xml", "b.xml"},
        {"b.xml", "b.xml"},
        {"a/", ""},
        {"/", ""},
        {"", ""},
    };
    FXmlParser parser;
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(StripFileName(parser, c.path)), c.name) << c.path;
}
