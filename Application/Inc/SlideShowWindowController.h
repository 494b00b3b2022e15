// The slide show (nib "SlideShowWindow"), as the main window drives it. A
// stand-in for now: it records what it is told.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "FWindowController.h"
#include "RecordingStub.h"

class SlideShowWindowController : public FWindowController, public RecordingStub
{
public:
    SlideShowWindowController() : FWindowController("SlideShowWindow") {}

    void setFilePath(const std::vector<std::string>& paths)
    {
        m_paths = paths;
        std::string text = "[";
        for (std::size_t i = 0; i < paths.size(); ++i)
            text += (i ? "," : "") + paths[i];
        record("setFilePath", text + "]");
    }
    const std::vector<std::string>& filePaths() const { return m_paths; }

protected:
    QWidget* loadNib() override
    {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->resize(640, 480);
        return window;
    }

private:
    std::vector<std::string> m_paths;
};
