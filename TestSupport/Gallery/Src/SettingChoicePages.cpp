// The two dialogs that ask which colour mode or white-balance preset the
// selected raw files get, as the main window's commands show them.
#include <QWidget>

#include "ColorModeChangeWindowController.h"
#include "FLocalizedString.h"
#include "GalleryPages.h"
#include "WhiteBalanceChangeWindowController.h"

namespace
{
using gallery::ControllerPage;

const gallery::PageRegistration kColorModePage("colormode", [] {
    auto page = std::make_unique<ControllerPage<ColorModeChangeWindowController>>();
    page->controller().setSelectedFileText(u"IMG_0001.K7R");
    return page;
});

const gallery::PageRegistration kWhiteBalancePage("whitebalance", [] {
    auto page = std::make_unique<ControllerPage<WhiteBalanceChangeWindowController>>();
    page->controller().setSelectedFileText(FLocalizedString::Get("InfoWinMulitpleImages213"));
    return page;
});
}
