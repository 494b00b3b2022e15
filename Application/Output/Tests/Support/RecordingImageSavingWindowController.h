// The saving window as the main window's tests see it: it records every
// message a caller sends with its arguments and saves nothing. Installed
// through ImageSavingWindowController::SetFactory.
#pragma once

#include <string>
#include <vector>

#include "ImageSavingWindowController.h"
#include "RecordingStub.h"

namespace lvtest
{
// Stands in for the saving window by overriding its setters: each one first runs the
// ImageSavingWindowController version, so the inherited state changes as it would in the real
// window, and then passes the message name and arguments to RecordingStub's record.
// startSavingAsync breaks this pattern and only records, so a test can check the whole setup of a
// save without a run starting.
class RecordingImageSavingWindowController : public ImageSavingWindowController, public RecordingStub
{
public:
    void setSharedEngine(SharedEngine* engine) override
    {
        ImageSavingWindowController::setSharedEngine(engine);
        record("setSharedEngine", engine);
    }
    void setSaveImageList(const std::vector<std::string>& paths) override
    {
        ImageSavingWindowController::setSaveImageList(paths);
        // The list goes into the record as one text, so a test compares a single argument whatever
        // the number of paths.
        record("setSaveImageList", PathsText(paths));
    }
    void setOUtputDirPath(const std::string& path) override
    {
        ImageSavingWindowController::setOUtputDirPath(path);
        record("setOUtputDirPath", path);
    }
    void setSaveFormat(int format) override
    {
        ImageSavingWindowController::setSaveFormat(format);
        record("setSaveFormat", format);
    }
    void setOutputImageSize(int size) override
    {
        ImageSavingWindowController::setOutputImageSize(size);
        record("setOutputImageSize", size);
    }
    void setColorSpace(int space) override
    {
        ImageSavingWindowController::setColorSpace(space);
        record("setColorSpace", space);
    }
    void setJPEGQuality(int quality) override
    {
        ImageSavingWindowController::setJPEGQuality(quality);
        record("setJPEGQuality", quality);
    }
    void setAdjustMode(int mode) override
    {
        ImageSavingWindowController::setAdjustMode(mode);
        record("setAdjustMode", mode);
    }
    void setAdjustSettings(const FIPSettings* settings) override
    {
        ImageSavingWindowController::setAdjustSettings(settings);
        // The record gets the pointer itself, not the values behind it, so it shows which settings
        // object was passed and not what it held.
        record("setAdjustSettings", settings);
    }
    void setAdjustNoiseSettings(const FNoiseSettings* settings) override
    {
        ImageSavingWindowController::setAdjustNoiseSettings(settings);
        record("setAdjustNoiseSettings", settings);
    }
    void setFilterValues(const float* values) override
    {
        ImageSavingWindowController::setFilterValues(values);
        record("setFilterValues", values);
    }
    void setNeedSaveSettings(bool need) override
    {
        ImageSavingWindowController::setNeedSaveSettings(need);
        record("setNeedSaveSettings", need);
    }
    // Recorded with the setting's exposure and contrast.
    void setCustomSettings(const FIPSettings& settings) override
    {
        ImageSavingWindowController::setCustomSettings(settings);
        record("setCustomSettings", settings.m_fExposure, settings.m_fContrast);
    }
    void setOutputFilePath(const std::string& path) override
    {
        ImageSavingWindowController::setOutputFilePath(path);
        record("setOutputFilePath", path);
    }
    using ImageSavingWindowController::setWhitePointColor;
    // The using-declaration above keeps any other base overloads of this name callable on this
    // class; without it, this override would hide them.
    void setWhitePointColor(const FColorFloat& colour) override
    {
        ImageSavingWindowController::setWhitePointColor(colour);
        record("setWhitePointColor", colour.R, colour.G, colour.B);
    }
    // The base version is deliberately not called here, since calling it would start the real
    // work.
    void startSavingAsync() override { record("startSavingAsync"); }

    // Reads the inherited field, which the base setter is left to update, rather than the record.
    bool needSaveSettings() const { return _needSaveSettings; }
    // Paths as recorded: "[a,b]".
    static std::string PathsText(const std::vector<std::string>& paths)
    {
        std::string text = "[";
        // The comma goes before every path but the first: "a" and "b" give "[a,b]", and an empty
        // list gives "[]". The parentheses are needed because + binds tighter than ?:.
        for (std::size_t i = 0; i < paths.size(); ++i)
            text += (i ? "," : "") + paths[i];
        return text + "]";
    }
};
} // namespace lvtest
