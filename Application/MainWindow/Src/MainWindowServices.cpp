#include "MainWindowServices.h"

namespace
{
MainWindowServices*& Current()
{
    static MainWindowServices* services = nullptr;
    return services;
}
} // namespace

MainWindowServices* MainWindowServices::current()
{
    return Current();
}

void MainWindowServices::setCurrent(MainWindowServices* services)
{
    Current() = services;
}
