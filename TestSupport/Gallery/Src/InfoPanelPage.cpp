// The image information panel's pages: the panel showing a JPEG file made
// by the program's writer with the capture facts a camera records
// ("infopanel-jpeg"), and a raw fixture at ISO 800 ("infopanel-raw"). The
// files are written into a temporary folder when the page is made.
#include <QTemporaryDir>
#include <QWidget>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FJPEGLineWriter.h"
#include "FPixmap.h"
#include "FPropList.h"
#include "GalleryPages.h"
#include "ImageInfoPanelController.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "SCDiskPosix.h"

namespace
{
// A 320 x 240 JPEG file: a sky over a green field, with the camera's facts.
void WriteJpeg(const std::string& path)
{
    FPropList props(nullptr, "props");
    // Each pair is a property name and its value, both as text, numbers included.
    const char* pairs[][2] = {{"CAMMANUF", "TORVA"}, {"CAMMODEL", "TORVA KR24"}, {"TIME", "1781966527"},
                              {"PMODE", "A"},        {"EXPNET", "0.3"},          {"ISO", "200"},
                              {"WB_DESC", "Daylight"}, {"FLASH", "OFF"},         {"SH_DESC", "1/250"},
                              {"AP_DESC", "5.6"},    {"AEMODE", "8"},            {"AFMODE", "AF-S"},
                              {"FLENGTH", "35"},     {"LENSFRANGE", "18 to 50"}, {"RESOLUTION", "HI"},
                              {"DRIVE", "SINGLE"},   {"FIRMVERS", "1.02"},       {"CM_DESC", "NORMAL"}};
    for (const auto& pair : pairs)
        props.AddPropPair(pair[0], pair[1]);
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    std::vector<unsigned char> stream;
    FJPEGLineWriter writer(stream, 9, true);
    writer.SetDimensions(kWidth, kHeight, FPixelClass24RGB::Type());
    // The properties go in after the dimensions and before the first row, as a JPEG file carries
    // its metadata ahead of the picture data.
    writer.WriteProperties(&props);
    std::vector<unsigned char> row(kWidth * 3);
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            // The sky takes rows 0 to 143 of 240. Its red grows from 90 to 137 and its green from
            // 150 to 185 going down; the field's green steps from 140 to 149 across each 40
            // columns. All values fit a byte.
            const bool sky = y < kHeight * 3 / 5;
            row[3 * x] = static_cast<unsigned char>(sky ? 90 + y / 3 : 60);
            row[3 * x + 1] = static_cast<unsigned char>(sky ? 150 + y / 4 : 140 + (x % 40) / 4);
            row[3 * x + 2] = static_cast<unsigned char>(sky ? 230 : 50);
        }
        // The same row buffer is refilled for each line, and lines are passed from top to bottom.
        writer.WriteLine(row.data(), FPixelClass24RGB::Type());
    }
    // The stream is read only after the writer has finished it.
    writer.Finish();
    // The temporary file object closes at the end of this statement, so the file can be opened
    // once the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                static_cast<std::streamsize>(stream.size()));
}

// m_folder is declared before m_panel and so destroyed after it: the temporary files outlast the
// panel that shows them.
class InfoPanelPage : public gallery::Page
{
public:
    explicit InfoPanelPage(bool raw)
    {
        // Registered first, since the panel reads the file through the file space.
        RegisterStorageClassDisk();
        const std::string folder = m_folder.path().toStdString();
        std::string path;
        if (raw)
        {
            path = folder + "/DSC_0042.K7R";
            lvtest::K7RRecipe recipe = lvtest::K7RRecipe::ByName("F-basic");
            // Changes this page's own recipe object, and must come before Write for the file to
            // carry ISO 800.
            recipe.SetProperty("ISO", "800");
            lvtest::K7RFixtureGenerator::Write(recipe, path);
        }
        else
        {
            path = folder + "/IMG_0042.JPG";
            WriteJpeg(path);
        }
        m_panel.window();
        // By now the file is complete on disk. The selection is a list, here with one path.
        m_panel.setSelectedFilePath(std::vector<std::string>{path});
    }
    QWidget* window() override { return m_panel.window(); }

private:
    QTemporaryDir m_folder;
    ImageInfoPanelController m_panel;
};

const gallery::PageRegistration kJpegPage("infopanel-jpeg", [] { return std::make_unique<InfoPanelPage>(false); });
// The flag picks the branch in the constructor: true writes the raw fixture, false the JPEG file.
const gallery::PageRegistration kRawPage("infopanel-raw", [] { return std::make_unique<InfoPanelPage>(true); });
}
