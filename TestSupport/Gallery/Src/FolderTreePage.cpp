// The folder tree page: the main window's folder tree over a private folder
// tree made for the page (two volumes, "Photos" and "Backup"), with one folder
// selected, as the main window shows it.
#include <QBoxLayout>
#include <QWidget>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "FPlatformVolumes.h"
#include "FileSystemBrowserDelegate.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemItem.h"
#include "GalleryLayout.h"
#include "GalleryPages.h"

namespace
{
// The main window's part, which the page does not have.
class NoController : public FileSystemBrowserDelegate
{
public:
    void setIsAscending(bool) override {}
    void UpdateFolderContents() override {}
    // The page never stands for a camera view. The callbacks around this one do nothing, so
    // selecting a folder changes only the tree.
    bool isTargetViewCamera() const override { return false; }
    void MakeSelectFolderImageArray() override {}
    void refreshThumbnailView(void*) override {}
    void copyFromCamera(const std::vector<std::string>&, const std::string&) override {}
};

// The window owns its layout and the view through Qt parentage, while the view is handed a pointer
// to m_controller. That is why the destructor body deletes the window, before the members go.
class FolderTreePage : public gallery::Page
{
public:
    FolderTreePage()
    {
        const char* tmp = getenv("TMPDIR");
        // TMPDIR counts only when it is an absolute path; unset, empty or relative falls back to
        // /tmp. mkdtemp needs the six trailing X's and overwrites them in place, hence a writable
        // string.
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/lv-gallery-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
        {
            perror("lv_gallery: cannot make a private temporary folder");
            exit(1);
        }
        m_folder = pattern;
        const std::string photos = m_folder + "/Photos";
        const std::string backup = m_folder + "/Backup";
        // mkdir makes one level at a time, so each parent stands before its children in this list.
        for (const std::string& path :
             {photos, photos + "/2024", photos + "/2024/01 Winter walks", photos + "/2024/05 Lake Orta",
              photos + "/2024/08 Harbour", photos + "/2024/08 Harbour/Selects", photos + "/2025",
              photos + "/2025/03 Portraits", photos + "/Family", photos + "/Prints", photos + "/.cache", backup,
              backup + "/Archive 2019", backup + "/Archive 2020"})
            mkdir(path.c_str(), 0755);

        FPlatformVolume first;
        first.name = "Photos";
        first.mountPoint = photos;
        FPlatformVolume second;
        second.name = "Backup";
        second.mountPoint = backup;
        // The volumes are replaced and the old root items released before the view is built, so
        // that the tree starts from these two folders instead of the machine's own volumes.
        FPlatformVolumes::OverrideForTesting({first, second});
        FileSystemItem::releaseRootItems();

        m_window = new QWidget(nullptr, Qt::Window);
        m_window->setWindowTitle("Folders");
        m_window->resize(gallery::kFolderTreeWidth, gallery::kFolderTreeHeight);
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new FileSystemBrowserOutlineView(&m_controller, m_window);
        layout->addWidget(m_view);
        m_view->selectFolder(photos + "/2024/08 Harbour");
        // Row 1 is the second top-level row; Backup is second in the list given above.
        m_view->expand(m_view->model()->index(1, 0));
    }
    ~FolderTreePage() override
    {
        // The view goes first, then the root items, then the volume list, and the folders on disk
        // last, so nothing is removed while a later user of it remains.
        delete m_window;
        FileSystemItem::releaseRootItems();
        FPlatformVolumes::OverrideForTesting({});
        // With an error code remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    QWidget* window() override { return m_window; }

private:
    std::string m_folder;
    NoController m_controller;
    QWidget* m_window = nullptr;
    FileSystemBrowserOutlineView* m_view = nullptr;
};

// Only the maker is stored at start-up; the temporary folder is made when this page is asked for.
const gallery::PageRegistration kFolderTreePage("folders", [] { return std::make_unique<FolderTreePage>(); });
}
