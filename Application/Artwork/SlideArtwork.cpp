// The slide show's pictures beside the png folder, at the top of the
// resources: "Blank.jpg" (black: the end of a show and the back of a
// folding page), "Mask.jpg" (soft grey clouds: where the mask transition
// shows the next picture first) and "Shading.tiff" (a light across its
// middle row: the ripple's and the fold's highlight). Written through the
// file formats' own writers, each into a fresh temporary file renamed over
// its name, and only when not there yet.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FException.h"
#include "FFileSpace.h"
#include "FHasProperties.h"
#include "FJPEGImageWriter.h"
#include "FPixmap.h"
#include "FReplacementFile.h"
#include "FTiffImageWriter.h"
#include "FUnicodeStr.h"
#include "SCDiskPosix.h"
#include "SlideArtwork.h"

namespace
{
using SlideShader = unsigned char (*)(int x, int y, int w, int h);

unsigned char BlankShade(int, int, int, int)
{
    return 0;
}

unsigned char MaskShade(int x, int y, int w, int h)
{
    const double u = static_cast<double>(x) / w;
    const double v = static_cast<double>(y) / h;
    const double clouds = 0.5 + 0.22 * std::sin(u * 9.0 + v * 4.0) + 0.18 * std::sin(v * 11.0 - u * 3.0) +
                          0.1 * std::sin((u + v) * 23.0);
    return static_cast<unsigned char>(std::lround(std::fmin(1.0, std::fmax(0.0, clouds)) * 255.0));
}

unsigned char ShadingShade(int x, int y, int w, int h)
{
    const double u = (static_cast<double>(x) + 0.5) / w * 2.0 - 1.0;
    const double v = (static_cast<double>(y) + 0.5) / h * 2.0 - 1.0;
    const double light = std::pow(std::fmax(0.0, std::cos(u * 1.5707963)), 3.0) * (1.0 - 0.3 * v * v);
    return static_cast<unsigned char>(std::lround(light * 255.0));
}

bool WriteSlidePicture(const std::string& path, int w, int h, SlideShader shade, bool tiff)
{
    if (access(path.c_str(), F_OK) == 0)
        return true;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const unsigned char level = shade(x, y, w, h);
            unsigned char* p = pixels.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            p[0] = p[1] = p[2] = level;
        }
    // Readable by all, as the other resources are.
    FReplacementFile replacement(path, 0644);
    if (!replacement.IsOpen())
    {
        std::fprintf(stderr, "lv_artwork: cannot make a temporary file beside %s\n", path.c_str());
        return false;
    }
    bool written = false;
    try
    {
        FUnicodeStr url;
        if (FFileSpace::ConvertNativeToURL(FUnicodeStr(replacement.Path().c_str()).GetUnicodeString(), url))
        {
            const FPixmapTemplate<FPixelClass24RGB> image(pixels.data(), w, h, 0);
            if (tiff)
            {
                FTiffImageWriter writer(url.GetUnicodeString(), false);
                writer.WriteImage(image, FHasProperties());
            }
            else
            {
                FJPEGImageWriter writer(url.GetUnicodeString(), 10, false);
                writer.WriteImage(image, FHasProperties());
            }
            written = true;
        }
    }
    catch (const FException&)
    {
        written = false;
    }
    if (!written || !replacement.Commit())
    {
        std::fprintf(stderr, "lv_artwork: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}
} // namespace

bool artwork::WriteSlidePictures(const std::string& resources)
{
    FUnicodeStr path;
    if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), path) == nullptr)
        RegisterStorageClassDisk();
    return WriteSlidePicture(resources + "/Blank.jpg", 640, 400, BlankShade, false) &&
           WriteSlidePicture(resources + "/Mask.jpg", 640, 400, MaskShade, false) &&
           WriteSlidePicture(resources + "/Shading.tiff", 256, 256, ShadingShade, true);
}
