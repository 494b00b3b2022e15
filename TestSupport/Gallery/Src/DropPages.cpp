// What a drop of files and folders on the folder tree shows: the question
// before an item is replaced (with "Replace All" while more conflicts
// follow) and the progress window without its Cancel button.
#include <QMessageBox>
#include <QWidget>

#include <memory>

#include "FQtAlertPresenter.h"
#include "FileSystemBrowserOutlineView.h"
#include "FileSystemDataSource.h"
#include "GalleryPages.h"
#include "SimpleProgressWindowController.h"

namespace
{
class ReplaceQuestionPage : public gallery::Page
{
public:
    ReplaceQuestionPage()
        : m_box(FQtAlertPresenter::MakeBox(FileSystemDataSource::ReplaceQuestion("Holiday 2024", false, true), nullptr))
    {
        // A message box without an escape button refuses to close, which
        // would keep the gallery from ending after its screenshot.
        m_box->setEscapeButton(m_box->buttons().back());
    }
    QWidget* window() override { return m_box.get(); }

private:
    std::unique_ptr<QMessageBox> m_box;
};

const gallery::PageRegistration kReplaceQuestionPage("replace-question",
                                                     [] { return std::make_unique<ReplaceQuestionPage>(); });

const gallery::PageRegistration kDropProgressPage("drop-progress", [] {
    auto page = std::make_unique<gallery::ControllerPage<SimpleProgressWindowController>>();
    page->controller().setCancelButtonHidden(true);
    page->controller().setProgressValue(200.0 / 3);
    return page;
});
}
