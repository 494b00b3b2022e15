// The print dialog over four pictures of the grid on US Letter: the
// paper-shaped page in its dark-grey box with the red frame of the
// printable area.
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FJPEGLineWriter.h"
#include "FPrintInfo.h"
#include "Support/FileTestSupport.h"
#include "GalleryPages.h"
#include "NSThumbnailItem.h"
#include "PrintController.h"

namespace
{
// A portrait picture of one colour with a white band along its top.
void WritePrintPicture(const std::string& path, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Three bytes a pixel make 900 bytes a row and 360000 in all. The cast comes first so that the
    // product is computed as size_t.
    const int w = 300;
    const int h = 400;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Rows are packed without padding: x = 2, y = 1 gives (300 + 2) * 3 = byte 906.
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 3];
            // Rows 0 to 15 are white, which makes the top edge recognisable if the picture is
            // turned or cropped.
            const bool band = y < 16;
            p[0] = band ? 255 : r;
            p[1] = band ? 255 : g;
            p[2] = band ? 255 : b;
        }
    FJPEGLineWriter writer(lvtest::DiskURL(path).GetUnicodeString(), 10, true);
    writer.SetDimensions(w, h, 7);
    writer.WriteProperties(nullptr);
    // Rows go to the writer one at a time from the top, after the dimensions are set and before
    // Finish; row y starts at byte y * 900.
    for (int y = 0; y < h; ++y)
        writer.WriteLine(&pixels[static_cast<std::size_t>(y) * w * 3], 7);
    writer.Finish();
}

class PrintPage : public gallery::Page
{
public:
    // Sets the paper, writes four real JPEG files, then builds the dialog over them. The layout
    // goes into the shared print info, so it stays set after this page is gone. Letter is 612 x
    // 792 points, so the margins leave 576 x 756.
    PrintPage()
    {
        lvtest::EnsureDiskRegistered();
        // US Letter with 18-point margins, whatever the locale's paper.
        FPrintInfo::sharedPrintInfo().printer().setPageLayout(QPageLayout(
            QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18), QPageLayout::Point));
        const struct
        {
            const char* name;
            std::uint8_t r, g, b;
        } pictures[] = {{"IMG_0101.JPG", 210, 40, 40},
                        {"IMG_0102.JPG", 40, 190, 60},
                        {"IMG_0103.JPG", 40, 70, 210},
                        {"IMG_0104.JPG", 220, 200, 40}};
        PrintController::ItemArray items;
        for (const auto& picture : pictures)
        {
            const std::string path = m_folder.Path() + "/" + picture.name;
            WritePrintPicture(path, picture.r, picture.g, picture.b);
            auto item = std::make_shared<NSThumbnailItem>();
            item->SetPath(path);
            const std::string name = picture.name;
            // Widens each char to one UTF-16 unit, which is right only for ASCII names such as
            // these.
            item->setFileName(std::u16string(name.begin(), name.end()));
            // A fixed figure, not the measured size of the file just written.
            item->SetFileSize(180000);
            items.push_back(item);
        }
        m_controller = PrintController::Make();
        // The pictures are handed over before loadNib, so they are already there when the dialog
        // is loaded.
        m_controller->setImageFileInfoArrayAllImage(items, {}, {});
        m_controller->loadNib();
    }
    QWidget* window() override { return m_controller->printDialogWindow(); }

private:
    // Declared before the controller and so destroyed after it: the folder object outlasts the
    // dialog that was given paths inside it.
    lvtest::TempFolder m_folder;
    std::unique_ptr<PrintController> m_controller;
};

const gallery::PageRegistration kPrintPage("print", [] { return std::make_unique<PrintPage>(); });
} // namespace
