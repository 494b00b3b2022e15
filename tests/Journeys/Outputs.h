// What the journeys check on disk and against the engine: JPEG files
// decoded by libjpeg, their EXIF fields as exiftool reads them, and the
// mean level the engine develops a raw to (the reference for what the review
// window shows).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace journey::outputs
{
struct DecodedJpeg
{
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    int components = 0;
    double meanLevel = 0;  // of all samples
};
DecodedJpeg DecodeJpeg(const std::string& path);

// What a command line prints (its standard output).
std::string CommandOutput(const std::string& command);

// exiftool's values of `tags` (short names, "-n": numbers as numbers) for a
// file; a tag the file lacks is missing from the map.
std::map<std::string, std::string> ExifTool(const std::string& path, const std::vector<std::string>& tags);

// The mean sRGB level (0 to 255) of the raw developed whole by the engine:
// with the settings the file stores, or with custom settings of the given
// exposure and nothing else changed. Runs in the test process only.
double DevelopedMean(const std::string& rawPath);
double DevelopedMeanWithExposure(const std::string& rawPath, double exposure);
}  // namespace journey::outputs
