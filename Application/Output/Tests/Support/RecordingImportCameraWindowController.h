// The camera import window as the main window's tests see it: it records
// every message a caller sends and imports nothing. Installed through
// ImportCameraWindowController::SetFactory while a RecordingImportWindows
// lives.
#pragma once

#include <memory>
#include <string>

#include "ImportCameraWindowController.h"
#include "RecordingStub.h"

namespace lvtest
{
class RecordingImportCameraWindowController : public ImportCameraWindowController, public RecordingStub
{
public:
    void setCameraImageList(FImageFileList* list) override
    {
        ImportCameraWindowController::setCameraImageList(list);
        record("setCameraImageList", list);
    }
    void setNeedDeleteAfterImport(bool needDelete) override
    {
        ImportCameraWindowController::setNeedDeleteAfterImport(needDelete);
        record("setNeedDeleteAfterImport", needDelete);
    }
    void setImportKindTag(int tag) override
    {
        ImportCameraWindowController::setImportKindTag(tag);
        record("setImportKindTag", tag);
    }
    void setImportDestDirPath(const std::string& path) override
    {
        ImportCameraWindowController::setImportDestDirPath(path);
        record("setImportDestDirPath", path);
    }
    void startImport() override { record("startImport"); }
};

// Installs the recording window for its life.
class RecordingImportWindows
{
public:
    RecordingImportWindows()
    {
        m_previous = ImportCameraWindowController::SetFactory(
            [] { return std::make_unique<RecordingImportCameraWindowController>(); });
    }
    ~RecordingImportWindows() { ImportCameraWindowController::SetFactory(std::move(m_previous)); }
    RecordingImportWindows(const RecordingImportWindows&) = delete;
    RecordingImportWindows& operator=(const RecordingImportWindows&) = delete;

private:
    ImportCameraWindowController::Factory m_previous;
};
} // namespace lvtest
