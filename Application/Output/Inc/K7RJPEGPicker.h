// Takes the JPEG image that a K7R raw file carries beside its sensor data
// out of the file, byte for byte, into a file of its own. No Qt: the file
// work is plain POSIX on native (UTF-8) paths.
//
// K7R_Load_jpeg and K7R_Jpeg_search do the work; a picker is one raw file's
// handle on them that tells the user when the image cannot be taken out.
// Pickers are made through jpegPickerWithFilePath, whose factory tests
// replace (SetFactory) to record what the callers ask.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Where the last successful K7R_Jpeg_search found the JPEG stream: its byte
// offset in the raw file and its length. One pair for the whole process,
// written by K7R_Jpeg_search and read by K7R_Load_jpeg; main thread only.
struct K7RJpegLocation
{
    uint32_t offset = 0;
    uint32_t length = 0;
};
extern K7RJpegLocation k7rjpeg_gloval;

// K7R_Load_jpeg's results.
enum : int
{
    kK7RJpegWritten = 0,
    kK7RJpegNotFound = 1,
    // A file cannot be opened, the section directory is not where the file's
    // last 4 bytes say, or a read or write fell short while copying.
    kK7RJpegFileError = 2,
};

// Writes the JPEG stream of the raw file at `sourcePath` to `outputPath`
// (created, or emptied when it exists). Every offset and length read from
// the raw file is checked against the file's length: a stream that would
// reach past the end is no stream. An output that was created stays, empty
// or part-written, when the result is not 0: the caller removes it.
int K7R_Load_jpeg(const char* sourcePath, const char* outputPath);

// Scans the section directory at `directoryOffset` of the open raw file
// `source` (`fileLength` bytes), entry by entry in 12-byte steps up to the
// file's end, for the first "IMA2" section holding a JPEG stream (pixel
// format 18) that lies wholly inside the file. Returns 1 and fills
// k7rjpeg_gloval when one is found, else 0.
int K7R_Jpeg_search(int source, uint64_t directoryOffset, uint64_t fileLength);

class K7RJPEGPicker
{
public:
    // Makes a picker of a raw file's path.
    using Factory = std::function<std::unique_ptr<K7RJPEGPicker>(const std::string& path)>;

    explicit K7RJPEGPicker(std::string path = {});
    virtual ~K7RJPEGPicker();
    K7RJPEGPicker(const K7RJPEGPicker&) = delete;
    K7RJPEGPicker& operator=(const K7RJPEGPicker&) = delete;

    // A picker of the raw file at `path` (a native path), from the installed
    // factory.
    static std::unique_ptr<K7RJPEGPicker> jpegPickerWithFilePath(const std::string& path);
    // Installs a factory (empty: the real picker) and returns the one it
    // replaces.
    static Factory SetFactory(Factory factory);

    // The raw file's path ("" leaves none).
    void setFilePath(const std::string& path) { _filePath = path; }
    const std::string& filePath() const { return _filePath; }

    // Writes the file's JPEG image to `outputPath` and returns true, or shows
    // an alert ("FailToJPEGExporting", the raw file's name, "OK"), stops the
    // application's current modal run and returns false. A file it began is
    // left behind: the caller removes it.
    virtual bool saveJpegToFile(const std::string& outputPath);

protected:
    std::string _filePath;
};
