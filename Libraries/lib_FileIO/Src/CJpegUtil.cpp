#include "CJpegUtil.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <turbojpeg.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "FDebug.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FReplacementFile.h"
#include "JpegExifTurn.h"
#include "TiffQuarterTurn.h"

namespace
{
// An open descriptor, closed with its holder.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_iFd(fd) {}
    ~Descriptor()
    {
        if (m_iFd >= 0)
            close(m_iFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_iFd; }

private:
    int m_iFd = -1;
};

// A file taking part in a turn: its real path (links resolved) and, when
// it exists, an open descriptor on it.
struct TurnFile
{
    std::string path;
    std::unique_ptr<Descriptor> fd;
};

// The real path of `path` and the file opened there; a file that does not
// exist yet (a turn into another file) is named by its folder's real path.
bool Resolve(const std::string& path, bool mustExist, TurnFile& file)
{
    char* real = realpath(path.c_str(), nullptr);
    if (real != nullptr)
    {
        file.path = real;
        free(real);
        int fd = -1;
        if (const int error = FPlatformFileOps::OpenRegularFile(file.path, fd))
        {
            FDebugPrintf("CJpegUtil: %s is no regular file that can be read: %s\n", path.c_str(), strerror(error));
            return false;
        }
        file.fd = std::make_unique<Descriptor>(fd);
        return true;
    }
    if (mustExist || errno != ENOENT)
    {
        FDebugPrintf("CJpegUtil: cannot reach %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    char* realFolder = realpath(FPlatformPath::ParentFolder(path).c_str(), nullptr);
    if (realFolder == nullptr)
        return false;
    file.path = FPlatformPath::JoinPath(realFolder, FPlatformPath::LastComponent(path));
    free(realFolder);
    return true;
}

// The source, the target it replaces, and the model of the result's
// permission bits and codes: the target when it exists, else the source.
struct TurnFiles
{
    TurnFile source;
    TurnFile target;
    int ModelFd() const { return target.fd ? target.fd->Get() : source.fd->Get(); }
};

bool ResolveFiles(const std::string& path, const std::string& sourcePath, TurnFiles& files)
{
    return Resolve(sourcePath, true, files.source) && Resolve(path, false, files.target);
}

bool ReadWhole(int fd, std::vector<unsigned char>& bytes)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct TjCloser
{
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

bool TjFailed(const TjHandle& handle, const char* step, const std::string& path)
{
    FDebugPrintf("CJpegUtil: %s of %s failed: %s\n", step, path.c_str(), tjGetErrorStr2(handle.get()));
    return false;
}

// The turned JPEG stream of `source`, its EXIF data adjusted; false when
// the library reports an error or a warning or the result does not decode
// at the size the turn gives.
bool TurnJpeg(int direction, const std::vector<unsigned char>& source, const std::string& path,
              std::vector<unsigned char>& turned)
{
    TjHandle handle(tjInitTransform());
    if (!handle)
    {
        FDebugPrintf("CJpegUtil: no JPEG transformer: %s\n", tjGetErrorStr2(nullptr));
        return false;
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (source.empty() || tjDecompressHeader3(handle.get(), source.data(), source.size(), &width, &height,
                                              &subsampling, &colorspace) != 0)
        return TjFailed(handle, "reading the header", path);
    if (subsampling < 0 || subsampling >= TJ_NUMSAMP)
    {
        FDebugPrintf("CJpegUtil: %s has a sampling the turn does not know\n", path.c_str());
        return false;
    }
    // The partial block at the edge that becomes the left (clockwise) or
    // the top (counter-clockwise) edge is cut.
    const int blockWidth = tjMCUWidth[subsampling], blockHeight = tjMCUHeight[subsampling];
    const int expectedWidth = direction == 1 ? height - height % blockHeight : height;
    const int expectedHeight = direction == 1 ? width : width - width % blockWidth;
    if (expectedWidth <= 0 || expectedHeight <= 0)
    {
        FDebugPrintf("CJpegUtil: %s is smaller than one coded block\n", path.c_str());
        return false;
    }

    tjtransform transform{};
    transform.op = direction == 1 ? TJXOP_ROT90 : TJXOP_ROT270;
    transform.options = TJXOPT_TRIM;
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    // Markers are copied (no TJXOPT_COPYNONE). A warning, as for a cut
    // file, stops the turn: its result would lack part of the picture.
    const int status = tjTransform(handle.get(), source.data(), source.size(), 1, &output, &outputSize, &transform,
                                   TJFLAG_STOPONWARNING);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> held(output, tjFree);
    if (status != 0 || output == nullptr)
        return TjFailed(handle, "the turn", path);
    turned.assign(output, output + outputSize);
    held.reset();

    if (!AdjustExifAfterQuarterTurn(turned, static_cast<unsigned int>(expectedWidth),
                                    static_cast<unsigned int>(expectedHeight)))
    {
        FDebugPrintf("CJpegUtil: the turned %s has markers that cannot be read\n", path.c_str());
        return false;
    }

    // The result must decode, at the size the turn gives. The check decodes
    // at an eighth of the size: every coded block is read all the same.
    int turnedWidth = 0, turnedHeight = 0, turnedSampling = 0, turnedColorspace = 0;
    if (tjDecompressHeader3(handle.get(), turned.data(), turned.size(), &turnedWidth, &turnedHeight,
                            &turnedSampling, &turnedColorspace) != 0)
        return TjFailed(handle, "reading the turned header", path);
    if (turnedWidth != expectedWidth || turnedHeight != expectedHeight)
    {
        FDebugPrintf("CJpegUtil: the turned %s is %d x %d, not %d x %d\n", path.c_str(), turnedWidth, turnedHeight,
                     expectedWidth, expectedHeight);
        return false;
    }
    const tjscalingfactor eighth{1, 8};
    const int checkWidth = TJSCALED(turnedWidth, eighth), checkHeight = TJSCALED(turnedHeight, eighth);
    const int format = turnedColorspace == TJCS_CMYK || turnedColorspace == TJCS_YCCK ? TJPF_CMYK : TJPF_GRAY;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(checkWidth) * checkHeight * tjPixelSize[format]);
    if (tjDecompress2(handle.get(), turned.data(), turned.size(), pixels.data(), checkWidth, 0, checkHeight, format,
                      TJFLAG_STOPONWARNING) != 0)
        return TjFailed(handle, "decoding the turned picture", path);
    return true;
}
} // namespace

bool CJpegUtil::IsJpeg(const std::string& path)
{
    // A name that only starts with a dot (".jpg") is hidden, not typed.
    std::string extension = FPlatformPath::Extension(path);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == "jpg" || extension == "jpeg";
}

bool CJpegUtil::rotateImage(int direction, const std::string& path)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return false;
    return IsJpeg(path) ? DoLossLessRotate(direction, path, path) : RotateTiffFile(direction, path, path);
}

bool CJpegUtil::DoLossLessRotate(int direction, const std::string& path, const std::string& sourcePath)
{
    TurnFiles files;
    if (!ResolveFiles(path, sourcePath, files))
        return false;
    std::vector<unsigned char> source;
    if (!ReadWhole(files.source.fd->Get(), source))
    {
        FDebugPrintf("CJpegUtil: cannot read %s: %s\n", sourcePath.c_str(), strerror(errno));
        return false;
    }
    std::vector<unsigned char> turned;
    if (!TurnJpeg(direction, source, sourcePath, turned))
        return false;
    FReplacementFile output(files.target.path);
    if (!output.IsOpen())
        return false;
    if (!output.Write(turned.data(), turned.size()))
    {
        FDebugPrintf("CJpegUtil: writing the turned %s failed: %s\n", path.c_str(), strerror(output.Error()));
        return false;
    }
    return output.Commit(files.ModelFd());
}

bool CJpegUtil::RotateTiffFile(int direction, const std::string& path, const std::string& sourcePath)
{
    TurnFiles files;
    if (!ResolveFiles(path, sourcePath, files))
        return false;
    FReplacementFile output(files.target.path);
    if (!output.IsOpen())
        return false;
    if (!WriteQuarterTurnedTiff(direction, files.source.path, output.Path()))
        return false;
    return output.Commit(files.ModelFd());
}
