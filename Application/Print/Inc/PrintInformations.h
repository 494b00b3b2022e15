// The information text of one picture on a print page: its file name,
// capture date and time and camera (the basic part), and its shutter speed,
// aperture, ISO speed, exposure compensation and focal length (the capture
// part), each a display text under its key. The texts are read from the
// file's properties through the shared manager pool when the file is set;
// a value the file does not have shows the "unavailable" text.
//
// Main thread only: the conversion keeps its intermediate values in
// file-level scratch variables shared by every instance.
#pragma once

#include <map>
#include <optional>
#include <string>

class FPropList;

class PrintInformations
{
public:
    static constexpr char kFileNameKey[] = "FileName for print";
    static constexpr char kCaptureDateKey[] = "Capture DateTime for print";
    static constexpr char kCameraNameKey[] = "Camera Name for print";
    static constexpr char kShutterSpeedKey[] = "Shutter Speed for print";
    static constexpr char kApertureKey[] = "Aperture value for print";
    static constexpr char kISOSpeedKey[] = "ISO speed for print";
    static constexpr char kExposureCompensationKey[] = "Exposure compensation for print";
    static constexpr char kFocalLengthKey[] = "Focal length for print";

    // initWithFilePath: the texts of `path` (none: no texts).
    explicit PrintInformations(const std::optional<std::string>& path);

    // Replaces the file and reads its texts again; no path empties them.
    void setFilePath(const std::optional<std::string>& path);
    const std::optional<std::string>& filePath() const { return _filePath; }

    // The texts read from a property list (the file name stays).
    void setInfoFromProps(const FPropList& props);

    // Each text, or "" when it is absent.
    std::u16string fileName() const { return Get(kFileNameKey); }
    std::u16string captureDate() const { return Get(kCaptureDateKey); }
    std::u16string cameraName() const { return Get(kCameraNameKey); }
    std::u16string shutterSpeed() const { return Get(kShutterSpeedKey); }
    std::u16string apertureValue() const { return Get(kApertureKey); }
    std::u16string ISOSpeed() const { return Get(kISOSpeedKey); }
    std::u16string exposureCompensation() const { return Get(kExposureCompensationKey); }
    std::u16string focalLength() const { return Get(kFocalLengthKey); }

    const std::map<std::string, std::u16string>& infoStringDict() const { return _infoStringDict; }

    // The last component of a path or "camera://" URL.
    static std::u16string LastPathComponent(const std::string& path);

private:
    std::u16string Get(const char* key) const;

    std::optional<std::string> _filePath;
    std::map<std::string, std::u16string> _infoStringDict;
};
