#include "MainWindowServices.h"

#include "FApplication.h"
#include "FApplicationDelegate.h"

// The controller registers itself once, as the application's delegate; the
// services are that same object seen through the other interface.
MainWindowServices* MainWindowServices::current()
{
    return dynamic_cast<MainWindowServices*>(FApplication::Shared().delegate());
}
