// What the print dialog's and pages' tests share: solid-colour JPEG files
// with a white band along their stored top edge (four portrait ones of
// 300 × 400, then a landscape one of 400 × 300), the shared printer set to
// a PDF printer on US Letter with 18-point margins (imageable 8.0 × 10.5
// inches), grid items of the files, and a scoped modal-run responder.
#pragma once

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include <memory>
#include <string>
#include <vector>

#include "ThumbnailFixtures.h"
#include "TestFolders.h"
#include "FModalRun.h"
#include "FPrintInfo.h"
#include "NSThumbnailItem.h"
#include "SCDiskPosix.h"

namespace lvtest
{
struct PrintColour
{
    std::uint8_t r, g, b;
};

// The fixtures' colours, in file order a to e.
inline const std::vector<PrintColour>& PrintFixtureColours()
{
    static const std::vector<PrintColour> colours = {
        {210, 40, 40}, {40, 190, 60}, {40, 70, 210}, {220, 200, 40}, {190, 40, 190}};
    return colours;
}

// Writes a.jpg .. e.jpg (the first `count`) into `folder`; their paths.
inline std::vector<std::string> WritePrintFixtures(const TempFolder& folder, int count = 5)
{
    std::vector<std::string> paths;
    const char* names[] = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
    for (int i = 0; i < count && i < 5; ++i)
    {
        thumbfixtures::JpegSpec spec;
        spec.width = i < 4 ? 300 : 400;
        spec.height = i < 4 ? 400 : 300;
        spec.thumbnail = false;
        const PrintColour colour = PrintFixtureColours()[static_cast<std::size_t>(i)];
        spec.pixel = [colour](int, int y) {
            return y < 16 ? thumbfixtures::Rgb{255, 255, 255} : thumbfixtures::Rgb{colour.r, colour.g, colour.b};
        };
        const Bytes bytes = thumbfixtures::MakeJpeg(spec);
        const std::string path = folder / names[i];
        EXPECT_TRUE(WriteFile(path, std::string(bytes.begin(), bytes.end())));
        paths.push_back(path);
    }
    return paths;
}

inline std::shared_ptr<NSThumbnailItem> PrintItem(const std::string& path, std::uint64_t size = 1000)
{
    auto item = std::make_shared<NSThumbnailItem>();
    const std::string name = path.substr(path.find_last_of('/') + 1);
    item->setFileName(std::u16string(name.begin(), name.end()));
    item->SetPath(path);
    item->SetFileSize(size);
    return item;
}

// The shared printer as a PDF printer on US Letter with 18-point margins.
class ScopedLetterPrinter
{
public:
    ScopedLetterPrinter()
    {
        RegisterStorageClassDisk();
        FPrintInfo& info = FPrintInfo::sharedPrintInfo();
        info.ClearInjected();
        info.InjectPaperOptions(std::nullopt);
        QPrinter& printer = info.printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString());
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                          QMarginsF(18, 18, 18, 18), QPageLayout::Point));
    }
    ~ScopedLetterPrinter()
    {
        FPrintInfo::sharedPrintInfo().ClearInjected();
        FPrintInfo::sharedPrintInfo().printer().setOutputFileName(QString());
    }
    ScopedLetterPrinter(const ScopedLetterPrinter&) = delete;
    ScopedLetterPrinter& operator=(const ScopedLetterPrinter&) = delete;
};

class ScopedPrintResponder
{
public:
    explicit ScopedPrintResponder(FModalRun::Responder responder)
        : m_previous(FModalRun::SetResponder(std::move(responder)))
    {
    }
    ~ScopedPrintResponder() { FModalRun::SetResponder(std::move(m_previous)); }
    ScopedPrintResponder(const ScopedPrintResponder&) = delete;
    ScopedPrintResponder& operator=(const ScopedPrintResponder&) = delete;

private:
    FModalRun::Responder m_previous;
};

// Answers the print panel by printing into the PDF file `pdf`; any other
// dialog is cancelled.
inline FModalRun::Responder PrintIntoPdf(const std::string& pdf)
{
    return [pdf](QDialog& dialog) {
        auto* panel = dynamic_cast<QPrintDialog*>(&dialog);
        if (panel == nullptr)
            return 0;
        panel->printer()->setOutputFileName(QString::fromStdString(pdf));
        return static_cast<int>(QDialog::Accepted);
    };
}
} // namespace lvtest
