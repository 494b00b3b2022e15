// lv_gallery [--window=<page>] [--screenshot=<png>]: shows one page of the
// gallery (the controls enabled and disabled, or one of the windows). With
// --screenshot it saves the window as a PNG once it is shown and ends.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <string>

#include "FQtServices.h"
#include "FScreenshot.h"
#include "GalleryPages.h"

std::map<std::string, gallery::PageMaker>& gallery::Pages()
{
    static std::map<std::string, PageMaker> pages;
    return pages;
}

namespace
{
void Usage()
{
    std::fprintf(stderr, "usage: lv_gallery [--window=<page>] [--screenshot=<png>]\npages:");
    for (const auto& [name, maker] : gallery::Pages())
        std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
}
}

int main(int argc, char** argv)
{
    std::string pageName = "controls";
    std::string screenshot;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--window=", 9) == 0)
            pageName = argv[i] + 9;
        else if (std::strncmp(argv[i], "--screenshot=", 13) == 0)
            screenshot = argv[i] + 13;
        else
        {
            Usage();
            return 2;
        }
    }
    const auto found = gallery::Pages().find(pageName);
    if (found == gallery::Pages().end())
    {
        Usage();
        return 2;
    }

    QApplication app(argc, argv);
    FQtServices::Install();
    int status = 0;
    {
        std::unique_ptr<gallery::Page> page = found->second();
        QWidget* window = page->window();
        window->show();
        if (!screenshot.empty())
        {
            // Taken once the page is ready (pictures read on workers), at
            // most 30 s after the start.
            auto* timer = new QTimer(&app);
            int waits = 0;
            QObject::connect(timer, &QTimer::timeout, &app, [&, timer] {
                if (!page->ready() && ++waits < 600)
                    return;
                timer->stop();
                status = FScreenshot::Save(window, screenshot) ? 0 : 1;
                QApplication::quit();
            });
            timer->start(50);
        }
        QApplication::exec();
    }
    FQtServices::Uninstall();
    return status;
}
