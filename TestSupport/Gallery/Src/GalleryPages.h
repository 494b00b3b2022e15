// The pages of the gallery, by name: each makes a window to show.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

class QWidget;

namespace gallery
{
// What a page made: the window to show and whatever keeps it alive.
class Page
{
public:
    virtual ~Page() = default;
    virtual QWidget* window() = 0;
    // Whether the page shows what it is for; a screenshot waits for it.
    virtual bool ready() { return true; }
};

using PageMaker = std::function<std::unique_ptr<Page>()>;

// Every page by name.
std::map<std::string, PageMaker>& Pages();

struct PageRegistration
{
    PageRegistration(const char* name, PageMaker maker) { Pages().emplace(name, std::move(maker)); }
};

// A page that shows the window of one controller.
template <class Controller>
class ControllerPage : public Page
{
public:
    QWidget* window() override { return m_controller.window(); }
    Controller& controller() { return m_controller; }

private:
    Controller m_controller;
};
}
