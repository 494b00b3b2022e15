// The main window's automatic-launch sheet, its box checked as on a first
// start (a missing preference file means on).
#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>

#include <memory>

#include "GalleryPages.h"
#include "SetAutoLaunchSheet.h"

namespace
{
class AutoLaunchSheetPage : public gallery::Page
{
public:
    AutoLaunchSheetPage()
    {
        m_sheet.reset(SetAutoLaunchSheet(nullptr, m_button, m_checkBox));
        m_checkBox->setChecked(true);
    }
    QWidget* window() override { return m_sheet.get(); }

private:
    QPushButton* m_button = nullptr;
    QAbstractButton* m_checkBox = nullptr;
    std::unique_ptr<QDialog> m_sheet;
};

const gallery::PageRegistration kAutoLaunchPage("autolaunch", [] { return std::make_unique<AutoLaunchSheetPage>(); });
}
