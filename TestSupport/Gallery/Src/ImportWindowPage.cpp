// The page "import": the camera import window in the middle of a run, the
// second of three pictures (a raw fixture written when the page is made, its
// thumbnail read through the manager pool) 40 % copied, the bar showing the
// run: nearly half full.
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <string>

#include "FIPManager.h"
#include "FImageFileListEntry.h"
#include "GalleryPages.h"
#include "ImportCameraWindowController.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "RunProgress.h"
#include "SCDiskPosix.h"
#include "VbnPathAddition.h"

namespace
{
// The window as a run shows it at one moment.
class ImportPageController : public ImportCameraWindowController
{
public:
    void ShowMoment(const FImageFileListEntry& entry)
    {
        _numOfImages = 3;
        setIndexText(2);
        showImageEntry(&entry);
        setBarValue(RunProgressPercent(2, 3, 40.0));
    }
};

class ImportWindowPage : public gallery::Page
{
public:
    ImportWindowPage()
    {
        RegisterStorageClassDisk();
        const std::string path = m_folder.path().toStdString() + "/IMG_0001.K7R";
        lvtest::K7RFixtureGenerator::Write(lvtest::K7RRecipe::ByName("F-basic"), path);
        const std::u16string url = convertPathToBrenikURLString(std::string_view(path));
        FImageFileListEntry entry;
        entry.SetImageURL(FUnicodeStr(reinterpret_cast<const unsigned short*>(url.c_str())));
        entry.GetPropsAndThumbnail(FIPManager::CreatePool(), 160, 160);
        m_controller.window();
        m_controller.ShowMoment(entry);
    }
    QWidget* window() override { return m_controller.window(); }

private:
    QTemporaryDir m_folder;
    ImportPageController m_controller;
};

const gallery::PageRegistration kImportPage("import", [] { return std::make_unique<ImportWindowPage>(); });
}
