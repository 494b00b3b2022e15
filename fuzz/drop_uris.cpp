// Fuzz target of the URLs a drop carries: the input is the drop's URI list
// (the "text/uri-list" data that another program puts on the pasteboard), as
// the folder tree and the grid read it. Nothing is documented to throw.
// Checks, for the paths a drop would touch:
// - each comes from one line of the list, in order, and lines that name no
//   local file are passed over without stopping the rest;
// - each is an absolute path of plain names (no empty, "." or ".."
//   component, no NUL), taken only from "file:///" or "file://localhost/";
// - it is exactly what its URL names, inside its folder: written as a file
//   URL again it gives the same path, its URL less the last segment names
//   its folder, and it has one component per segment of its URL;
// - the tree's names are the grid's paths with the camera URLs between them
//   (DropURIList, which both read their drops through);
// - the paths then go down the drop road that the grid and the tree take
//   (DropRoad), each mapped by its last name onto a fixture folder that
//   holds a file, a folder, a link to each, a link leading nowhere and a
//   named pipe: copied or moved (by the input's first byte), every replace
//   question answered from the input, the road must end (a pipe opened for
//   reading would hang the run), refuse the pipe, leave what a link leads to
//   where it was, and leave no temporary item behind.
#include <QByteArray>
#include <QMetaType>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "DropRoad.h"
#include "DropURIList.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FPlatformTrash.h"
#include "FReplacementFile.h"
#include "FuzzTarget.h"
#include "QuietHome.h"

namespace
{
constexpr const char* kTarget = "drop_uris";

// Drop data as the platform hands over a drop from another program: the
// list's bytes as they came. (QMimeData::setData would read a URI list as
// URLs and write them out again in its own form.)
class RawURIList : public QMimeData
{
public:
    explicit RawURIList(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    QStringList formats() const override { return {QString::fromLatin1(DropURIList::kType)}; }
    bool hasFormat(const QString& type) const override { return type == QLatin1String(DropURIList::kType); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        return hasFormat(type) ? QVariant(m_bytes) : QVariant();
    }

private:
    QByteArray m_bytes;
};

bool StartsWithIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() < lowerCase.size())
        return false;
    for (size_t i = 0; i < lowerCase.size(); ++i)
    {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lowerCase[i])
            return false;
    }
    return true;
}

// A path as a file URL: every byte but the unreserved ones and "/" escaped.
std::string FileURLOf(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path)
    {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            url += c;
        else
        {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

// The segments of a URL's path (after the host), empty ones left out.
size_t SegmentCount(std::string_view url)
{
    const size_t path = url.find('/', 7);
    return FPlatformPath::SplitComponents(url.substr(path)).size();
}

void CheckPath(const std::string& url, const std::string& path)
{
    lvfuzz::Expect(StartsWithIgnoringCase(url, "file:///") || StartsWithIgnoringCase(url, "file://localhost/"),
                   kTarget, "a path was taken from a URL that is not an absolute local file URL");
    lvfuzz::Expect(!path.empty() && path[0] == '/', kTarget, "a path is not absolute");
    const std::vector<std::string> components = FPlatformPath::SplitComponents(path);
    lvfuzz::Expect(!components.empty() && FPlatformPath::JoinAbsolute(components) == path, kTarget,
                   "a path has an empty component");
    for (const std::string& component : components)
        lvfuzz::Expect(FPlatformPath::IsValidName(component), kTarget, "a path has a component that is no name");
    lvfuzz::Expect(components.size() == SegmentCount(url), kTarget, "a segment of the URL became several names");

    std::string again;
    lvfuzz::Expect(FPlatformPath::LocalPathOfFileURL(FileURLOf(path), again) && again == path, kTarget,
                   "a path does not come back from its own file URL");
    // The URL less its last segment names the path's folder.
    const size_t end = url.find_last_not_of('/');
    const size_t cut = url.rfind('/', end);
    std::string folder;
    if (components.size() > 1)
        lvfuzz::Expect(FPlatformPath::LocalPathOfFileURL(url.substr(0, cut + 1), folder) &&
                           folder == FPlatformPath::ParentFolder(path),
                       kTarget, "a path does not lie in the folder its URL names");
}
// The fixture of the drop road: src/ with a file, a folder, links to both, a
// link leading nowhere and a named pipe, and an empty dst/; made anew for
// every input, since a move takes items away.
struct DropFixture
{
    std::string src;
    std::string dst;
};

DropFixture MakeDropFixture()
{
    const std::string root = lvfuzz::QuietHome::Get() / "drop";
    FPlatformFileOps::RemoveTree(root);
    // Replaced items go to the Trash: emptied, so that it never grows.
    FPlatformFileOps::RemoveTree(FPlatformTrash::HomeTrashFolder());
    DropFixture fixture{root + "/src", root + "/dst"};
    mkdir(root.c_str(), 0700);
    mkdir(fixture.src.c_str(), 0700);
    mkdir(fixture.dst.c_str(), 0700);
    mkdir((fixture.src + "/Trip").c_str(), 0700);
    for (const std::string& file : {fixture.src + "/a.jpg", fixture.src + "/Trip/x.jpg", fixture.dst + "/a.jpg"})
        if (FILE* out = std::fopen(file.c_str(), "w"))
        {
            std::fputs(file.c_str(), out);
            std::fclose(out);
        }
    symlink((fixture.src + "/a.jpg").c_str(), (fixture.src + "/link.jpg").c_str());
    symlink((fixture.src + "/Trip").c_str(), (fixture.src + "/linkSub").c_str());
    symlink("nowhere", (fixture.src + "/dangling").c_str());
    mkfifo((fixture.src + "/pipe.jpg").c_str(), 0600);
    return fixture;
}

bool IsPipe(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

void DropThroughTheRoad(const std::vector<std::string>& paths, const uint8_t* data, size_t size)
{
    if (paths.empty())
        return;
    const DropFixture fixture = MakeDropFixture();
    std::vector<std::string> sources;
    for (const std::string& path : paths)
        sources.push_back(FPlatformPath::JoinPath(fixture.src, FPlatformPath::LastComponent(path)));
    size_t answer = 1;
    DropRoad::Hooks hooks;
    const bool move = size > 0 && (data[0] & 1) != 0;
    // Shift moves and Ctrl copies, whatever the file systems.
    hooks.gesture.keys = move ? Qt::ShiftModifier : Qt::ControlModifier;
    hooks.foldersToo = size == 0 || (data[0] & 2) == 0; // the tree's road, or the grid's
    hooks.ask = [&](const std::string&, bool, bool withReplaceAll) {
        const uint8_t byte = size > 0 ? data[answer++ % size] : 0;
        return DropRoad::AnswerOf(FAlert::kFirstButton + byte % (withReplaceAll ? 3 : 2), withReplaceAll);
    };
    const DropRoad::Report report = DropRoad(std::move(hooks)).Run(sources, fixture.dst);

    lvfuzz::Expect(IsPipe(fixture.src + "/pipe.jpg") && !IsPipe(fixture.dst + "/pipe.jpg"), kTarget,
                   "the drop road moved or copied a named pipe");
    struct stat st{};
    lvfuzz::Expect(lstat((fixture.src + "/Trip/x.jpg").c_str(), &st) == 0 ||
                       lstat((fixture.dst + "/Trip/x.jpg").c_str(), &st) == 0,
                   kTarget, "a dropped link took what it leads to away");
    for (const std::string& entry : {std::string("a.jpg"), std::string("Trip"), std::string("link.jpg"),
                                     std::string("linkSub"), std::string("dangling"), std::string("pipe.jpg")})
        for (const std::string& folder : {fixture.src, fixture.dst})
        {
            DIR* dir = opendir(folder.c_str());
            if (dir == nullptr)
                continue;
            while (const dirent* item = readdir(dir))
                lvfuzz::Expect(!FReplacementFile::IsTemporaryNameOf(item->d_name, entry), kTarget,
                               "the drop road left a temporary item");
            closedir(dir);
        }
    for (const DropRoad::Outcome& item : report.items)
        if (item.result == DropRoad::Result::kDone)
            lvfuzz::Expect(lstat(item.target.c_str(), &st) == 0, kTarget, "a done item is not where it went");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lvfuzz::Guard<>(kTarget, [&] {
        const QByteArray list(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        const RawURIList mime(list);
        const std::vector<std::string> names = DropURIList::FileNames(&mime);
        const std::vector<std::string> paths = DropURIList::LocalFilePaths(&mime);

        // Line by line, as a drop reads the list.
        std::vector<std::string> expectedNames;
        std::vector<std::string> expectedPaths;
        for (QByteArray line : list.split('\n'))
        {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const std::string url = line.toStdString();
            if (url.rfind("camera://", 0) == 0)
            {
                expectedNames.push_back(url);
                continue;
            }
            std::string path;
            if (!FPlatformPath::LocalPathOfFileURL(url, path))
            {
                lvfuzz::Expect(path.empty(), kTarget, "a refused URL left a path");
                continue;
            }
            CheckPath(url, path);
            expectedNames.push_back(path);
            expectedPaths.push_back(path);
        }
        lvfuzz::Expect(names == expectedNames, kTarget, "the tree's names are not the list's, in order");
        lvfuzz::Expect(paths == expectedPaths, kTarget, "the grid's paths are not the list's, in order");
        DropThroughTheRoad(paths, data, size);
    });
    return 0;
}
