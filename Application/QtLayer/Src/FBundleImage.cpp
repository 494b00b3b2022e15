#include "FBundleImage.h"

#include <QString>

#include <map>
#include <string>

#include "FBundle.h"
#include "FDebug.h"

QImage FBundleImage::Named(std::string_view name)
{
    // Null images are kept too, so that a missing picture is reported once.
    static std::map<std::string, QImage, std::less<>> loaded;
    if (const auto found = loaded.find(name); found != loaded.end())
        return found->second;
    QImage image;
    const std::string path = FBundle::ResourcePath(name, "png");
    if (path.empty() || !image.load(QString::fromStdString(path), "PNG"))
    {
        FDebugPrintf("FBundleImage::Named: no picture \"%.*s\" among the resources.\n", static_cast<int>(name.size()),
                     name.data());
        image = QImage();
    }
    else if (image.format() != QImage::Format_ARGB32_Premultiplied)
    {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    loaded.emplace(std::string(name), image);
    return image;
}
