// The pages "editpanel" and "editpanel-jpeg": the adjustment panel in its raw
// layout and in its JPEG/TIFF layout, every section open, driving a review
// window whose picture is large enough to adjust: the sliders at a few
// values, the wheel at 12M+29Y, a histogram of mid tones with its limits.
#include <QWidget>

#include <array>
#include <cmath>
#include <memory>

#include "EditPanelController.h"
#include "EditPanelPageLayout.h"
#include "FIPSettings.h"
#include "FNoiseSettings.h"
#include "GalleryPages.h"
#include "ReviewWindowController.h"
#include "SCDiskPosix.h"

namespace
{
using namespace gallery;

static_assert(kEditPanelWidth == EditPanelRules::kNibWidth);
static_assert(kEditPanelJTRemoved == EditPanelRules::kNibJTRemoved);

class EditPanelPage : public Page
{
public:
    explicit EditPanelPage(bool raw)
    {
        // The panel reads the named settings from the program's folder
        // through the file space, as the program does once it has started.
        RegisterStorageClassDisk();
        m_review.setImageSize(3000, 2000);
        QWidget* window = m_panel.window();
        m_panel.setCurrentReviewWindowController(&m_review);
        m_panel.setK7RMode(raw, true);

        FIPSettings settings;
        settings.m_fExposure = 0.7;
        settings.m_fContrast = -0.3;
        settings.m_fBlackness = 0.0;
        settings.m_fHighlight = 0.4;
        settings.m_fSaturation = 0.2;
        settings.m_fSharpness = 1.0;
        settings.m_fRetinex = 0.5;
        settings.m_cfColorAdjust = FColorFloat{1.0, std::pow(10.0, -0.12), std::pow(10.0, -0.29)};
        m_panel.setAdjustSettingsToControls(&settings);
        const FNoiseSettings noise{0.5, 0.25};
        m_panel.setNoiseSettingsToControls(&noise);
        m_panel.setDisableNoiseReduction(!raw);
        m_panel.setAdjustMode(2);
        m_panel.setCurrentWhiteBalance(0, false);
        m_panel.setCurrentColorMode(0);

        std::array<int, 256> r{}, g{}, b{}, l{};
        const auto bell = [](int level, double centre, double width, double height) {
            const double d = (level - centre) / width;
            return static_cast<int>(height * std::exp(-d * d));
        };
        for (int i = 0; i < 241; ++i)
        {
            r[i] = bell(i, 140, 40, 900) + bell(i, 30, 12, 300);
            g[i] = bell(i, 115, 45, 1000);
            b[i] = bell(i, 85, 35, 1100);
            l[i] = bell(i, 110, 42, 1200);
        }
        m_panel.setHistogramRed(r.data(), g.data(), b.data(), l.data());
        m_panel.toggleWarningBt();
        window->move(40, 40);
    }

    QWidget* window() override { return m_panel.window(); }

private:
    ReviewWindowController m_review;
    EditPanelController m_panel;
};

const PageRegistration kRawPage("editpanel", [] { return std::make_unique<EditPanelPage>(true); });
const PageRegistration kJTPage("editpanel-jpeg", [] { return std::make_unique<EditPanelPage>(false); });
}
