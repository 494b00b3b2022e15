// The page "panelcontrols": the adjustment panel's histogram, its two
// noise-reduction controls (the second disabled) and the colour-adjust wheel
// at 12M+29Y with its text, and beside them the white-balance and
// colour-mode dialogs as the main window's commands open them.
#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <cmath>
#include <memory>

#include "ColorAdjustView.h"
#include "ColorAdjustViewDelegate.h"
#include "ColorModeChangeWindowController.h"
#include "FLocalizedString.h"
#include "FQtDrawing.h"
#include "GalleryPages.h"
#include "HistogramView.h"
#include "NoiseReductionLevelChanger.h"
#include "PanelControlsLayout.h"
#include "ReviewImageViewDelegate.h"
#include "WhiteBalanceChangeWindowController.h"

namespace
{
using namespace gallery;

// A review window with a large picture, for the wheel.
class PageReview : public ReviewImageViewDelegate
{
public:
    bool isGrayPointMode() override { return false; }
    void updateGrayPoint(FPointF) override {}
    bool isSafeSizeForAuto() override { return true; }
    bool isMarked() override { return false; }
    bool isLocked() override { return false; }
    bool isK7RFile() override { return true; }
    void updateCurrentImage() override {}
    bool makeK7RLoupeImageRep(FRectF, FPointF) override { return false; }
};

// The panel as the wheel sees it: the text goes into a label.
class PagePanel : public ColorAdjustViewDelegate
{
public:
    QLabel* text = nullptr;
    PageReview review;

    ReviewImageViewDelegate* getCurrentReviewWindowController() override { return &review; }
    void updateReviewByNewColorAdjust(const FColorFloat&) override {}
    void updateReviewByNewColorAdjustInDragging(const FColorFloat&) override {}
    void setColorAdjustText(const std::string& value) override
    {
        if (text != nullptr)
            text->setText(QString::fromStdString(value));
    }
};

QLabel* PageCaption(QWidget* parent, int x, int y, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setGeometry(x, y, 240, 16);
    label->setFont(FQtDrawing::SansFont(11, true));
    return label;
}

// A histogram of a picture of mid tones: luminance around level 110, red
// brighter, blue darker, nothing above level 240.
void FillHistogram(HistogramView& view)
{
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
    view.setHistogram(r.data(), g.data(), b.data(), l.data());
}

class PanelControlsPage : public Page
{
public:
    PanelControlsPage()
    {
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName("PanelControls");
        m_window->setFixedSize(kPanelControlsWidth, kPanelControlsHeight);
        QWidget* page = m_window.get();

        PageCaption(page, kHistogramX, kHistogramY - 22, QStringLiteral("Histogram"));
        auto* histogram = new HistogramView(page, QRect(kHistogramX, kHistogramY, kHistogramW, kHistogramH));
        FillHistogram(*histogram);
        histogram->setRedLimit(250);
        histogram->setBlueLimit(10);

        PageCaption(page, kNoiseX, kNoiseChromaY - 20, QStringLiteral("Chroma noise (0.5)"));
        auto* chroma = new NoiseReductionLevelChanger(page, QRect(kNoiseX, kNoiseChromaY, 120, 16));
        chroma->setLevelValue(0.5f);
        PageCaption(page, kNoiseX, kNoiseLumaY - 20, QStringLiteral("Luma noise (0.25, disabled)"));
        auto* luma = new NoiseReductionLevelChanger(page, QRect(kNoiseX, kNoiseLumaY, 120, 16));
        luma->setLevelValue(0.25f);
        luma->setEnabled(false);

        PageCaption(page, kWheelX, kWheelY - 22, QStringLiteral("Colour adjust"));
        auto* wheel = new ColorAdjustView(page, QRect(kWheelX, kWheelY, 100, 100));
        m_panel.text = new QLabel(page);
        m_panel.text->setGeometry(kWheelX, kWheelY + 108, 100, 16);
        m_panel.text->setAlignment(Qt::AlignHCenter);
        wheel->setDelegate(&m_panel);
        wheel->updateFromRGBGains(FColorFloat{1.0, std::pow(10.0, -0.12), std::pow(10.0, -0.29)});

        // The dialogs as child widgets of the page, one above the other, each
        // under its window title.
        m_whiteBalance.setSelectedFileText(FLocalizedString::Get("InfoWinMulitpleImages213"));
        m_colorMode.setSelectedFileText(u"IMG_0001.K7R");
        int y = 18;
        for (SettingChangeWindowController* controller :
             std::array<SettingChangeWindowController*, 2>{&m_whiteBalance, &m_colorMode})
        {
            QDialog* dialog = controller->dialog();
            const QString title = dialog->windowTitle();
            dialog->setParent(page, Qt::Widget);
            dialog->setAutoFillBackground(true);
            dialog->adjustSize();
            PageCaption(page, kDialogsX, y, title);
            dialog->move(kDialogsX, y + 20);
            dialog->show();
            y += 20 + dialog->height() + 14;
        }
    }

    QWidget* window() override { return m_window.get(); }

private:
    // The dialogs go first (their controllers delete them), the page last.
    PagePanel m_panel;
    std::unique_ptr<QWidget> m_window;
    WhiteBalanceChangeWindowController m_whiteBalance;
    ColorModeChangeWindowController m_colorMode;
};

const PageRegistration kPanelControlsPage("panelcontrols", [] { return std::make_unique<PanelControlsPage>(); });
}
