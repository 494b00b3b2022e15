// The JPEG picker as the main window's tests see it: every picker records
// its messages with their arguments in one process-wide log, and what
// saveJpegToFile does is replaceable (tests write, fail or write half a
// file). Without an action it does what the real picker does. Installed
// through K7RJPEGPicker::SetFactory while a RecordingK7RJPEGPickers lives.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FAlert.h"
#include "FLocalizedString.h"
#include "FPlatformPath.h"
#include "K7RJPEGPicker.h"
#include "RecordingStub.h"

namespace lvtest
{
class RecordingK7RJPEGPicker : public K7RJPEGPicker
{
public:
    // Writes the JPEG image of `source` to `output`; true when written.
    using SaveAction = std::function<bool(const std::string& source, const std::string& output)>;

    explicit RecordingK7RJPEGPicker(std::string path) : K7RJPEGPicker(std::move(path)) {}

    // Every message of every picker with its arguments, in order
    // (`jpegPickerWithFilePath("<path>")`, `saveJpegToFile("<path>")`).
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }
    static SaveAction& Action()
    {
        static SaveAction action;
        return action;
    }

    bool saveJpegToFile(const std::string& outputPath) override
    {
        Log().push_back(RecordingStub::CallText("saveJpegToFile", outputPath));
        if (!Action())
            return K7RJPEGPicker::saveJpegToFile(outputPath);
        if (Action()(_filePath, outputPath))
            return true;
        // The real picker's alert when it fails.
        FAlert::Request request;
        request.style = FAlert::kWarningStyle;
        request.message = FLocalizedString::Get("FailToJPEGExporting");
        request.informative = FPlatformPath::DecodeName(FPlatformPath::LastComponent(_filePath));
        request.buttons = {FLocalizedString::Get("OK")};
        FAlert::Run(request);
        return false;
    }
};

// Installs the recording picker for its life, with `action` (empty: the real
// picker's work) and an empty log.
class RecordingK7RJPEGPickers
{
public:
    explicit RecordingK7RJPEGPickers(RecordingK7RJPEGPicker::SaveAction action = {})
    {
        RecordingK7RJPEGPicker::Log().clear();
        m_previousAction = std::exchange(RecordingK7RJPEGPicker::Action(), std::move(action));
        m_previous = K7RJPEGPicker::SetFactory([](const std::string& path) {
            RecordingK7RJPEGPicker::Log().push_back(RecordingStub::CallText("jpegPickerWithFilePath", path));
            return std::make_unique<RecordingK7RJPEGPicker>(path);
        });
    }
    ~RecordingK7RJPEGPickers()
    {
        K7RJPEGPicker::SetFactory(std::move(m_previous));
        RecordingK7RJPEGPicker::Action() = std::move(m_previousAction);
    }
    RecordingK7RJPEGPickers(const RecordingK7RJPEGPickers&) = delete;
    RecordingK7RJPEGPickers& operator=(const RecordingK7RJPEGPickers&) = delete;

private:
    K7RJPEGPicker::Factory m_previous;
    RecordingK7RJPEGPicker::SaveAction m_previousAction;
};
} // namespace lvtest
