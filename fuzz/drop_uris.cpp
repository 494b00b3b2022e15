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
//   (DropURIList, which both read their drops through).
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

#include "FPlatformPath.h"
#include "DropURIList.h"
#include "FuzzTarget.h"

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
                           folder == path.substr(0, path.rfind('/')),
                       kTarget, "a path does not lie in the folder its URL names");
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
    });
    return 0;
}
