// The main window with one of its menus open over a selection of three
// grid items (a raw file, a locked JPEG file, a small TIFF file): the items
// as the menu rules enable, check and title them. "mainmenu-edit" and
// "mainmenu-view".
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "GalleryPages.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "ThumbnailView.h"

namespace
{
class MainMenuPage : public gallery::Page
{
public:
    explicit MainMenuPage(int menuIndex) : m_menuIndex(menuIndex) {}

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
                unsigned width, height;
                bool locked, marked;
            } fakes[] = {{"IMG_0001.K7R", 6000, 4000, false, true}, {"IMG_0002.JPG", 3000, 2000, true, false},
                         {"small.tif", 80, 60, false, false}};
            for (const auto& fake : fakes)
            {
                auto item = std::make_shared<NSThumbnailItem>();
                item->SetPath(std::string("/gallery/") + fake.name);
                const std::string name = fake.name;
                item->setFileName(std::u16string(name.begin(), name.end()));
                item->setOrgImgWidth(fake.width);
                item->setOrgImgHeight(fake.height);
                item->SetLock(fake.locked);
                item->SetMark(fake.marked);
                items->push_back(item);
            }
            m_controller.mThumbnailView->SetThumbnailArray(items);
            m_controller.mThumbnailView->setSelIndexes({0, 1});
            m_controller.mThumbnailView->SetSelectState();
            m_controller.mThumbnailView->UpdateThumbnailView(true, true, true);
        }
        return window;
    }

    // Opens the menu once the window shows, and waits until it is up.
    bool ready() override
    {
        QMenuBar* bar = m_controller._mainMenuBar;
        if (bar == nullptr || !bar->isVisible())
            return false;
        QAction* top = bar->actions().value(m_menuIndex);
        if (top == nullptr || top->menu() == nullptr)
            return true;
        if (!top->menu()->isVisible())
        {
            bar->setActiveAction(top);
            return false;
        }
        return true;
    }

private:
    MainWindowController m_controller;
    int m_menuIndex;
    bool m_filled = false;
};

const gallery::PageRegistration kEditMenuPage("mainmenu-edit", [] { return std::make_unique<MainMenuPage>(1); });
const gallery::PageRegistration kViewMenuPage("mainmenu-view", [] { return std::make_unique<MainMenuPage>(3); });
}
