// The page "grid-files": the thumbnail grid at size 192 over picture files
// made at start in a private folder (JPEG files with and without an EXIF
// thumbnail, one turned by its orientation, a TIFF file and K7R files), their
// pictures read by the grid's workers as in the main window.
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <string>

#include "ThumbnailFixtures.h"
#include "GalleryLayout.h"
#include "GalleryPages.h"
#include "K7RFixtureGenerator.h"
#include "Support/FileTestSupport.h"
#include "ThumbnailView.h"
#include "VbnPathAddition.h"

namespace
{
using namespace thumbfixtures;

// Bands of colour that show which way up a picture is: red at the top,
// blue at the bottom, green between.
Rgb Bands(int, int y, int height)
{
    if (y < height / 4)
        return {200, 40, 40};
    if (y >= height * 3 / 4)
        return {40, 60, 200};
    return {60, 170, 80};
}

class GridFilesPage : public gallery::Page
{
public:
    GridFilesPage()
    {
        lvtest::EnsureDiskRegistered();
        m_window.setWindowTitle("Thumbnail grid over files");
        auto* area = new QScrollArea(&m_window);
        area->setFrameShape(QFrame::NoFrame);
        m_grid = new ThumbnailView(area);
        area->setGeometry(0, 0, gallery::kGridViewportWidth + area->verticalScrollBar()->sizeHint().width(),
                          gallery::kGridFilesHeight);
        m_window.setFixedSize(area->width(), gallery::kGridFilesHeight);

        const auto bands = [](int height) { return [height](int x, int y) { return Bands(x, y, height); }; };
        Write("IMG_0001.JPG", MakeJpeg({.width = 960, .height = 640, .pixel = bands(640)}));
        Write("IMG_0002.JPG", MakeJpeg({.width = 800, .height = 600, .pixel = bands(600)}));
        Write("IMG_0003.JPG", MakeJpeg({.width = 960, .height = 640, .orientation = 6, .pixel = bands(640)}));
        Write("IMG_0004.JPG", MakeJpeg({.width = 640, .height = 960, .thumbnail = false, .pixel = bands(960)}));
        WriteTiff(Path("IMG_0005.TIF"), 500, 400, bands(400), 1);
        Add("IMG_0005.TIF");
        lvtest::K7RFixtureGenerator::Write("F-basic", Path("IMG_0006.K7R"));
        Add("IMG_0006.K7R");
        lvtest::K7RFixtureGenerator::Write("F-rot90", Path("IMG_0007.K7R"));
        Add("IMG_0007.K7R");
        m_grid->SetThumbnailArray(m_items);

        QTimer::singleShot(0, &m_window, [this] {
            m_grid->ChangeThumbnailSize(192);
            m_grid->UpdateThumbnailView(true, true, true);
        });
    }

    QWidget* window() override { return &m_window; }

    bool ready() override
    {
        if (m_grid->isMakingThumbnail())
            return false;
        for (const auto& item : *m_items)
            if (!item->largeThumbCGImage())
                return false;
        return true;
    }

private:
    std::string Path(const std::string& name) const { return m_folder.Path() + "/" + name; }
    void Write(const std::string& name, const Bytes& bytes)
    {
        lvtest::WriteFileBytes(Path(name), bytes);
        Add(name);
    }
    void Add(const std::string& name)
    {
        auto item = std::make_shared<NSThumbnailItem>();
        item->SetPath(Path(name));
        item->setFileName(std::u16string(name.begin(), name.end()));
        item->setFileURl(convertPathToBrenikURLString(std::string_view(Path(name))));
        m_items->push_back(std::move(item));
    }

    lvtest::TempFolder m_folder;
    QWidget m_window;
    ThumbnailView* m_grid = nullptr;
    std::shared_ptr<ThumbnailView::ItemArray> m_items = std::make_shared<ThumbnailView::ItemArray>();
};

const gallery::PageRegistration kGridFilesPage("grid-files", [] { return std::make_unique<GridFilesPage>(); });
}
