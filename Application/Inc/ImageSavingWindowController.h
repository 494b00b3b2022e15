// The batch-save window (nib "ImageSavingWindow"), as the main window drives
// it. A stand-in for now: it records what it is told.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "FIPSettings.h"
#include "FNoiseSettings.h"
#include "FWindowController.h"
#include "RecordingStub.h"

// Holds the parameters of a batch save and records each one as it arrives. The main window sets
// the paths, the output folder and the options, then calls startSavingAsync, which records the
// request. Most setters also fill a field that a getter returns, so the values can be read back at
// any time. The window itself is a bare widget that the base class asks loadNib for on first use.
class MainWindowController;

class ImageSavingWindowController : public FWindowController, public RecordingStub
{
public:
    ImageSavingWindowController() : FWindowController("ImageSavingWindow") {}

    void setMainWindowController(MainWindowController* controller)
    {
        // Not owned: the pointer is only kept and handed back, so the controller it names must
        // outlive its use through the getter.
        m_mainWindowController = controller;
        record("setMainWindowController", controller);
    }
    void setSaveImageList(const std::vector<std::string>& paths)
    {
        // Replaces the whole earlier list and keeps a copy, so the caller's vector may change
        // afterwards.
        m_paths = paths;
        record("setSaveImageList", PathsText(paths));
    }
    void setOUtputDirPath(const std::string& path)
    {
        m_outputDirPath = path;
        record("setOUtputDirPath", path);
    }
    void startSavingAsync() { record("startSavingAsync"); }
    // The batch's options (each recorded with its value).
    void setSaveFormat(int format) { record("setSaveFormat", m_saveFormat = format); }
    // The assignment inside the call stores the value and passes on what was stored, so
    // setOutputImageSize(2) leaves 2 in the field and records 2. There is no range check in this
    // or the other int options.
    void setOutputImageSize(int size) { record("setOutputImageSize", m_outputImageSize = size); }
    void setColorSpace(int space) { record("setColorSpace", m_colorSpace = space); }
    void setJPEGQuality(int quality) { record("setJPEGQuality", m_jpegQuality = quality); }
    void setAdjustMode(int mode) { record("setAdjustMode", m_adjustMode = mode); }
    // Null: each file's own (or automatic) settings.
    void setAdjustSettings(const FIPSettings* settings) { record("setAdjustSettings", settings); }
    // Like the settings pointer above, this one is recorded but not kept in a field, so no getter
    // returns it.
    void setAdjustNoiseSettings(const FNoiseSettings* settings) { record("setAdjustNoiseSettings", settings); }
    // Nine chain values, or null for the neutral ones.
    void setFilterValues(const float* values) { record("setFilterValues", values); }
    void setNeedSaveSettings(bool need) { record("setNeedSaveSettings", m_needSaveSettings = need); }
    // The named setting (copied); recorded with its exposure and contrast.
    void setCustomSettings(const FIPSettings& settings)
    {
        // The flag tells a named setting that was passed in from the initial value of the field.
        // Nothing in this class resets it, and the adjust mode is not touched; that is set
        // separately.
        m_customSettings = settings;
        m_hasCustomSettings = true;
        record("setCustomSettings", settings.m_fExposure, settings.m_fContrast);
    }
    int saveFormat() const { return m_saveFormat; }
    int outputImageSize() const { return m_outputImageSize; }
    int colorSpace() const { return m_colorSpace; }
    int jpegQuality() const { return m_jpegQuality; }
    int adjustMode() const { return m_adjustMode; }
    bool needSaveSettings() const { return m_needSaveSettings; }
    bool hasCustomSettings() const { return m_hasCustomSettings; }
    const FIPSettings& customSettings() const { return m_customSettings; }
    MainWindowController* mainWindowController() const { return m_mainWindowController; }
    // Paths as recorded: "[a,b]".
    static std::string PathsText(const std::vector<std::string>& paths)
    {
        std::string text = "[";
        // The comma goes before each path but the first, so no paths give "[]". A comma within a
        // path is not escaped.
        for (std::size_t i = 0; i < paths.size(); ++i)
            text += (i ? "," : "") + paths[i];
        return text + "]";
    }

    const std::vector<std::string>& saveImageList() const { return m_paths; }
    const std::string& outputDirPath() const { return m_outputDirPath; }

protected:
    QWidget* loadNib() override
    {
        // Made without a parent, so no other widget frees it, and left hidden until showWindow.
        auto* window = new QWidget(nullptr, Qt::Window);
        window->resize(420, 140);
        return window;
    }

private:
    MainWindowController* m_mainWindowController = nullptr;
    std::vector<std::string> m_paths;
    std::string m_outputDirPath;
    int m_saveFormat = 0;
    int m_outputImageSize = 0;
    int m_colorSpace = 0;
    int m_jpegQuality = 0;
    int m_adjustMode = 0;
    bool m_needSaveSettings = false;
    bool m_hasCustomSettings = false;
    FIPSettings m_customSettings{};
};
