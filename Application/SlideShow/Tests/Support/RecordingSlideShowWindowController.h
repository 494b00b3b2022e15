// The slide show as the main window's tests see it: it records the paths it
// is handed (as given, without looking at the files) and loads nothing: its
// pool is a scripted one. Installed through SlideShowWindowController::SetFactory.
#pragma once

#include <string>
#include <vector>

#include "RecordingStub.h"
#include "Support/ScriptedManager.h"
#include "SlideShowWindowController.h"

namespace lvtest
{
class RecordingSlideShowWindowController : public SlideShowWindowController, public RecordingStub
{
public:
    RecordingSlideShowWindowController() { setPool(&m_pool); }

    void setFilePath(const std::vector<std::string>& paths) override
    {
        m_paths = paths;
        std::string text = "[";
        for (std::size_t i = 0; i < paths.size(); ++i)
            text += (i ? "," : "") + paths[i];
        record("setFilePath", text + "]");
    }
    const std::vector<std::string>& recordedPaths() const { return m_paths; }

private:
    ScriptedManager m_pool;
    std::vector<std::string> m_paths;
};
} // namespace lvtest
