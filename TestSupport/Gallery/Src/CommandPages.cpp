// What the main window's commands on the selected images show: the question
// before the selected pictures are removed, as it reads when some of them are
// locked.
#include <QMessageBox>
#include <QWidget>

#include <memory>

#include "FQtAlertPresenter.h"
#include "GalleryPages.h"
#include "MainWindowController.h"

namespace
{
class RemoveQuestionPage : public gallery::Page
{
public:
    RemoveQuestionPage() : m_box(FQtAlertPresenter::MakeBox(MainWindowController::TrashQuestion(true), nullptr))
    {
        // Without an escape button the box refuses to close, which would
        // keep the gallery from ending after its screenshot.
        m_box->setEscapeButton(m_box->buttons().back());
    }
    QWidget* window() override { return m_box.get(); }

private:
    std::unique_ptr<QMessageBox> m_box;
};

const gallery::PageRegistration kRemoveQuestionPage("remove-question",
                                                    [] { return std::make_unique<RemoveQuestionPage>(); });
}
