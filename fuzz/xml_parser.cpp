// Fuzz target of the XML reader: the input is up to four files, separated by
// the line "--next-file--", written as f0.xml to f3.xml into a private
// folder; f0.xml is parsed, and may include the others (8-bit text or UTF-16
// with a byte order mark). A tree that was read is written back: the writer
// must accept it, and reading and writing once more must give the same file.
// The reader documents FExceptionXMLParser for syntax errors and the file
// space's FExceptionIO family for its files; anything else is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "BenchTempFolder.h"
#include "FFileSpace.h"
#include "FIFolder.h"
#include "FXmlParser.h"
#include "FuzzTarget.h"

namespace
{
constexpr const char* kTarget = "xml_parser";
constexpr std::string_view kSeparator = "\n--next-file--\n";
constexpr int kMaxFiles = 4;

struct TreeDeleter
{
    void operator()(FPropList* tree) const { FPropList::DeleteFPropList(tree); }
};
using Tree = std::unique_ptr<FPropList, TreeDeleter>;

struct FolderCloser
{
    void operator()(FIFolder* folder) const { folder->Close(); }
};

BenchTempFolder& Folder()
{
    static BenchTempFolder folder("lvfuzz-xml");
    return folder;
}

// The name of input file i, built by appending (which keeps the optimised
// build free of a false overlap warning).
std::string FileName(int i)
{
    std::string name = "f";
    name += static_cast<char>('0' + i);
    name += ".xml";
    return name;
}

// Writes a new file (the old one is removed first: truncating a file that
// was just written makes the file system flush it, which costs more than the
// parse).
void WriteNative(const std::string& path, std::string_view bytes)
{
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        lvfuzz::Finding(kTarget, "cannot write the input file", path.c_str());
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (close(fd) != 0 || !ok)
        lvfuzz::Finding(kTarget, "cannot write the input file", path.c_str());
}

std::string ReadNative(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Tree Parse(const std::string& name)
{
    FUnicodeStr fileName;
    std::unique_ptr<FIFolder, FolderCloser> folder(
        FFileSpace::CreateFolderHandle(Folder().URL(name).GetUnicodeString(), fileName, false));
    if (folder == nullptr)
        lvfuzz::Finding(kTarget, "the private folder does not open", Folder().Native().c_str());
    FXmlParser parser;
    return Tree(parser.ParseFile(folder.get(), fileName));
}

// Writes the tree as `name`; the file's bytes, or nothing when the writer
// refused the tree.
bool Write(FPropList* tree, const std::string& name, std::string& bytes)
{
    FUnicodeStr url = Folder().URL(name);
    FXmlParser writer;
    if (!writer.WriteXMLFile(tree, url))
        return false;
    bytes = ReadNative(Folder().Path(name));
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    int files = 0;
    while (files < kMaxFiles)
    {
        const size_t cut = files + 1 < kMaxFiles ? input.find(kSeparator) : std::string_view::npos;
        WriteNative(Folder().Path(FileName(files++)), input.substr(0, cut));
        if (cut == std::string_view::npos)
            break;
        input.remove_prefix(cut + kSeparator.size());
    }
    // Nothing of an earlier input may be found by this one.
    for (int i = files; i < kMaxFiles; ++i)
        unlink(Folder().Path(FileName(i)).c_str());
    unlink(Folder().Path("out1.xml").c_str());
    unlink(Folder().Path("out2.xml").c_str());

    lvfuzz::Guard<FExceptionXMLParser, FExceptionIO>(kTarget, [&] {
        Tree tree = Parse(FileName(0));
        if (tree == nullptr)
            return;
        std::string first, second;
        lvfuzz::Expect(Write(tree.get(), "out1.xml", first), kTarget, "a tree that was read cannot be written");
        Tree again = Parse("out1.xml");
        lvfuzz::Expect(again != nullptr, kTarget, "a written tree does not read back");
        lvfuzz::Expect(Write(again.get(), "out2.xml", second), kTarget, "a tree read back cannot be written");
        lvfuzz::Expect(first == second, kTarget, "a tree changed on its way through a file");
    });
    return 0;
}
