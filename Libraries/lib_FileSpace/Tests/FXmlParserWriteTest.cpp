// Writing XML files: the exact bytes of the line format, round trips, trees
// that cannot be written faithfully, and replacing the target only with a
// complete file (on disk and on a storage class without native paths).
#include "FPlatformFileOps.h"
#include "FReplacementFile.h"
#include "FXmlParserTestSupport.h"

#include "FNullFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

using proptest::Describe;
using proptest::Node;
using proptest::TreeGuard;
using xmltest::ParseOutcome;
using xmltest::SameTree;
using xmltest::Utf16;

namespace {

// A file held in a MemFolder's map; writes fail once a byte budget is spent.
class MemXmlFile : public FIFile
{
public:
    // The file keeps a reference to the string in the folder's map, not a copy, so written bytes
    // show up in MemFolder::m_files at once. The entry must not be erased while a handle to it is
    // open; adding other entries is harmless, because std::map does not move its elements.
    MemXmlFile(std::string& data, std::string url, long budget) : m_data(data), m_url(std::move(url)), m_budget(budget) {}

    // Closing frees the object, so a handle has to come from new and must not be touched after
    // Close.
    void Close() override { delete this; }
    void Seek(uint64_t position) override { m_pos = position; }
    uint64_t Tell() const override { return m_pos; }
    bool ReadLine(FUnicodeStr&) override { return false; }
    void Read(volatile void* buffer, uint64_t size) override
    {
        // A short read throws, but the bytes that were there have already been copied and the
        // position has moved past them.
        if (ReadUpTo(buffer, size) < size)
            throw FExceptionEOF("MemXmlFile::Read");
    }
    uint64_t ReadUpTo(volatile void* buffer, uint64_t size) override
    {
        // The comparison comes first because the subtraction is unsigned and would wrap for a
        // position past the end. With 10 bytes held and the position at 8, a request for 4 gives
        // 2; at 10 or beyond it gives 0.
        const uint64_t n = m_pos < m_data.size() ? std::min<uint64_t>(size, m_data.size() - m_pos) : 0;
        std::memcpy(const_cast<void*>(buffer), m_data.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    void Write(const void* buffer, uint64_t size) override
    {
        // The whole request is charged before anything is stored, so a refused write leaves the
        // data unchanged. The budget then stays negative and later writes on this handle fail too.
        // With a budget of 2, a 2-byte write passes and the next byte throws.
        m_budget -= static_cast<long>(size);
        if (m_budget < 0)
            throw FExceptionFileWrite("MemXmlFile::Write: no space");
        // std::string::replace overwrites what lies under the position and grows the string for
        // the rest: 4 bytes written at position 1 of "old" leave 5 bytes. A position beyond the
        // end makes it throw std::out_of_range.
        m_data.replace(m_pos, size, static_cast<const char*>(buffer), size);
        m_pos += size;
    }
    void Flush() override {}
    // Growing pads with zero bytes. The position is left where it was, even when the file shrinks
    // below it.
    void SetFileSize(uint64_t size) override { m_data.resize(size); }
    uint64_t GetFileSize() override { return m_data.size(); }
    FUnicodeStr GetURL() override { return FUnicodeStr(m_url.c_str()); }
    void GetFileAttribs(FileAttribs*) override {}
    void SetFileAttribs(FileAttribs*) override {}

private:
    std::string& m_data;
    std::string m_url;
    uint64_t m_pos = 0;
    long m_budget;
};

// A folder of a storage class without native paths: its Rename refuses to
// replace, like the disk class's; it records the order of operations.
class MemFolder : public FNullFolder
{
public:
    // Nothing is freed here, since the tests keep the folder on the stack and look at its maps
    // after the save.
    void Close() override {}
    FIFile* CreateFileHandle(const unsigned short* name, FIFile::OpenMode mode) override
    {
        const std::string key = FUnicodeStr(name).GetASCIIString();
        // Called for its side effect: a temporary name gets its number when it is first opened, so
        // the file the writer creates first is "tmp1" even before a rename or delete mentions it.
        Mask(key);
        auto it = m_files.find(key);
        if (it == m_files.end()) {
            // Opening a missing file for reading gives null, while opening it for writing creates
            // an empty entry.
            if ((mode & FIFile::kOpenWrite) == 0)
                return nullptr;
            it = m_files.emplace(key, std::string()).first;
        } else if (mode & FIFile::kOpenWrite) {
            // Opening for writing empties an existing file, so a writer that opened the target
            // directly would lose the old contents at once. The tests that expect "old" afterwards
            // depend on this.
            it->second.clear();
        }
        // Each handle starts with the folder's full budget, so the limit applies to one open file
        // and not to the folder as a whole.
        return new MemXmlFile(it->second, "mem://box/" + key, m_budget);
    }
    void FindFiles(FArray<FUnicodeStr>& names) override
    {
        for (const auto& [name, data] : m_files)
            names.m_Vector.push_back(FUnicodeStr(name.c_str()));
    }
    void Rename(const unsigned short* oldName, const unsigned short* newName) override
    {
        const std::string from = FUnicodeStr(oldName).GetASCIIString();
        const std::string to = FUnicodeStr(newName).GetASCIIString();
        // Logged before the checks, so a refused rename appears in the log as well.
        m_log.push_back("rename " + Mask(from) + " " + Mask(to));
        if (!m_files.count(from))
            throw FExceptionFileNotFound(from.c_str());
        // The source is compared by its masked name, because a test cannot know the real temporary
        // name in advance but can ask for "tmp1" to be refused. An existing target is refused
        // whatever the source is.
        if (m_files.count(to) || Mask(from) == m_refuseRenameFrom)
            throw FExceptionFileIO("MemFolder::Rename");
        m_files[to] = m_files[from];
        m_files.erase(from);
    }
    bool DeleteFile(const unsigned short* name) override
    {
        const std::string key = FUnicodeStr(name).GetASCIIString();
        m_log.push_back("delete " + Mask(key));
        // A missing file raises an exception instead of returning false, so deleting the same
        // temporary file twice would not go unnoticed.
        if (!m_files.erase(key))
            throw FExceptionFileNotFound(key.c_str());
        return true;
    }
    FUnicodeStr GetURL() const override { return FUnicodeStr("mem://box/"); }
    FUnicodeStr GetParentURL() const override { return FUnicodeStr("mem://"); }
    bool GetFolderAttribs(FolderAttribs*) override { return false; }
    int GetDriveType() const override { return kDriveUnknown; }
    bool Exists(const unsigned short*, bool*) override { return false; }

    // Names of the writer's own making show as "tmp1", "tmp2" ... in the
    // order first seen.
    std::string Mask(const std::string& name)
    {
        // The target name is fixed here, so a test that wants masked temporary names has to save
        // as "settings.xml". Other names pass through unchanged.
        if (!FReplacementFile::IsTemporaryNameOf(name, "settings.xml"))
            return name;
        auto it = std::find(m_seen.begin(), m_seen.end(), name);
        // insert returns an iterator to the new element; the old one may be invalid once the
        // vector has grown.
        if (it == m_seen.end())
            it = m_seen.insert(m_seen.end(), name);
        // The offset counts from 0, so the first name seen becomes "tmp1" and the second "tmp2".
        return "tmp" + std::to_string(it - m_seen.begin() + 1);
    }

    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_log;
    // Names are not removed when their file is deleted or renamed, so a number stays with its name
    // for the life of the folder.
    std::vector<std::string> m_seen;
    // Masked name of the file whose rename shall fail, such as "tmp1".
    std::string m_refuseRenameFrom;
    // Bytes granted to each newly opened handle. The default of 1073741824 is far above what these
    // tests write.
    long m_budget = 1L << 30;
};

// CUSTOM(SETTINGS(SETTING[Name=Soft](DATA[Exposure=0.50,Contrast=-0.20])))
FPropList* CustomSettings()
{
    // Node hangs the new element under the given parent and returns it, which lets the calls nest.
    // The caller owns the returned root and with it the whole tree.
    FPropList* root = Node(nullptr, "CUSTOM");
    FPropList* setting = Node(Node(root, "SETTINGS"), "SETTING", {{"Name", "Soft"}});
    Node(setting, "DATA", {{"Exposure", "0.50"}, {"Contrast", "-0.20"}});
    return root;
}

// Builds a string from raw units, including zero units and lone special values that a C string
// could not carry.
FUnicodeStr Utf16Units(std::initializer_list<unsigned short> units)
{
    const std::vector<unsigned short> v(units);
    // The second pointer addresses the last unit itself, not the place after it, hence the minus
    // one. The list therefore needs at least one unit; for {0} both pointers are the same.
    return FUnicodeStr(v.data(), v.data() + v.size() - 1);
}

// Each pair is written with a blank before and after it, which explains the two blanks between
// Exposure and Contrast and the one before ">" or "/>". Elements are indented by one tab per
// level, and one without children closes itself.
const char kCustomSettingsText[] =
    "<CUSTOM>\n"
    "\t<SETTINGS>\n"
    "\t\t<SETTING Name=\"Soft\" >\n"
    "\t\t\t<DATA Exposure=\"0.50\"  Contrast=\"-0.20\" />\n"
    "\t\t</SETTING>\n"
    "\t</SETTINGS>\n"
    "</CUSTOM>\n";

} // namespace

TEST_F(FXmlParserTest, WrittenFilesHaveTheLineFormatByteForByte)
{
    // A null tree counts as a successful save and leaves a file holding just the two bytes of the
    // byte order mark.
    const struct
    {
        const char* label;
        std::function<FPropList*()> build;
        std::string bytes;
    } cases[] = {
        {"automatic-launch preferences", [] { return Node(nullptr, "AUTO_LAUNCH_PREFS", {{"State", "True"}}); },
         Utf16("<AUTO_LAUNCH_PREFS State=\"True\" />\n")},
        {"custom settings", CustomSettings, Utf16(kCustomSettingsText)},
        {"null tree", [] { return static_cast<FPropList*>(nullptr); }, "\xFF\xFE"},
    };
    // The cases share one file name, so from the second case on the save also replaces an existing
    // file, and the listing shows that no temporary file stays behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TreeGuard tree(c.build());
        FXmlParser writer;
        ASSERT_TRUE(Write(writer, tree.root, "out.xml"));
        EXPECT_EQ(Get("out.xml"), c.bytes);
        EXPECT_EQ(Listing(), std::vector<std::string>{"out.xml"});
    }
    // The sizes are checked as plain numbers so that a mistake in the Utf16 helper cannot hide in
    // both sides of the comparison. The first text has 35 characters: 2 bytes of mark plus 35 * 2
    // gives 72. The second has 128, giving 258.
    EXPECT_EQ(Utf16("<AUTO_LAUNCH_PREFS State=\"True\" />\n").size(), 72u);
    EXPECT_EQ(Utf16(kCustomSettingsText).size(), 258u);
}

TEST_F(FXmlParserTest, WrittenTreesReadBackTheSame)
{
    const struct
    {
        const char* label;
        std::function<FPropList*()> build;
    } cases[] = {
        {"automatic-launch preferences", [] { return Node(nullptr, "AUTO_LAUNCH_PREFS", {{"State", "True"}}); }},
        {"custom settings", CustomSettings},
        {"markup characters, blanks and line breaks in values",
         [] {
             // The values hold text that looks like markup and an entity, which must come back
             // literally. The CR LF pair, the tab and the leading blank must survive as well, and
             // both an empty value and an empty key are accepted.
             return Node(nullptr, "A", {{"v", "<b>&amp;</b>"}, {"w", " two\r\nlines\t"}, {"e", ""}, {"", "no key"}});
         }},
        {"repeated keys and all name characters",
         [] { return Node(nullptr, "xi:Az09-_.", {{"k", "1"}, {"k", "2"}, {"a:b.c-d_e", "x"}}); }},
        {"UTF-16 values",
         [] {
             FPropList* root = new FPropList(nullptr, "A");
             // 0xD83D 0xDE00 is a surrogate pair for one character. 0xFEFF and 0xFFFE look like
             // byte order marks, yet inside a value they have to come back as ordinary units.
             root->AddPropPair(FUnicodeStr("v"), Utf16Units({0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0xFEFF, 0xFFFE}));
             return root;
         }},
        {"wide and deep",
         [] {
             FPropList* root = Node(nullptr, "ROOT");
             for (int i = 0; i < 50; ++i)
                 Node(root, "ITEM", {{"i", std::to_string(i).c_str()}});
             FPropList* node = root;
             // ROOT is itself one level, so kMaxElementDepth - 1 nested children reach exactly the
             // permitted depth. The refusal test below goes one level further.
             for (int i = 0; i < FXmlParser::kMaxElementDepth - 1; ++i)
                 node = Node(node, "D");
             return root;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TreeGuard tree(c.build());
        FXmlParser writer;
        ASSERT_TRUE(Write(writer, tree.root, "out.xml")) << Narrow(writer.GetErrorLog());
        ExpectReadsAs("out.xml", tree.root);
    }
}

// Texts are dropped silently: the save still succeeds, and the tree read back has empty texts.
// SameTree does not compare texts, so they are checked here directly.
TEST_F(FXmlParserTest, ElementTextsAreNotWritten)
{
    TreeGuard tree(Node(nullptr, "A"));
    tree.root->m_Text = "hello";
    Node(tree.root, "B")->m_Text = "world";
    FXmlParser writer;
    ASSERT_TRUE(Write(writer, tree.root, "out.xml"));
    EXPECT_EQ(Get("out.xml"), Utf16("<A>\n\t<B/>\n</A>\n"));
    FXmlParser reader;
    ParseOutcome out;
    Parse(reader, "out.xml", out);
    ASSERT_NE(out.tree, nullptr);
    EXPECT_TRUE(out.tree->m_Text.IsEmpty());
    EXPECT_TRUE(out.tree->m_pFirstChild->m_Text.IsEmpty());
}

TEST_F(FXmlParserTest, TreesThatWouldNotReadBackAreRefused)
{
    // Each build returns the node to hand to the writer, which need not be the top of its tree.
    // The blank in a child's name, for example, returns the parent so that the fault sits below
    // the root.
    const struct
    {
        const char* label;
        std::function<FPropList*()> build;
    } cases[] = {
        {"double quote in a value", [] { return Node(nullptr, "A", {{"v", "say \"hi\""}}); }},
        // No well-formed file holds a zero unit.
        {"zero unit in a value",
         [] {
             FPropList* root = new FPropList(nullptr, "A");
             root->AddPropPair(FUnicodeStr("v"), Utf16Units({'a', 0, 'b'}));
             return root;
         }},
        {"zero unit alone in a child's value",
         [] {
             FPropList* root = Node(nullptr, "A", {{"k", "1"}});
             Node(root, "B")->AddPropPair(FUnicodeStr("w"), Utf16Units({0}));
             return root;
         }},
        {"blank in a key", [] { return Node(nullptr, "A", {{"my key", "v"}}); }},
        {"equals sign in a key", [] { return Node(nullptr, "A", {{"k=", "v"}}); }},
        {"empty name", [] { return Node(nullptr, ""); }},
        {"blank in a child's name", [] { return Node(Node(nullptr, "A"), "B C")->m_pParent; }},
        {"markup in a name", [] { return Node(nullptr, "A/>"); }},
        {"non-ASCII name", [] { return new FPropList(nullptr, Utf16Units({'A', 0x00E9})); }},
        {"root with a following sibling",
         [] {
             // Written from A, the file would have B as a second top-level element, and an XML
             // document has just one.
             FPropList* parent = Node(nullptr, "P");
             Node(parent, "A");
             Node(parent, "B");
             return parent->m_pFirstChild;
         }},
        {"deeper than a file may nest",
         [] {
             FPropList* root = Node(nullptr, "ROOT");
             FPropList* node = root;
             // Together with ROOT this makes kMaxElementDepth + 1 levels, one more than the
             // deepest tree that the round-trip test saves.
             for (int i = 0; i < FXmlParser::kMaxElementDepth; ++i)
                 node = Node(node, "D");
             return root;
         }},
    };
    Put("settings.xml", "old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FPropList* built = c.build();
        // The writer may have been given an inner node, so the guard takes the topmost parent;
        // otherwise P and the sibling B would leak in the sibling case.
        FPropList* top = built;
        while (top->m_pParent)
            top = top->m_pParent;
        TreeGuard tree(top);
        FXmlParser writer;
        EXPECT_FALSE(Write(writer, built, "settings.xml"));
        // The refusal must come before the target is touched: the old bytes remain, no temporary
        // file is left, and the reason is in the error log.
        EXPECT_EQ(Get("settings.xml"), "old");
        EXPECT_EQ(Listing(), std::vector<std::string>{"settings.xml"});
        EXPECT_NE(Narrow(writer.GetErrorLog()).find("would not read back"), std::string::npos);
    }
}

TEST_F(FXmlParserTest, SavingReplacesTheTargetWhole)
{
    Put("settings.xml", "old contents");
    // A replacement by rename brings in a new file with permissions of its own, so the unusual
    // mode 0640 shows whether the old file's mode was carried over.
    ASSERT_EQ(chmod((m_root / "settings.xml").c_str(), 0640), 0);
    TreeGuard tree(CustomSettings());
    FXmlParser writer;
    ASSERT_TRUE(Write(writer, tree.root, "settings.xml"));
    EXPECT_EQ(Get("settings.xml"), Utf16(kCustomSettingsText));
    EXPECT_EQ(Listing(), std::vector<std::string>{"settings.xml"});
    struct stat st{};
    ASSERT_EQ(stat((m_root / "settings.xml").c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FXmlParserTest, SavingLeavesLockedFilesAndFoldersAlone)
{
    TreeGuard tree(CustomSettings());
    Put("locked.xml", "old");
    // POSIX rename asks for write permission on the folder, not on the file it replaces, so a
    // read-only target is spared only if the writer looks at it before replacing.
    ASSERT_EQ(chmod((m_root / "locked.xml").c_str(), 0444), 0);
    ASSERT_EQ(mkdir((m_root / "folder.xml").c_str(), 0700), 0);
    for (const char* name : {"locked.xml", "folder.xml"}) {
        SCOPED_TRACE(name);
        FXmlParser writer;
        EXPECT_FALSE(Write(writer, tree.root, name));
    }
    EXPECT_EQ(Get("locked.xml"), "old");
    // The listing names files and not folders, so folder.xml is absent; a leftover temporary file
    // would show up here.
    EXPECT_EQ(Listing(), std::vector<std::string>{"locked.xml"});
}

// The local file goes through the one safe replacement: a failure at its
// write, sync or rename reports the save as failed and leaves the old file
// and nothing beside it.
TEST_F(FXmlParserTest, AFailedWriteSyncOrRenameKeepsTheOldFileAndLeavesNoTemporary)
{
    using Op = FPlatformFileOps::Operation;
    Put("settings.xml", "old contents");
    TreeGuard tree(CustomSettings());
    for (const Op step : {Op::kWrite, Op::kSync, Op::kReplace}) {
        SCOPED_TRACE(static_cast<int>(step));
        // The hook returns an error number for the chosen step and 0 for the others, so the save
        // runs normally up to that step. The object lives for one round, and the next round
        // installs its own.
        FPlatformFileOps::ScopedFaultForTesting fault(
            [step](Op op, const std::string&) { return op == step ? ENOSPC : 0; });
        FXmlParser writer;
        EXPECT_FALSE(Write(writer, tree.root, "settings.xml"));
        EXPECT_EQ(Get("settings.xml"), "old contents");
        EXPECT_EQ(Listing(), std::vector<std::string>{"settings.xml"});
        EXPECT_NE(Narrow(writer.GetErrorLog()).find("could not be written"), std::string::npos);
    }
}

TEST_F(FXmlParserTest, SavingIntoAVanishedFolderFails)
{
    ASSERT_EQ(mkdir((m_root / "gone").c_str(), 0700), 0);
    FUnicodeStr ignored;
    // The handle has to be taken while the folder still exists; the folder is then removed beneath
    // it. The save reports false and logs the failure, unlike a save by URL into a missing folder,
    // which throws.
    FIFolder* gone = FFileSpace::CreateFolderHandle(FolderURL(m_root / "gone").GetUnicodeString(), ignored, false);
    ASSERT_NE(gone, nullptr);
    ASSERT_EQ(rmdir((m_root / "gone").c_str()), 0);
    TreeGuard tree(CustomSettings());
    FXmlParser writer;
    FUnicodeStr name("settings.xml");
    EXPECT_FALSE(writer.WriteXMLFile(tree.root, gone, name));
    gone->Close();
    EXPECT_NE(Narrow(writer.GetErrorLog()).find("could not be written"), std::string::npos);
}

TEST_F(FXmlParserTest, WriteXMLFileByURL)
{
    TreeGuard tree(Node(nullptr, "AUTO_LAUNCH_PREFS", {{"State", "True"}}));
    FXmlParser writer;
    FUnicodeStr url(FileURL("AutoLaunchPreferences.xml").c_str());
    // A new file, then the same file again.
    for (int round = 0; round < 2; ++round) {
        // The same writer and URL are used twice, so the first round creates the file and the
        // second replaces it.
        ASSERT_TRUE(writer.WriteXMLFile(tree.root, url)) << round;
        EXPECT_EQ(Get("AutoLaunchPreferences.xml"), Utf16("<AUTO_LAUNCH_PREFS State=\"True\" />\n"));
    }
    EXPECT_EQ(Listing(), std::vector<std::string>{"AutoLaunchPreferences.xml"});
    FUnicodeStr folderURL = m_url;
    // The URL ends in "/" and so names no file. This gives false, whereas a folder that cannot be
    // opened raises FExceptionXMLParser.
    EXPECT_FALSE(writer.WriteXMLFile(tree.root, folderURL)); // a folder is no file

    const std::string missing = "disk://Computer/no/such/folder/prefs.xml";
    FUnicodeStr bad(missing.c_str());
    try {
        writer.WriteXMLFile(tree.root, bad);
        // Reached only if the call returned normally, which would otherwise let the test pass
        // without checking the message.
        ADD_FAILURE() << "no exception";
    } catch (const FExceptionXMLParser& e) {
        EXPECT_EQ(std::string(e.Why()), "Failed to open Folder for file '" + missing + "'");
    }
}

// Rename here refuses an existing target, so the writer needs three steps after writing tmp1: move
// the old file aside as tmp2, move tmp1 into place, then delete tmp2. The old contents exist under
// some name until the new file is in place.
TEST_F(FXmlParserTest, StorageWithoutNativePathsReplacesByDeleteAndRename)
{
    TreeGuard tree(CustomSettings());
    MemFolder folder;
    folder.m_files["settings.xml"] = "old";
    FXmlParser writer;
    FUnicodeStr name("settings.xml");
    ASSERT_TRUE(writer.WriteXMLFile(tree.root, &folder, name));
    // The count is checked before the lookup below, because operator[] on a std::map adds an empty
    // entry for a missing name.
    EXPECT_EQ(folder.m_files.size(), 1u);
    EXPECT_EQ(folder.m_files["settings.xml"], Utf16(kCustomSettingsText));
    EXPECT_EQ(folder.m_log, (std::vector<std::string>{"rename settings.xml tmp2", "rename tmp1 settings.xml",
                                                      "delete tmp2"}));

    // The file reads back through the same folder.
    FXmlParser reader;
    TreeGuard back(reader.ParseFile(&folder, name));
    ASSERT_NE(back.root, nullptr);
    EXPECT_TRUE(SameTree(tree.root, back.root));
    EXPECT_EQ(Narrow(reader.GetFileName(0)), "mem://box/settings.xml");
}

TEST_F(FXmlParserTest, WriteErrorsSurfaceAndLeaveTheTargetAlone)
{
    TreeGuard tree(CustomSettings());
    // The complete file needs 258 bytes, so each of these budgets runs out before the end, from
    // the very first write to well inside the elements.
    for (long budget : {0L, 2L, 40L, 200L}) {
        SCOPED_TRACE(budget);
        MemFolder folder;
        folder.m_files["settings.xml"] = "old";
        folder.m_budget = budget;
        FXmlParser writer;
        FUnicodeStr name("settings.xml");
        // The storage class's own exception reaches the caller here, while a failed write to a
        // local file is reported as false with a log entry.
        EXPECT_THROW(writer.WriteXMLFile(tree.root, &folder, name), FExceptionFileWrite);
        EXPECT_EQ(folder.m_files.size(), 1u);
        EXPECT_EQ(folder.m_files["settings.xml"], "old");
        // The single delete shows that the unfinished file was removed and that the target was
        // never renamed.
        EXPECT_EQ(folder.m_log, std::vector<std::string>{"delete tmp1"});
    }
}

TEST_F(FXmlParserTest, FailedRenameOnStorageWithoutNativePathsKeepsTheOldFile)
{
    TreeGuard tree(CustomSettings());
    for (bool hadOld : {true, false}) {
        SCOPED_TRACE(hadOld);
        MemFolder folder;
        if (hadOld)
            folder.m_files["settings.xml"] = "old";
        // Moving tmp1 into place fails after the old file has already become tmp2. Moving tmp2
        // back is not refused, so the writer can restore the old file.
        folder.m_refuseRenameFrom = "tmp1"; // the new file
        FXmlParser writer;
        FUnicodeStr name("settings.xml");
        EXPECT_FALSE(writer.WriteXMLFile(tree.root, &folder, name));
        // Without an old file the folder must end up empty, which means the new temporary file is
        // removed after the failed rename too.
        EXPECT_EQ(folder.m_files.size(), hadOld ? 1u : 0u);
        if (hadOld) {
            EXPECT_EQ(folder.m_files["settings.xml"], "old");
        }
        EXPECT_NE(Narrow(writer.GetErrorLog()).find("could not replace"), std::string::npos);
    }
}

TEST_F(FXmlParserTest, WrittenFilesAreWellFormedForAnOutsideReader)
{
    // The test needs an external program and is skipped, not failed, on machines without it.
    if (access("/usr/bin/xmllint", X_OK) != 0)
        GTEST_SKIP() << "xmllint is not installed";
    TreeGuard tree(CustomSettings());
    FXmlParser writer;
    ASSERT_TRUE(Write(writer, tree.root, "settings.xml"));
    // The single quotes keep the shell from interpreting the expression and the path. Error output
    // is merged into the pipe so that a failure message can show it.
    const std::string command =
        "/usr/bin/xmllint --xpath 'string(/CUSTOM/SETTINGS/SETTING[@Name=\"Soft\"]/DATA/@Contrast)' '" +
        (m_root / "settings.xml") + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // pclose returns the wait status, which is 0 only for a normal exit with code 0. The output
    // has been read to its end before this.
    EXPECT_EQ(pclose(pipe), 0) << output;
    // The tool ends its result with a line break that is not part of the attribute value.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    EXPECT_EQ(output, "-0.20");
}

TEST_F(FXmlParserTest, UTF8FilesReadAndAreWrittenBackAsUTF16)
{
    // Named settings typed by hand in UTF-8: accents, a CJK name and a
    // character beyond the first plane; the writer keeps its own encoding.
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<CUSTOM>\n"
                             "\t<SETTINGS>\n"
                             "\t\t<SETTING Name=\"\xC3\x89t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\">\n"
                             "\t\t\t<DATA Exposure=\"0.50\" Contrast=\"-0.20\"/>\n"
                             "\t\t</SETTING>\n"
                             "\t</SETTINGS>\n"
                             "</CUSTOM>";
    TreeGuard expected(CustomSettings());
    // The first child of CUSTOM is SETTINGS and its first child is SETTING. The units match the
    // bytes in the text: C3 89 is 00C9, E4 B8 AD is 4E2D, and F0 9F 98 80 is U+1F600; less 0x10000
    // that is 0xF600, which splits into D83D and DE00.
    expected.root->m_pFirstChild->m_pFirstChild->SetStrPropValue(
        FUnicodeStr("Name"), Utf16Units({0x00C9, 't', 0x00E9, ' ', 0x4E2D, ' ', 0xD83D, 0xDE00}));
    Put("settings.xml", text);
    ExpectReadsAs("settings.xml", expected.root);

    FXmlParser reader;
    ParseOutcome read;
    Parse(reader, "settings.xml", read);
    ASSERT_NE(read.tree, nullptr) << read.message << read.log;
    FXmlParser writer;
    // This overwrites the UTF-8 file that the tree was read from, so the last check reads the new
    // UTF-16 bytes and must still find the same tree.
    ASSERT_TRUE(Write(writer, read.tree, "settings.xml"));
    const std::string written = Get("settings.xml");
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(0, 2), "\xFF\xFE") << "written as UTF-16 with its mark";
    ExpectReadsAs("settings.xml", expected.root);
}

TEST_F(FXmlParserTest, AFileAnOutsideToolWroteAsUTF8ReadsBackTheSame)
{
    if (access("/usr/bin/xmllint", X_OK) != 0)
        GTEST_SKIP() << "xmllint is not installed";
    TreeGuard tree(CustomSettings());
    tree.root->m_pFirstChild->m_pFirstChild->SetStrPropValue(FUnicodeStr("Name"),
                                                             Utf16Units({0x00C9, 't', 0x00E9, ' ', 0xD83D, 0xDE00}));
    FXmlParser writer;
    ASSERT_TRUE(Write(writer, tree.root, "settings.xml"));
    // xmllint reads our UTF-16 and writes the same document as UTF-8 with
    // a declaration.
    const std::string command = "/usr/bin/xmllint --encode UTF-8 '" + (m_root / "settings.xml") + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    std::size_t n = 0;
    // fread reports how many bytes arrived, so the output is collected exactly as written,
    // regardless of line ends or zero bytes.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // A fatal check, because the output may be an error message that must not go on to be parsed
    // as the document.
    ASSERT_EQ(pclose(pipe), 0) << output;
    // rfind with start position 0 can match only at the very beginning, so this tests for a
    // prefix.
    ASSERT_EQ(output.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << output;
    // Looking for the raw UTF-8 bytes proves that the characters were really converted and not
    // written as numeric references.
    EXPECT_NE(output.find("\xC3\x89t\xC3\xA9 \xF0\x9F\x98\x80"), std::string::npos) << output;
    Put("from-xmllint.xml", output);
    ExpectReadsAs("from-xmllint.xml", tree.root);
}
