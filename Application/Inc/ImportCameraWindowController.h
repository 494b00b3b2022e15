// The camera import window (nib "ImportCameraWindow"), as the main window
// drives it. A stand-in for now: it records what it is told.
#pragma once

#include <QWidget>

#include <string>

#include "FWindowController.h"
#include "RecordingStub.h"

class FImageFileList;

class ImportCameraWindowController : public FWindowController, public RecordingStub
{
public:
    ImportCameraWindowController() : FWindowController("ImportCameraWindow") {}

    // The camera's list; not owned.
    void setCameraImageList(FImageFileList* list)
    {
        m_list = list;
        record("setCameraImageList");
    }
    void setNeedDeleteAfterImport(bool needDelete)
    {
        m_needDelete = needDelete;
        record("setNeedDeleteAfterImport");
    }
    // 0 all images, 1 marked images, 2 selected images.
    void setImportKindTag(int tag)
    {
        m_kindTag = tag;
        record("setImportKindTag");
    }
    void setImportDestDirPath(const std::string& path)
    {
        m_destDirPath = path;
        record("setImportDestDirPath");
    }
    void startImport() { record("startImport"); }

    FImageFileList* cameraImageList() const { return m_list; }
    bool needDeleteAfterImport() const { return m_needDelete; }
    int importKindTag() const { return m_kindTag; }
    const std::string& importDestDirPath() const { return m_destDirPath; }

protected:
    QWidget* loadNib() override
    {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->resize(480, 360);
        return window;
    }

private:
    FImageFileList* m_list = nullptr;
    std::string m_destDirPath;
    int m_kindTag = 0;
    bool m_needDelete = false;
};
