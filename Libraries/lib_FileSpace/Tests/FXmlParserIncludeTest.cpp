// The include directive: included elements take the directive's place, the
// file table lists every file read, and broken, refused, cyclic or too deeply
// nested includes end the parse.
#include "FXmlParserTestSupport.h"

using proptest::Describe;
using xmltest::ParseOutcome;
using xmltest::Utf16;

namespace {

// The href goes in as it is, so it must not hold a quote. With its line feed the string can also
// stand as a whole file, as in the case of a root that is an include.
std::string Include(const std::string& href)
{
    return "<xi:include href=\"" + href + "\"/>\n";
}

} // namespace

// The root element of the included file is dropped and its children move up in order: ROOT holding
// the directive and C, with LIB holding X and Y, gives ROOT(X Y C). If the directive is itself the
// root of the including file, the included root takes its place whole, with its attributes.
TEST_F(FXmlParserTest, IncludedElementsTakeTheDirectivesPlace)
{
    const struct
    {
        const char* label;
        std::string a;
        std::string b;
        const char* tree;
    } cases[] = {
        {"children of the included root", "<ROOT>\n\t" + Include("B.xml") + "\t<C/>\n</ROOT>\n",
         "<LIB>\n\t<X/>\n\t<Y k=\"1\"/>\n</LIB>\n", "ROOT(X Y[k=1] C)"},
        {"an empty included root", "<ROOT>\n\t" + Include("B.xml") + "\t<C/>\n</ROOT>\n", "<LIB dropped=\"1\"/>\n",
         "ROOT(C)"},
        {"between siblings, deeper down", "<ROOT><S><P/>" + Include("B.xml") + "<Q/></S></ROOT>\n",
         Utf16("<LIB><X><Z/></X><Y/></LIB>\n"), "ROOT(S(P X(Z) Y Q))"},
        {"the same file twice", "<ROOT>" + Include("B.xml") + Include("B.xml") + "</ROOT>\n",
         "<LIB><X/></LIB>\n", "ROOT(X X)"},
        {"a root that is an include", Include("B.xml"), "<LIB a=\"1\"><X/></LIB>\n", "LIB[a=1](X)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FXmlParser parser;
        ParseOutcome out;
        ParseAB(parser, c.a, c.b, out);
        ASSERT_FALSE(out.threw) << out.message;
        ASSERT_NE(out.tree, nullptr) << out.log;
        EXPECT_EQ(Describe(out.tree), c.tree);
        // Moved nodes need new parent and sibling links, which the printed tree alone might not
        // reveal.
        EXPECT_TRUE(proptest::LinksConsistent(out.tree));
        EXPECT_EQ(out.tree->m_pParent, nullptr);
        // B.xml has one entry even in the case that includes it twice.
        ASSERT_EQ(parser.GetNumberOfFiles(), 2);
        EXPECT_EQ(Narrow(parser.GetFileName(0)), FileURL("A.xml"));
        EXPECT_EQ(Narrow(parser.GetFileName(1)), FileURL("B.xml"));
    }
}

// Files are listed in the order in which they are first read, going down into each include before
// moving on: A, B, D through B, then the icon that D names. The second include of D from A adds
// its elements again, hence D1 twice in the tree, but no table entries.
TEST_F(FXmlParserTest, NestedIncludesListEveryFileOnce)
{
    Put("A.xml", "<ROOT>" + Include("B.xml") + "<C/>" + Include("D.xml") + "</ROOT>\n");
    Put("B.xml", "<LIB><X/>" + Include("D.xml") + "</LIB>\n");
    // The attribute stands on a root that is dropped from the tree; the file it names is recorded
    // nevertheless.
    Put("D.xml", "<LIB File_icon=\"icon.png\"><D1/></LIB>\n");
    Put("icon.png", "x");
    const long before = FPropList::GetNumAllocedPropLists();
    {
        // The block destroys the parser and the tree before the node count is compared with the
        // one taken earlier.
        FXmlParser parser;
        ParseOutcome out;
        Parse(parser, "A.xml", out);
        ASSERT_NE(out.tree, nullptr) << out.message << out.log;
        EXPECT_EQ(Describe(out.tree), "ROOT(X D1 C D1)");
        std::vector<std::string> files;
        for (int i = 0; i < parser.GetNumberOfFiles(); ++i)
            files.push_back(Narrow(parser.GetFileName(i)));
        EXPECT_EQ(files, (std::vector<std::string>{FileURL("A.xml"), FileURL("B.xml"), FileURL("D.xml"),
                                                   FileURL("icon.png")}));
    }
    // Included roots and directives are freed; only nothing is left over.
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before);
}

// Mistakes in the directive itself, errors inside the included file and cycles throw, in contrast
// to the files that cannot be read in the next test.
TEST_F(FXmlParserTest, BrokenIncludesThrow)
{
    const struct
    {
        const char* label;
        std::string a;
        std::string b;
        // Positions belong to the file being read. In the case of an error inside B.xml the line
        // break of A.xml is not counted, and TagDepth 2 is the level below B's own root. A cycle
        // names the file that would be entered again, so A.xml is reported even where the
        // directive stands in B.xml.
        std::string message;
    } cases[] = {
        {"directive with children", "<ROOT><xi:include href=\"B.xml\"><X/></xi:include></ROOT>\n", "<LIB/>\n",
         "Failed include tag should NOT have children in File 'A.xml'"},
        {"directive without href", "<ROOT><xi:include file=\"B.xml\"/></ROOT>\n", "<LIB/>\n",
         "Failed include did NOT have required property of href in File 'A.xml'"},
        {"error inside the included file", "<ROOT>\r\n" + Include("B.xml") + "</ROOT>\n", "<LIB>\n<X k=\"1\"/>\n",
         "3rd priSkipWhiteSpace() failed in priParseTag() while parsing File 'B.xml' Line '0' TagDepth '2'"},
        {"file includes itself", "<ROOT>" + Include("A.xml") + "</ROOT>\n", "<LIB/>\n",
         "Failed include cycle: the file includes itself in File 'A.xml'"},
        {"cycle through another file", "<ROOT>" + Include("B.xml") + "</ROOT>\n",
         "<LIB><X/>" + Include("A.xml") + "</LIB>\n", "Failed include cycle: the file includes itself in File 'A.xml'"},
        {"root includes itself", Include("A.xml"), "<LIB/>\n",
         "Failed include cycle: the file includes itself in File 'A.xml'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FXmlParser parser;
        ParseOutcome out;
        ParseAB(parser, c.a, c.b, out);
        EXPECT_TRUE(out.threw);
        EXPECT_EQ(out.tree, nullptr);
        EXPECT_EQ(out.message, c.message);
    }
}

// An include that cannot be read or is refused does not throw: the whole parse gives null and the
// log tells why, with the cause first and the callers after it.
TEST_F(FXmlParserTest, UnreadableIncludesGiveNull)
{
    // The last component of the test folder. "../" plus this name leads back to the same folder,
    // so the climbing names would reach an existing B.xml and are refused for their form, not
    // because a file is missing.
    const std::string base = m_root.Path().substr(m_root.Path().rfind('/') + 1);
    const struct
    {
        const char* label;
        std::string href;
        std::string b;
        std::string log;
    } cases[] = {
        {"missing file", "gone.xml", "<LIB/>\n", "priOpenScriptFile(gone.xml) failed to find the file"},
        {"empty file", "B.xml", "", "ParseFile(B.xml) file size is zero bytes!"},
        {"file of comments", "B.xml", "<!-- nothing -->\n", "ParseFile(B.xml) m_pPropList == NULL!"},
        {"name climbing out of the folder", "../" + base + "/B.xml", "<LIB><X/></LIB>\n", "refused"},
        {"escaped name climbing out", "%002E%002E%002F" + base + "%002FB.xml", "<LIB><X/></LIB>\n", "refused"},
        {"current folder", ".", "<LIB/>\n", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FXmlParser parser;
        ParseOutcome out;
        ParseAB(parser, "<ROOT><S>" + Include(c.href) + "</S></ROOT>\n", c.b, out);
        EXPECT_FALSE(out.threw) << out.message;
        EXPECT_EQ(out.tree, nullptr);
        EXPECT_NE(out.log.find(c.log), std::string::npos) << out.log;
        // The failure passes up one level at a time. The first line comes from the directive, the
        // next two from its parents S and ROOT, the last from ParseFile on A.xml.
        const std::string tail = " [FXmlParser::priPerformAllIncludes() call to pXmlParser->ParseFile(" + c.href +
                                 ") failed!]\n"
                                 " [FXmlParser::priPerformAllIncludes() call to priPerformAllIncludes() failed!]\n"
                                 " [FXmlParser::priPerformAllIncludes() call to priPerformAllIncludes() failed!]\n"
                                 " [FXmlParser::ParseFile(A.xml) call to priPerformAllIncludes() failed!]\n";
        // Without this check a shorter log would make the unsigned subtraction below wrap around.
        ASSERT_GE(out.log.size(), tail.size());
        EXPECT_EQ(out.log.substr(out.log.size() - tail.size()), tail);
    }
}

TEST_F(FXmlParserTest, IncludeChainsAreBounded)
{
    // F0 includes F1, which includes F2 ... the last file holds an element.
    const auto makeChain = [this](int files) {
        // Writes the files up to the last but one, each with its own root around an include of its
        // successor. With files at 1 the loop does nothing and only the closing file is made.
        for (int i = 0; i + 1 < files; ++i)
            Put("F" + std::to_string(i) + ".xml",
                "<L" + std::to_string(i) + ">" + Include("F" + std::to_string(i + 1) + ".xml") + "</L" +
                    std::to_string(i) + ">\n");
        Put("F" + std::to_string(files - 1) + ".xml", "<LAST><END/></LAST>\n");
    };
    {
        SCOPED_TRACE("at the limit");
        makeChain(FXmlParser::kMaxIncludeDepth);
        FXmlParser parser;
        ParseOutcome out;
        Parse(parser, "F0.xml", out);
        ASSERT_NE(out.tree, nullptr) << out.message << out.log;
        // Only the root of F0 survives; the roots of the later files are dropped one after the
        // other, which leaves END directly below L0.
        EXPECT_EQ(Describe(out.tree), "L0(END)");
        EXPECT_EQ(parser.GetNumberOfFiles(), FXmlParser::kMaxIncludeDepth);
    }
    {
        SCOPED_TRACE("one file more");
        // The files of the first block are overwritten. F15, the sixteenth file, now includes F16,
        // and the error names F15 as the file with the directive that goes too far.
        makeChain(FXmlParser::kMaxIncludeDepth + 1);
        FXmlParser parser;
        ParseOutcome out;
        Parse(parser, "F0.xml", out);
        EXPECT_TRUE(out.threw);
        // The 16 is the value of kMaxIncludeDepth written out; if the constant changes, this text
        // must change too.
        EXPECT_EQ(out.message, "Failed because includes nest deeper than '16' files in File 'F15.xml'");
    }
}

TEST_F(FXmlParserTest, ElementDepthCountsAcrossIncludes)
{
    // The directive stands at level limit - 1; the included root's children
    // take that level.
    const int limit = FXmlParser::kMaxElementDepth;
    std::string a;
    // With a limit of 256 this opens 254 elements, so the directive stands at level 255.
    for (int i = 0; i < limit - 2; ++i)
        a += "<N>";
    a += Include("B.xml");
    for (int i = 0; i < limit - 2; ++i)
        a += "</N>";
    Put("A.xml", a + "\n");
    {
        SCOPED_TRACE("reaching the limit");
        // LIB is dropped, so X takes level 255 and Y level 256, just at the limit.
        Put("B.xml", "<LIB><X><Y/></X></LIB>\n");
        FXmlParser parser;
        ParseOutcome out;
        Parse(parser, "A.xml", out);
        ASSERT_NE(out.tree, nullptr) << out.message;
        // 254 elements N plus X and Y. Neither LIB nor the directive is counted.
        EXPECT_EQ(proptest::CountNodes(out.tree), limit - 2 + 2);
    }
    {
        SCOPED_TRACE("one level beyond");
        // Z would come to level 257. The limit is applied to the level in the joined tree, while
        // the TagDepth of the message counts within B.xml: LIB 1, X 2, Y 3, Z 4.
        Put("B.xml", "<LIB><X><Y><Z/></Y></X></LIB>\n");
        FXmlParser parser;
        ParseOutcome out;
        Parse(parser, "A.xml", out);
        EXPECT_TRUE(out.threw);
        EXPECT_EQ(out.message, "Failed because elements nest deeper than '256' levels in priParseTag() while parsing "
                               "File 'B.xml' Line '0' TagDepth '4'");
    }
}
