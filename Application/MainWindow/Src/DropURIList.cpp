/*
 * Reads the URI list carried by mime data into plain names: camera paths stay as their text, file
 * URLs become local paths. Both public calls share one parser and differ only in whether camera
 * entries are kept.
 */
#include "DropURIList.h"

#include <QByteArray>
#include <QMimeData>
#include <QString>

#include "FPlatformPath.h"
#include "ReviewWindowRules.h"

namespace
{
std::vector<std::string> NamesOfURIList(const QMimeData* data, bool cameraURLs)
{
    std::vector<std::string> names;
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(DropURIList::kType)))
        return names;
    const QByteArray list = data->data(QString::fromLatin1(DropURIList::kType));
    std::string path;
    for (QByteArray line : list.split('\n'))
    {
        // Splitting at '\n' leaves the '\r' of CRLF line ends, which trimming removes.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const std::string text = line.toStdString();
        if (ReviewWindowRules::IsCameraPath(text))
        {
            // Tested inside the branch, so an unwanted camera entry is dropped, not tried as a
            // file URL.
            if (cameraURLs)
                names.push_back(text);
        }
        else if (FPlatformPath::LocalPathOfFileURL(text, path))
            names.push_back(path);
    }
    return names;
}
} // namespace

std::vector<std::string> DropURIList::FileNames(const QMimeData* data)
{
    return NamesOfURIList(data, true);
}

std::vector<std::string> DropURIList::LocalFilePaths(const QMimeData* data)
{
    return NamesOfURIList(data, false);
}
