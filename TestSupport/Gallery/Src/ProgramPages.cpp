// The program's own small windows: the splash, the preferences and the
// progress window of a batch operation, as the program shows them.
#include <QWidget>

#include "DefaultsKeys.h"
#include "FUserDefaults.h"
#include "GalleryPages.h"
#include "PreferencesWindowController.h"
#include "SimpleProgressWindowController.h"
#include "splashWindowController.h"

namespace
{
using gallery::ControllerPage;

const gallery::PageRegistration kSplashPage("splash", [] {
    // The terms count as accepted, so the splash comes up at once.
    FUserDefaults::Standard().SetText(kDefault_LicenseAgreeChecked, u"CHECKED");
    return std::make_unique<ControllerPage<splashWindowController>>();
});

const gallery::PageRegistration kPreferencesPage("preferences", [] {
    return std::make_unique<ControllerPage<PreferencesWindowController>>();
});

const gallery::PageRegistration kProgressPage("progress", [] {
    auto page = std::make_unique<ControllerPage<SimpleProgressWindowController>>();
    page->controller().setProgressValue(40.0);
    return page;
});
}
