// The rename pages: the batch rename panel with four selected files and the
// single-file rename panel with a name typed in, as the program opens them
// (the files need not exist until a rename runs).
#include <QLineEdit>
#include <QWidget>

#include "GalleryPages.h"
#include "OneRenamePanelController.h"
#include "RenamePanelController.h"

namespace
{
class RenamePage : public gallery::Page
{
public:
    RenamePage()
    {
        m_controller.setSelectedFiles({u"/home/photographer/Pictures/Coast/IMG_0412.K7R",
                                       u"/home/photographer/Pictures/Coast/IMG_0413.K7R",
                                       u"/home/photographer/Pictures/Coast/IMG_0413.JPG",
                                       u"/home/photographer/Pictures/Coast/Harbour.tif"});
        m_controller.window();
        m_controller.mNewFileNameText->setText(QStringLiteral("Coast-"));
        m_controller.mStartNumberText->setText(QStringLiteral("1"));
    }
    QWidget* window() override { return m_controller.window(); }

private:
    RenamePanelController m_controller;
};

class OneRenamePage : public gallery::Page
{
public:
    OneRenamePage()
    {
        m_controller.setSelectedFiles({u"/home/photographer/Pictures/Coast/IMG_0412.K7R"});
        m_controller.window();
        m_controller.mRenameText->setText(QStringLiteral("Harbour at dusk"));
    }
    QWidget* window() override { return m_controller.window(); }

private:
    OneRenamePanelController m_controller;
};

const gallery::PageRegistration kRenamePage("rename", [] { return std::make_unique<RenamePage>(); });
const gallery::PageRegistration kOneRenamePage("onerename", [] { return std::make_unique<OneRenamePage>(); });
}
