// The window pages: the monitor verification panel, the about window and
// the terms panel, as the program opens them.
#include <QWidget>

#include "AboutWindowController.h"
#include "FBundle.h"
#include "GalleryPages.h"
#include "LicenseAgreementWindowController.h"
#include "MonitorVerificationPanelController.h"

namespace
{
using gallery::ControllerPage;

const gallery::PageRegistration kMonitorPage("monitor", [] {
    return std::make_unique<ControllerPage<MonitorVerificationPanelController>>();
});

const gallery::PageRegistration kAboutPage("about", [] {
    auto page = std::make_unique<ControllerPage<AboutWindowController>>();
    const std::string version = "v" + FBundle::Version();
    page->controller().setVersionString(std::u16string(version.begin(), version.end()));
    return page;
});

const gallery::PageRegistration kTermsPage("terms", [] {
    return std::make_unique<ControllerPage<LicenseAgreementWindowController>>();
});
}
