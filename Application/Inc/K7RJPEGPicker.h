// Takes the JPEG image that a raw file carries out of it into a file of its
// own. A stand-in for now: every picker records its messages with their
// arguments in one process-wide log, and what saveJpegToFile does is
// replaceable (tests write, fail or write half a file). Without an action it
// cannot take the image out: it fails as the real picker fails, with an
// alert naming the file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FAlert.h"
#include "FLocalizedString.h"
#include "FPlatformPath.h"
#include "RecordingStub.h"

class K7RJPEGPicker
{
public:
    // Writes the JPEG image of `source` to `output`; true when written.
    using SaveAction = std::function<bool(const std::string& source, const std::string& output)>;

    // A picker of the raw file at `path` (a native path).
    static std::unique_ptr<K7RJPEGPicker> jpegPickerWithFilePath(const std::string& path)
    {
        Log().push_back(RecordingStub::CallText("jpegPickerWithFilePath", path));
        return std::unique_ptr<K7RJPEGPicker>(new K7RJPEGPicker(path));
    }

    // Writes the file's JPEG image to `outputPath` and returns true, or
    // shows an alert ("FailToJPEGExporting" and the file's name) and returns
    // false. A file it began may be left behind: the caller removes it.
    bool saveJpegToFile(const std::string& outputPath)
    {
        Log().push_back(RecordingStub::CallText("saveJpegToFile", outputPath));
        if (Action() && Action()(m_filePath, outputPath))
            return true;
        FAlert::Request request;
        request.style = FAlert::kWarningStyle;
        request.message = FLocalizedString::Get("FailToJPEGExporting");
        request.informative = FPlatformPath::DecodeName(FPlatformPath::LastComponent(m_filePath));
        FAlert::Run(request);
        return false;
    }

    const std::string& filePath() const { return m_filePath; }

    // Every message of every picker with its arguments, in order
    // (`jpegPickerWithFilePath("<path>")`, `saveJpegToFile("<path>")`).
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }
    // Installs what saveJpegToFile does and returns the one it replaces.
    static SaveAction SetSaveActionForTesting(SaveAction action)
    {
        SaveAction previous = std::move(Action());
        Action() = std::move(action);
        return previous;
    }

private:
    explicit K7RJPEGPicker(std::string path) : m_filePath(std::move(path)) {}
    static SaveAction& Action()
    {
        static SaveAction action;
        return action;
    }

    std::string m_filePath;
};
