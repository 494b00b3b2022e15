#include "K7RJPEGPicker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "FAlert.h"
#include "FDebug.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FPlatformFileOps.h"
#include "VisibleText.h"

K7RJpegLocation k7rjpeg_gloval;

namespace
{
// What a raw file holds where the picker looks (little-endian words).
constexpr char kPickerDirectorySignature[4] = {'S', 'E', 'C', 'd'};
constexpr char kPickerImageEntryType[4] = {'I', 'M', 'A', '2'};
// Entry i's type field lies at directory + 20 + 12 i: after the 12-byte
// head, behind the entry's offset and length words.
constexpr uint64_t kPickerFirstTypeField = 20;
constexpr uint64_t kPickerEntryStep = 12;
// An image section's header: the pixel-format word at 12, the data at 28.
constexpr uint64_t kPickerPixelFormatAt = 12;
constexpr uint64_t kPickerImageHeader = 28;
constexpr uint8_t kPickerPixelJpeg = 18;
constexpr std::size_t kPickerCopyBlock = 64 * 1024;

// Reads exactly `size` bytes at `offset`; false when the file ends before
// or a read fails.
bool PickerReadAt(int fd, uint64_t offset, void* into, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t got = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool PickerReadWord(int fd, uint64_t offset, uint32_t& word)
{
    unsigned char bytes[4];
    if (!PickerReadAt(fd, offset, bytes, sizeof bytes))
        return false;
    word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

bool PickerWriteAll(int fd, const unsigned char* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t put = write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Copies `length` bytes at `offset` of `source` to `output` in 64 KiB blocks.
bool PickerCopy(int source, int output, uint64_t offset, uint64_t length)
{
    std::vector<unsigned char> block(kPickerCopyBlock);
    while (length > 0)
    {
        const std::size_t size = length < block.size() ? static_cast<std::size_t>(length) : block.size();
        if (!PickerReadAt(source, offset, block.data(), size) || !PickerWriteAll(output, block.data(), size))
            return false;
        offset += size;
        length -= size;
    }
    return true;
}

// Closes both files; a failed close of the output is a failed write.
bool PickerClose(int source, int output)
{
    close(source);
    return close(output) == 0;
}

K7RJPEGPicker::Factory& InstalledPickerFactory()
{
    static K7RJPEGPicker::Factory factory;
    return factory;
}
} // namespace

int K7R_Jpeg_search(int source, uint64_t directoryOffset, uint64_t fileLength)
{
    for (uint64_t type = directoryOffset + kPickerFirstTypeField; type < fileLength; type += kPickerEntryStep)
    {
        char entryType[4];
        if (!PickerReadAt(source, type, entryType, sizeof entryType) ||
            std::memcmp(entryType, kPickerImageEntryType, sizeof entryType) != 0)
            continue;
        uint32_t dataOffset = 0;
        uint32_t sectionLength = 0;
        if (!PickerReadWord(source, type - 8, dataOffset) || !PickerReadWord(source, type - 4, sectionLength))
            continue;
        // The section must lie wholly inside the file and hold at least its
        // header; its pixel format must be readable and name a JPEG stream.
        if (sectionLength < kPickerImageHeader || uint64_t(dataOffset) + sectionLength > fileLength)
            continue;
        uint8_t pixelFormat = 0;
        if (!PickerReadAt(source, uint64_t(dataOffset) + kPickerPixelFormatAt, &pixelFormat, 1) ||
            pixelFormat != kPickerPixelJpeg)
            continue;
        k7rjpeg_gloval.offset = dataOffset + static_cast<uint32_t>(kPickerImageHeader);
        k7rjpeg_gloval.length = sectionLength - static_cast<uint32_t>(kPickerImageHeader);
        return 1;
    }
    return 0;
}

int K7R_Load_jpeg(const char* sourcePath, const char* outputPath)
{
    // A named pipe or a device is refused without waiting on it.
    int source = -1;
    if (FPlatformFileOps::OpenRegularFile(sourcePath, source) != 0)
        return kK7RJpegFileError;
    const int output = open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (output < 0)
    {
        close(source);
        return kK7RJpegFileError;
    }
    struct stat info;
    uint32_t directory = 0;
    char signature[4];
    // The directory offset must leave its 4-byte signature inside the file.
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 4 ||
        !PickerReadWord(source, static_cast<uint64_t>(info.st_size) - 4, directory) ||
        uint64_t(directory) + 4 > static_cast<uint64_t>(info.st_size) ||
        !PickerReadAt(source, directory, signature, sizeof signature) ||
        std::memcmp(signature, kPickerDirectorySignature, sizeof signature) != 0)
    {
        PickerClose(source, output);
        return kK7RJpegFileError;
    }
    if (!K7R_Jpeg_search(source, directory, static_cast<uint64_t>(info.st_size)))
        return PickerClose(source, output) ? kK7RJpegNotFound : kK7RJpegFileError;
    const bool copied = PickerCopy(source, output, k7rjpeg_gloval.offset, k7rjpeg_gloval.length);
    const bool closed = PickerClose(source, output);
    return copied && closed ? kK7RJpegWritten : kK7RJpegFileError;
}

K7RJPEGPicker::K7RJPEGPicker(std::string path) : _filePath(std::move(path)) {}

K7RJPEGPicker::~K7RJPEGPicker() = default;

std::unique_ptr<K7RJPEGPicker> K7RJPEGPicker::jpegPickerWithFilePath(const std::string& path)
{
    if (InstalledPickerFactory())
        if (std::unique_ptr<K7RJPEGPicker> picker = InstalledPickerFactory()(path))
            return picker;
    return std::make_unique<K7RJPEGPicker>(path);
}

K7RJPEGPicker::Factory K7RJPEGPicker::SetFactory(Factory factory)
{
    return std::exchange(InstalledPickerFactory(), std::move(factory));
}

bool K7RJPEGPicker::saveJpegToFile(const std::string& outputPath)
{
    const int result = K7R_Load_jpeg(_filePath.c_str(), outputPath.c_str());
    if (result == kK7RJpegWritten)
        return true;
    FDebugPrintf("[K7RJPEGPicker saveJpegToFile]: %s gave %d\n", _filePath.c_str(), result);
    FAlert::Request request;
    request.style = FAlert::kWarningStyle;
    request.message = FLocalizedString::Get("FailToJPEGExporting");
    request.informative = VisibleText::FileName(_filePath);
    request.buttons = {FLocalizedString::Get("OK")};
    FAlert::Run(request);
    FModalRun::StopModal();
    return false;
}
