// The page "saving": the saving window in the middle of a run, the second
// of five raw files (a fixture written when the page is made, its thumbnail
// read through the manager pool as a run reads it) 45 % saved.
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <string>

#include "FIPManager.h"
#include "FImageFileListEntry.h"
#include "GalleryPages.h"
#include "ImageSavingWindowController.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "SCDiskPosix.h"
#include "VbnPathAddition.h"

namespace
{
// The window as a run shows it at one moment.
class PageController : public ImageSavingWindowController
{
public:
    void ShowMoment(const FImageFileListEntry& entry)
    {
        setIndexText("2 / 5");
        showImageEntry(&entry);
        setBarValue(45.0);
    }
};

class SavingWindowPage : public gallery::Page
{
public:
    SavingWindowPage()
    {
        RegisterStorageClassDisk();
        const std::string path = m_folder.path().toStdString() + "/DSC_0107.K7R";
        lvtest::K7RFixtureGenerator::Write(lvtest::K7RRecipe::ByName("F-basic"), path);
        const std::u16string url = convertPathToBrenikURLString(std::string_view(path));
        FImageFileListEntry entry;
        entry.SetImageURL(FUnicodeStr(reinterpret_cast<const unsigned short*>(url.c_str())));
        entry.GetPropsAndThumbnail(FIPManager::CreatePool(), ImageSavingRoad::kThumbnailSide,
                                   ImageSavingRoad::kThumbnailSide);
        m_controller.window();
        m_controller.ShowMoment(entry);
    }
    QWidget* window() override { return m_controller.window(); }

private:
    QTemporaryDir m_folder;
    PageController m_controller;
};

const gallery::PageRegistration kSavingPage("saving", [] { return std::make_unique<SavingWindowPage>(); });
}
