/*
 * Holds the current services in one atomic pointer; setCurrent returns the previous one for
 * restoring later.
 */
#include "MainWindowServices.h"

#include <atomic>
#include <utility>

namespace
{
std::atomic<MainWindowServices*> g_current{nullptr};
}

MainWindowServices* MainWindowServices::current()
{
    return g_current.load();
}

MainWindowServices* MainWindowServices::setCurrent(MainWindowServices* services)
{
    return g_current.exchange(services);
}
