// The batch-save window (nib "ImageSavingWindow"), as the main window drives
// it. A stand-in for now: it records what it is told.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "FWindowController.h"
#include "RecordingStub.h"

class MainWindowController;

class ImageSavingWindowController : public FWindowController, public RecordingStub
{
public:
    ImageSavingWindowController() : FWindowController("ImageSavingWindow") {}

    void setMainWindowController(MainWindowController* controller)
    {
        m_mainWindowController = controller;
        record("setMainWindowController");
    }
    void setSaveImageList(const std::vector<std::string>& paths)
    {
        m_paths = paths;
        record("setSaveImageList");
    }
    void setOUtputDirPath(const std::string& path)
    {
        m_outputDirPath = path;
        record("setOUtputDirPath");
    }
    void startSavingAsync() { record("startSavingAsync"); }

    const std::vector<std::string>& saveImageList() const { return m_paths; }
    const std::string& outputDirPath() const { return m_outputDirPath; }

protected:
    QWidget* loadNib() override
    {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->resize(420, 140);
        return window;
    }

private:
    MainWindowController* m_mainWindowController = nullptr;
    std::vector<std::string> m_paths;
    std::string m_outputDirPath;
};
