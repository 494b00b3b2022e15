// Support for the XML reader and writer tests: a fixture with a fresh
// temporary folder reached through the "disk" storage class, byte builders for
// 8-bit and UTF-16 files, and a parse that reports the tree, the exception
// message and the error log.
#pragma once

#include "TestFolders.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FPropListTestSupport.h"
#include "FXmlParser.h"
#include "SCDiskPosix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace xmltest {

inline std::string Narrow(const FUnicodeStr& text)
{
    return text.GetASCIIString();
}

// ASCII text as UTF-16 bytes, little- or big-endian, with the matching byte
// order mark unless `mark` is false.
inline std::string Utf16(const std::string& text, bool bigEndian = false, bool mark = true)
{
    std::string bytes;
    if (mark)
        bytes += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
        if (bigEndian) {
            bytes += '\0';
            bytes += c;
        } else {
            bytes += c;
            bytes += '\0';
        }
    }
    return bytes;
}

// What one parse gave: the tree (owned), the message of an FExceptionXMLParser
// and whether one was thrown, and the parser's error log afterwards.
struct ParseOutcome
{
    ParseOutcome() = default;
    ParseOutcome(const ParseOutcome&) = delete;
    ParseOutcome& operator=(const ParseOutcome&) = delete;
    ~ParseOutcome() { FPropList::DeleteFPropList(tree); }

    FPropList* tree = nullptr;
    bool threw = false;
    std::string message;
    std::string log;
};

// True when both trees have the same names, keys and values (compared unit
// by unit) in the same order and shape; element texts are not compared.
inline testing::AssertionResult SameTree(const FPropList* a, const FPropList* b)
{
    const FPropList* x = a;
    const FPropList* y = b;
    while (x && y) {
        if (x->m_Name != y->m_Name)
            return testing::AssertionFailure() << "names differ: " << Narrow(x->m_Name) << " / " << Narrow(y->m_Name);
        const FPropPair* p = x->m_pPropPairs;
        const FPropPair* q = y->m_pPropPairs;
        for (; p && q; p = p->m_pNextPair, q = q->m_pNextPair) {
            if (p->m_Key != q->m_Key || p->m_Value != q->m_Value)
                return testing::AssertionFailure() << "pairs differ in " << Narrow(x->m_Name) << ": "
                                                   << Narrow(p->m_Key) << "=" << Narrow(p->m_Value) << " / "
                                                   << Narrow(q->m_Key) << "=" << Narrow(q->m_Value);
        }
        if (p || q)
            return testing::AssertionFailure() << "pair counts differ in " << Narrow(x->m_Name);
        if ((x->m_pFirstChild == nullptr) != (y->m_pFirstChild == nullptr) ||
            ((x == a || x->m_pNextSibling == nullptr) != (y == b || y->m_pNextSibling == nullptr)))
            return testing::AssertionFailure() << "shapes differ at " << Narrow(x->m_Name);
        x = proptest::NextPreOrder(x, a);
        y = proptest::NextPreOrder(y, b);
    }
    if (x || y)
        return testing::AssertionFailure() << "node counts differ";
    return testing::AssertionSuccess();
}

} // namespace xmltest

class FXmlParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FUnicodeStr path;
        if (GetSCFromURL(FUnicodeStr("disk").GetUnicodeString(), path) == nullptr)
            RegisterStorageClassDisk();
        m_url = FolderURL(m_root.Path());
        FUnicodeStr ignored;
        m_pFolder = FFileSpace::CreateFolderHandle(m_url.GetUnicodeString(), ignored, false);
        ASSERT_NE(m_pFolder, nullptr);
    }

    void TearDown() override
    {
        if (m_pFolder)
            m_pFolder->Close();
    }

    static FUnicodeStr FolderURL(const std::string& native)
    {
        FUnicodeStr url;
        EXPECT_TRUE(FFileSpace::ConvertNativeToURL(FUnicodeStr(native.c_str()).GetUnicodeString(), url));
        url += "/";
        return url;
    }

    // The URL of a file of the temporary folder.
    std::string FileURL(const std::string& name) const { return Narrow(m_url) + name; }

    void Put(const std::string& name, const std::string& bytes) const
    {
        ASSERT_TRUE(lvtest::WriteFile(m_root / name, bytes)) << name;
    }
    std::string Get(const std::string& name) const { return lvtest::ReadFile(m_root / name); }

    // Parses `name` of the temporary folder with `parser`; an
    // FExceptionXMLParser is caught and reported.
    void Parse(FXmlParser& parser, const std::string& name, xmltest::ParseOutcome& out) const
    {
        FUnicodeStr fileName(name.c_str());
        try {
            out.tree = parser.ParseFile(m_pFolder, fileName);
        } catch (const FExceptionXMLParser& e) {
            out.threw = true;
            out.message = e.Why();
            EXPECT_STREQ(e.What(), "XML Parser Error");
        }
        out.log = Narrow(parser.GetErrorLog());
    }

    // Parses `name` with a new parser and checks that it reads as `expected`
    // (names, keys, values and shape).
    void ExpectReadsAs(const std::string& name, const FPropList* expected) const
    {
        FXmlParser reader;
        xmltest::ParseOutcome out;
        Parse(reader, name, out);
        ASSERT_NE(out.tree, nullptr) << out.message << out.log;
        EXPECT_TRUE(xmltest::SameTree(expected, out.tree));
    }

    // Writes `bytes` as "test.xml" and parses it with a new parser.
    void ParseBytes(const std::string& bytes, xmltest::ParseOutcome& out) const
    {
        Put("test.xml", bytes);
        FXmlParser parser;
        Parse(parser, "test.xml", out);
    }

    // Writes the files A.xml and B.xml and parses A.xml with `parser`.
    void ParseAB(FXmlParser& parser, const std::string& a, const std::string& b, xmltest::ParseOutcome& out) const
    {
        Put("A.xml", a);
        Put("B.xml", b);
        Parse(parser, "A.xml", out);
    }

    bool Write(FXmlParser& parser, FPropList* tree, const std::string& name) const
    {
        FUnicodeStr fileName(name.c_str());
        return parser.WriteXMLFile(tree, m_pFolder, fileName);
    }

    // The names in the temporary folder, sorted, for spotting stray files.
    std::vector<std::string> Listing() const
    {
        FArray<FUnicodeStr> names;
        m_pFolder->FindFiles(names);
        std::vector<std::string> out;
        for (const FUnicodeStr& name : names.m_Vector)
            out.push_back(Narrow(name));
        std::sort(out.begin(), out.end());
        return out;
    }

    static FUnicodeStr StripFileName(FXmlParser& parser, const char* path)
    {
        return parser.priStripFileName(FUnicodeStr(path));
    }

    static std::string Narrow(const FUnicodeStr& text) { return xmltest::Narrow(text); }

    lvtest::TempFolder m_root;
    FUnicodeStr m_url;
    FIFolder* m_pFolder = nullptr;
};
