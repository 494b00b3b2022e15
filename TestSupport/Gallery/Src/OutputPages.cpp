// The main window's output sheets over a grid of three pictures (two raw
// files, one marked, and a JPEG file): "savesheet" (the batch-save folder
// panel with its options), "saveoptions" (the same panel while only the JPEG
// file is selected, so that the group of selected raw files is empty and its
// cell disabled), "exportsheet" (the JPEG-export panel) and
// "exportquestion" (the question an export asks when its output exists, in
// a folder made for the page).
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include <string>

#include "GalleryPages.h"
#include "JPEGExportOptionViewOwner.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "ThumbnailView.h"

namespace
{
class OutputPage : public gallery::Page
{
public:
    enum Kind
    {
        kSaveSheet,
        kSaveOptions,
        kExportSheet,
        kExportQuestion,
    };
    explicit OutputPage(Kind kind) : m_kind(kind) {}
    ~OutputPage() override
    {
        if (!m_folder.empty())
        {
            unlink((m_folder + "/IMG_0001.jpg").c_str());
            rmdir(m_folder.c_str());
        }
    }

    QWidget* window() override
    {
        QWidget* window = m_controller.window();
        if (!m_filled)
        {
            m_filled = true;
            auto items = std::make_shared<ThumbnailView::ItemArray>();
            const struct
            {
                const char* name;
                bool marked;
            } fakes[] = {{"IMG_0001.K7R", true}, {"IMG_0002.JPG", false}, {"IMG_0003.K7R", false}};
            for (const auto& fake : fakes)
            {
                auto item = std::make_shared<NSThumbnailItem>();
                item->SetPath(std::string("/gallery/") + fake.name);
                const std::string name = fake.name;
                item->setFileName(std::u16string(name.begin(), name.end()));
                item->SetFileSize(25165824);
                item->setOrgImgWidth(6000);
                item->setOrgImgHeight(4000);
                item->SetMark(fake.marked);
                items->push_back(item);
            }
            m_controller.mThumbnailView->SetThumbnailArray(items);
            m_controller.mThumbnailView->setSelIndexes({m_kind == kSaveOptions ? 1 : 0});
            m_controller.mThumbnailView->SetSelectState();
            m_controller.mThumbnailView->UpdateThumbnailView(true, true, true);
            // The sheet (or the export) opens from the event loop once the
            // window shows.
            QTimer::singleShot(300, window, [this] { open(); });
        }
        return window;
    }

    // Waits until what the page opened is up.
    bool ready() override
    {
        QWidget* modal = QApplication::activeModalWidget();
        return modal != nullptr && modal->isVisible();
    }

private:
    void open()
    {
        switch (m_kind)
        {
        case kSaveSheet:
        case kSaveOptions:
            m_controller.saveImage(nullptr);
            break;
        case kExportSheet:
            m_controller.jpegExport(nullptr);
            break;
        case kExportQuestion:
        {
            char pattern[] = "/tmp/lv-gallery-XXXXXX";
            if (mkdtemp(pattern) == nullptr)
                return;
            m_folder = pattern;
            if (FILE* file = fopen((m_folder + "/IMG_0001.jpg").c_str(), "w"))
                fclose(file);
            auto* panel = new QFileDialog(m_controller.mWindow);
            panel->setOption(QFileDialog::DontUseNativeDialog);
            panel->setFileMode(QFileDialog::Directory);
            panel->selectFile(QString::fromStdString(m_folder));
            m_controller.jpegExportDidEnd(panel, 1, JPEGExportOptionViewOwner::Make().release());
            delete panel;
            break;
        }
        }
    }

    MainWindowController m_controller;
    Kind m_kind;
    bool m_filled = false;
    std::string m_folder;
};

const gallery::PageRegistration kSaveSheetPage("savesheet",
                                               [] { return std::make_unique<OutputPage>(OutputPage::kSaveSheet); });
const gallery::PageRegistration kSaveOptionsPage("saveoptions",
                                                 [] { return std::make_unique<OutputPage>(OutputPage::kSaveOptions); });
const gallery::PageRegistration kExportSheetPage("exportsheet",
                                                 [] { return std::make_unique<OutputPage>(OutputPage::kExportSheet); });
const gallery::PageRegistration kExportQuestionPage(
    "exportquestion", [] { return std::make_unique<OutputPage>(OutputPage::kExportQuestion); });
}
