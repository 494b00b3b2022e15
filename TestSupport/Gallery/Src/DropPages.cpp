// What a drop of files and folders on the folder tree shows: the question
// before an item is replaced (with "Replace All" while more conflicts
// follow), the progress window of a drop that moves, without its Cancel
// button, and the message that names what a drop refused or could not do.
#include <QMessageBox>
#include <QWidget>

#include <memory>

#include "DropRoad.h"
#include "FQtAlertPresenter.h"
#include "FQtText.h"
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

// A drop that met a named pipe and a file it could not read.
class DropProblemsPage : public gallery::Page
{
public:
    DropProblemsPage()
    {
        DropRoad::Report report;
        DropRoad::Outcome pipe;
        pipe.source = "/home/me/Desktop/pipe.jpg";
        pipe.result = DropRoad::Result::kRefused;
        DropRoad::Outcome unreadable;
        unreadable.source = "/home/me/Desktop/IMG_0042.K7R";
        unreadable.result = DropRoad::Result::kFailed;
        report.items = {pipe, unreadable};
        FAlert::Request request;
        DropRoad::ProblemAlert(report, request);
        m_box.reset(FQtAlertPresenter::MakeBox(request, nullptr));
        m_box->setEscapeButton(m_box->buttons().back());
    }
    QWidget* window() override { return m_box.get(); }

private:
    std::unique_ptr<QMessageBox> m_box;
};

const gallery::PageRegistration kDropProblemsPage("drop-problems", [] { return std::make_unique<DropProblemsPage>(); });

const gallery::PageRegistration kDropProgressPage("drop-progress", [] {
    auto page = std::make_unique<gallery::ControllerPage<SimpleProgressWindowController>>();
    page->controller().setCancelButtonHidden(true);
    // A drop that moves, at its second of three items.
    page->controller().window()->setWindowTitle(FQtText::Localized("DropProgressMoveTitle"));
    page->controller().setMessage(FQtText::Localized("DropProgressMoving").arg(QStringLiteral("IMG_0002.jpg"), "2", "3"));
    page->controller().setProgressValue(200.0 / 3);
    return page;
});
}
