/*
 * Turns output files and raws into values that a journey can compare. A JPEG is decoded row by row
 * through libjpeg and averaged, shell commands are read through a pipe as plain text or as tag
 * values, and a raw is run through the engine and averaged on the same 0 to 255 scale. Failures
 * surface differently: decoding reports them in its result, the pipe readers give back an empty
 * result when no pipe opens, and developing throws.
 */
#include "Outputs.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "FFileSpace.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "FUnicodeStr.h"
#include "SCDiskPosix.h"

namespace journey::outputs
{
namespace
{
struct JpegError
{
    // Must stay the first member: libjpeg knows only this part, and OnJpegError casts its address
    // back to the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. An error_exit handler must not
// return to libjpeg, so this one keeps the message and jumps back into DecodeJpeg.
void OnJpegError(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    error->manager.format_message(info, error->text);
    std::longjmp(error->jump, 1);
}
}

DecodedJpeg DecodeJpeg(const std::string& path)
{
    DecodedJpeg decoded;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
    {
        decoded.error = "cannot open " + path;
        return decoded;
    }
    jpeg_decompress_struct info{};
    JpegError error{};
    // Set before jpeg_create_decompress, which can itself report an error. jpeg_std_error fills in
    // every handler, so error_exit is replaced only after it.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    // Returns 0 when first called and 1 when OnJpegError jumps here, so the branch handles a fatal
    // error from any libjpeg call below.
    if (setjmp(error.jump) != 0)
    {
        decoded.error = error.text;
        jpeg_destroy_decompress(&info);
        return decoded;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output size and component count are settled only once jpeg_start_decompress has run.
    decoded.width = static_cast<int>(info.output_width);
    decoded.height = static_cast<int>(info.output_height);
    decoded.components = info.output_components;
    std::vector<JSAMPLE> row(static_cast<std::size_t>(info.output_width) * info.output_components);
    double sum = 0;
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW rows[] = {row.data()};
        // Advances output_scanline, which is what ends the loop.
        jpeg_read_scanlines(&info, rows, 1);
        for (JSAMPLE sample : row)
            sum += sample;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    decoded.meanLevel = sum / (static_cast<double>(decoded.width) * decoded.height * decoded.components);
    decoded.ok = decoded.width > 0 && decoded.height > 0;
    return decoded;
}

// The exit status is dropped, and a pipe that cannot be opened gives the same empty text as a
// silent command.
std::string CommandOutput(const std::string& command)
{
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe)
        return text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
        text += buffer;
    return text;
}

std::map<std::string, std::string> ExifTool(const std::string& path, const std::vector<std::string>& tags)
{
    // With -f a missing tag still gets a line, with "-" as its value, which the loop below filters
    // out.
    std::string command = "exiftool -n -s -f";
    for (const std::string& tag : tags)
        command += " -" + tag;
    command += " '" + path + "' 2>&1";
    std::map<std::string, std::string> values;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe)
        return values;
    char line[1024];
    // Lines "Name                            : value"; "-" for a missing tag.
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr)
    {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // The first " : " splits the line, so a value may contain another. "ISO      : 200" gives
        // the name "ISO", once its padding is trimmed, and the value "200".
        const std::size_t colon = text.find(" : ");
        if (colon == std::string::npos)
            continue;
        std::string name = text.substr(0, colon);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        const std::string value = text.substr(colon + 3);
        if (value != "-")
            values[name] = value;
    }
    return values;
}

namespace
{
// Makes two requests of one engine: the first learns the picture's size, which the second needs to
// develop it whole.
double Develop(const std::string& rawPath, bool custom, double exposure)
{
    FUnicodeStr probe;
    // Registers the disk storage only when the lookup finds none, so repeated calls do not
    // register it again.
    if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), probe) == nullptr)
        RegisterStorageClassDisk();
    FUnicodeStr url;
    if (!FFileSpace::ConvertNativeToURL(FUnicodeStr(rawPath.c_str()).GetUnicodeString(), url))
        throw std::runtime_error("no URL for " + rawPath);
    FIPManager* manager = FIPManager::Create();
    auto drive = [&](FIPManagerRequest& r) {
        if (FIPRequestWait::Run(*manager, r) != FIPRequestWait::Outcome::kDone)
            throw std::runtime_error(std::string("the engine did not develop the reference: ") +
                                     r.m_Async.m_sErrorStr.GetASCIIString());
    };
    FIPManagerRequest properties;
    properties.m_eType = FIPManagerRequest::kRequestProperties;
    properties.m_usURL = url;
    drive(properties);
    const int columns = static_cast<int>(properties.m_pImageProps->GetIntPropValue("COLS", 0));
    const int rows = static_cast<int>(properties.m_pImageProps->GetIntPropValue("ROWS", 0));
    FIPManagerRequest r;
    r.m_eType = FIPManagerRequest::kRequestDevelop;
    r.m_usURL = url;
    r.m_eSettingMode = custom ? FIPManagerRequest::kSettingModeNone : FIPManagerRequest::kSettingModeFile;
    r.m_fExposure = exposure;
    r.m_cfColorAdjust = FColorFloat{1.0, 1.0, 1.0};
    // Output size and crop are both the full columns by rows, so the mean covers the whole picture
    // without scaling.
    r.m_OutputSize = FSize{columns, rows};
    r.m_CropRect = FRect{0, 0, columns, rows};
    r.m_eOutputFormat = FIPManagerRequest::kRGB24;
    r.m_ColorSpace = kColorSpaceSRGB;
    drive(r);
    FPixmap* pixmap = r.m_pResultImage != nullptr ? r.m_pResultImage->GetPixmapPtr() : nullptr;
    if (pixmap == nullptr || pixmap->GetBuffer() == nullptr)
        throw std::runtime_error("the engine gave no reference picture");
    double sum = 0;
    for (int y = 0; y < pixmap->GetRows(); ++y)
    {
        const unsigned char* line = pixmap->GetRow(y);
        // kRGB24 holds three bytes a pixel, so a row 100 pixels wide adds 300 samples.
        for (int x = 0; x < pixmap->GetCols() * 3; ++x)
            sum += line[x];
    }
    const double mean = sum / (3.0 * pixmap->GetCols() * pixmap->GetRows());
    FIPManager::Destroy(manager);
    return mean;
}
}

double DevelopedMean(const std::string& rawPath)
{
    return Develop(rawPath, false, 0.0);
}

double DevelopedMeanWithExposure(const std::string& rawPath, double exposure)
{
    // An exposure of 0 still selects the custom mode, so the result can differ from DevelopedMean
    // when the file stores settings.
    return Develop(rawPath, true, exposure);
}
}  // namespace journey::outputs
