/*
 * Builds the adjustment panel's window: one column of seven foldable sections inside a scroll
 * area, with the controls wired to the panel's controller. Building runs from top to bottom, each
 * section moving a running offset down, and the final offset becomes the column's height. The
 * created widgets are stored in the controller's members, and their signals call back into the
 * controller, so it has to outlive the window. Afterwards the window is sized to the column, or to
 * the screen with a scroll bar where the column is too high. Closing is decided by a handler that
 * can refuse it.
 */
#include "EditPanel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <array>
#include <utility>

#include "ColorAdjustView.h"
#include "CorrectionSlider.h"
#include "CounterWithArrows.h"
#include "EditPanelController.h"
#include "EditPanelRules.h"
#include "FImageView.h"
#include "FQtDrawing.h"
#include "FQtText.h"
#include "FWindowPlacement.h"
#include "HistogramView.h"
#include "ModeChanger.h"
#include "NoiseReductionLevelChanger.h"

namespace
{
constexpr int kWidth = EditPanel::kWidth;
constexpr int kHeader = EditPanel::kHeaderHeight;
// Box heights in the raw layout. The image-mode box ends with the
// named-settings row and the compensation box with the fill-light row: the
// JPEG/TIFF layout cuts exactly those off.
using R = EditPanelRules;
constexpr int kImageModeBox = R::kNibBoxHeights[R::kImageMode];
constexpr int kCompensationBox = R::kNibBoxHeights[R::kImageCompensation];
constexpr int kWhiteBalanceBox = R::kNibBoxHeights[R::kWhiteBalance];
constexpr int kColorModeBox = R::kNibBoxHeights[R::kColorMode];
constexpr int kColorAdjustBox = R::kNibBoxHeights[R::kColorAdjust];
constexpr int kNoiseBox = R::kNibBoxHeights[R::kNoiseReduction];
constexpr int kHistogramBox = R::kNibBoxHeights[R::kHistogram];
// A compensation row: label, step down, slider, step up.
constexpr int kRowTop = 30;
// The first six rows stand at 30, 54, 78, 102, 126 and 150. The fill-light row does not follow
// this pitch; it is placed from the lower end of the box.
constexpr int kRowPitch = 24;
constexpr int kSliderWidth = 120;

// The label belongs to its parent, so callers may drop the returned pointer, as the noise and
// histogram sections do with widgets they need no longer.
QLabel* Text(QWidget* parent, const QString& text, const QRect& frame, int size = 11, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setFont(FQtDrawing::SansFont(size, bold));
    label->setGeometry(frame);
    return label;
}

QPushButton* Button(QWidget* parent, const QString& text, const QRect& frame)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(FQtDrawing::SansFont(11));
    button->setGeometry(frame);
    // Reached by Tab or a click, and pressed by Space.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QComboBox* Combo(QWidget* parent, const QRect& frame)
{
    auto* combo = new QComboBox(parent);
    combo->setFont(FQtDrawing::SansFont(11));
    combo->setGeometry(frame);
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->setEditable(false);
    return combo;
}

// For the custom controls that report through setAction instead of a Qt signal. The lambda keeps a
// reference to the controller, not a copy, so no control may fire after the controller is gone.
template <class Control>
void OnAction(Control* control, void (EditPanelController::*action)(QWidget*), EditPanelController& owner)
{
    control->setAction([&owner, action](QWidget* sender) { (owner.*action)(sender); });
}

void OnClick(QPushButton* button, void (EditPanelController::*action)(QWidget*), EditPanelController& owner)
{
    // The button is also the context object, so the connection ends with it. The clicked signal
    // does not come from setChecked or setEnabled, so the controller can update a button without
    // starting its action.
    QObject::connect(button, &QPushButton::clicked, button, [&owner, button, action] { (owner.*action)(button); });
}

void OnActivated(QComboBox* combo, void (EditPanelController::*action)(QWidget*), EditPanelController& owner)
{
    // The activated signal comes only from a choice by the user, even when the same item is chosen
    // again. Filling the combo box or setting its index from the program therefore does not run
    // the action and cannot loop back into the settings.
    QObject::connect(combo, &QComboBox::activated, combo, [&owner, combo, action](int) { (owner.*action)(combo); });
}

// The header's text: a triangle that points down while the box is open.
QString HeaderText(const QString& title, bool open)
{
    return (open ? QStringLiteral("\u25BE  ") : QStringLiteral("\u25B8  ")) + title;
}

// A section view in the column at `top` (Qt's y), its header button and its
// box below the header.
struct SectionParts
{
    QWidget* view;
    QWidget* box;
    QPushButton* button;
};

// Takes the offset by reference and leaves it at the lower edge of the new section, so the next
// call continues there. With a header of 20 and a box of 90, for example, a section starting at 0
// would leave it at 110. The order of the calls is thus the order on the screen.
SectionParts Section(QWidget* column, int& top, const char* titleKey, int boxHeight, EditPanelController& owner)
{
    auto* view = new QWidget(column);
    view->setGeometry(0, top, kWidth, kHeader + boxHeight);
    const QString title = FQtText::Localized(titleKey);
    auto* button = new QPushButton(HeaderText(title, true), view);
    button->setObjectName("SectionHeader");
    button->setCheckable(true);
    button->setChecked(true);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(FQtDrawing::SansFont(11, true));
    button->setStyleSheet(QStringLiteral("QPushButton#SectionHeader { text-align: left; padding-left: 6px;"
                                         " border: none; border-top: 1px solid #b4b4b4; background: #e2e2e2; }"));
    button->setGeometry(0, 0, kWidth, kHeader);
    // Two signals with two jobs: toggled also fires when the program changes the checked state, so
    // the triangle stays right in either case, while clicked reports only the user's press to the
    // controller. Qt emits toggled first, so the controller already finds the new state. The title
    // is captured without its triangle because the button's own text includes one.
    QObject::connect(button, &QPushButton::toggled, button,
                     [button, title](bool open) { button->setText(HeaderText(title, open)); });
    QObject::connect(button, &QPushButton::clicked, button,
                     [&owner, button] { owner.doEditPanelControll(button); });
    // The box is a child of the section view and starts below the header, so hiding or cutting the
    // box leaves the header usable.
    auto* box = new QWidget(view);
    box->setGeometry(0, kHeader, kWidth, boxHeight);
    top += kHeader + boxHeight;
    return {view, box, button};
}

// One compensation row at `y` of the box.
void Row(QWidget* box, int y, const char* labelKey, QLabel*& label, QPushButton*& dec, QPushButton*& inc,
         CorrectionSlider*& slider, void (EditPanelController::*action)(QWidget*), EditPanelController& owner)
{
    // Fills the controller's members passed by reference. The step buttons and the slider share
    // one action, which has to tell them apart by the sender it receives.
    label = Text(box, FQtText::Localized(labelKey), QRect(8, y + 1, 80, 16));
    dec = Button(box, QStringLiteral("\u2212"), QRect(90, y - 2, 22, 20));
    slider = new CorrectionSlider(box, QRect(116, y + 1, kSliderWidth, 14), EditPanelRules::kSliderMin,
                                  EditPanelRules::kSliderMax, 0.0);
    slider->setContinuous(true);
    slider->setFocusPolicy(Qt::NoFocus);
    // The slider ends at 116 + 120 = 236 and the button starts at 240, which repeats the gap of 4
    // between the step-down button's end at 112 and the slider.
    inc = Button(box, QStringLiteral("+"), QRect(116 + kSliderWidth + 4, y - 2, 22, 20));
    OnClick(dec, action, owner);
    OnClick(inc, action, owner);
    OnAction(slider, action, owner);
}
}

// The window has no parent at this point, so nothing deletes it with a review window; an owner
// must be set from outside.
EditPanel::EditPanel() : QWidget(nullptr, Qt::Tool)
{
    // Showing it leaves the keyboard with the review window; a click in it
    // or Tab gives it the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

// The handler is told true when the user closes the window and false when the program does, and
// its answer decides: false keeps the window open. Without a handler every close is accepted.
void EditPanel::closeEvent(QCloseEvent* event)
{
    if (m_closeHandler && !m_closeHandler(!m_closingByProgram))
    {
        event->ignore();
        return;
    }
    event->accept();
}

// Returns a window without a parent, which the caller has to own. The pointers stored in the
// controller refer to its children and dangle once the window is deleted.
EditPanel* EditPanel::Build(EditPanelController& owner)
{
    auto* window = new EditPanel;
    window->setObjectName("EditPanel");
    window->setWindowTitle(FQtText::Localized("EditPanel_Title"));
    owner.mMyWindow = window;

    int top = 0;
    // The column scrolls inside the window where the screen is too low for
    // it.
    window->m_scroll = new QScrollArea(window);
    window->m_scroll->setFrameShape(QFrame::NoFrame);
    window->m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area must not fit the column to its viewport: the column keeps the height that
    // showColumn gives it, and the difference is what scrolls.
    window->m_scroll->setWidgetResizable(false);
    // Has no parent until setWidget at the end hands it to the scroll area, which then owns it.
    auto* column = new QWidget;
    column->setObjectName("EditItemView");
    owner.mEditItemView = column;
    window->m_column = column;

    // 1. Image mode: the adjust mode, the save-into-raw-file button (or the
    // badge of a JPEG or TIFF file) and the named settings.
    {
        const SectionParts s = Section(column, top, "EditPanel_ImageMode", kImageModeBox, owner);
        owner.mImageModeView = s.view;
        owner.mImageModeBox = s.box;
        owner.mImageModeButton = s.button;
        owner._modeChanger = new ModeChanger(s.box, QRect((kWidth - 114) / 2, 6, 114, 16));
        owner._modeChanger->setFocusPolicy(Qt::NoFocus);
        OnAction(owner._modeChanger, &EditPanelController::modeChanged, owner);
        owner._settingText = Text(s.box, FQtText::Localized("ReviewWinK7R"), QRect(8, 31, 120, 16));
        owner._k7rButton = Button(s.box, FQtText::Localized("EditPanel_SaveK7R"), QRect(132, 28, 128, 22));
        OnClick(owner._k7rButton, &EditPanelController::saveToK7R, owner);
        // The badge takes exactly the place of the save button and starts hidden, so whoever shows
        // one of the two has to hide the other.
        owner._JPEGImage = new FImageView(s.box, QRect(132, 28, 128, 22));
        owner._JPEGImage->setHidden(true);
        owner._settingComboBox = Combo(s.box, QRect(8, 64, 160, 22));
        OnActivated(owner._settingComboBox, &EditPanelController::settingComboChanged, owner);
        owner._settingSaveButton = Button(s.box, FQtText::Localized("EditPanel_SaveSetting"), QRect(172, 64, 44, 22));
        QObject::connect(owner._settingSaveButton, &QPushButton::clicked, owner._settingSaveButton,
                         [&owner] { owner.saveSettings(owner._settingSaveButton); });
        owner._settingDeleteButton =
            Button(s.box, FQtText::Localized("EditPanel_DeleteSetting"), QRect(218, 64, 46, 22));
        QObject::connect(owner._settingDeleteButton, &QPushButton::clicked, owner._settingDeleteButton,
                         [&owner] { owner.deleteSettings(owner._settingDeleteButton); });
    }

    // 2. Image compensation: the reset button, then the seven rows; the fill
    // light is the last row.
    {
        const SectionParts s = Section(column, top, "EditPanel_ImageCompensation", kCompensationBox, owner);
        owner.mImageCompensationView = s.view;
        owner.mImageCompensationBox = s.box;
        owner.mImageCompensationButton = s.button;
        owner.mImageCompensationResetButton = Button(s.box, FQtText::Localized("EditPanel_Reset"), QRect(196, 4, 68, 22));
        OnClick(owner.mImageCompensationResetButton, &EditPanelController::doResetImageCompensation, owner);
        using C = EditPanelController;
        int y = kRowTop;
        Row(s.box, y, "InfoWinPSExposure", owner.mRowLabels[0], owner.mExposureDecButton, owner.mExposureIncButton,
            owner.mExposureSlider, &C::doExposure, owner);
        y += kRowPitch;
        Row(s.box, y, "InfoWinPSContrast", owner.mRowLabels[1], owner.mContrastDecButton, owner.mContrastIncButton,
            owner.mContrastSlider, &C::doContrast, owner);
        y += kRowPitch;
        Row(s.box, y, "InfoWinPSShadow", owner.mRowLabels[2], owner.mShadowDecButton, owner.mShadowIncButton,
            owner.mShadowSlider, &C::doShadow, owner);
        y += kRowPitch;
        Row(s.box, y, "InfoWinPSHighlight", owner.mRowLabels[3], owner.mHighlightDecButton,
            owner.mHighlightIncButton, owner.mHighlightSlider, &C::doHighlight, owner);
        y += kRowPitch;
        Row(s.box, y, "InfoWinPSSaturation", owner.mRowLabels[4], owner.mChromaDecButton, owner.mChromaIncButton,
            owner.mChromaSlider, &C::doChroma, owner);
        y += kRowPitch;
        Row(s.box, y, "InfoWinPSSharpness", owner.mRowLabels[5], owner.mSharpnessDecButton,
            owner.mSharpnessIncButton, owner.mSharpnessSlider, &C::doSharpness, owner);
        // The fill light, in the last 38 points of the box.
        y = kCompensationBox - EditPanelRules::kJTCompensationCut + 12;
        // The row starts 12 below the line where the JPEG/TIFF layout cuts the box. Its buttons
        // reach from 10 to 30 below that line, so the cut removes the row whole and leaves no part
        // of it showing.
        Row(s.box, y, "InfoWinPSRetinex", owner.m7KFillLightText, owner.m7KFillLightDecButton,
            owner.m7KFillLightIncButton, owner.m7KFillLightSlider, &C::do7KFillLight, owner);
        // The same label is kept under two names: as the last of the seven row labels, for code
        // that goes through them all, and by itself for code that handles only the fill light.
        owner.mRowLabels[6] = owner.m7KFillLightText;
    }

    // 3, 4. White balance and colour mode of raw files.
    {
        const SectionParts s = Section(column, top, "EditPanel_WhiteBalance", kWhiteBalanceBox, owner);
        owner.mWhiteBalanceView = s.view;
        owner.mWhiteBalanceBox = s.box;
        owner.mWhiteBalanceButton = s.button;
        owner._whiteBalanceComboBox = Combo(s.box, QRect(8, 8, kWidth - 16, 24));
        OnActivated(owner._whiteBalanceComboBox, &EditPanelController::whiteBalanceChanged, owner);
    }
    {
        const SectionParts s = Section(column, top, "EditPanel_ColorMode", kColorModeBox, owner);
        owner.mColorModeView = s.view;
        owner.mColorModeBox = s.box;
        owner.mColorModeButton = s.button;
        owner._colorModeComboBox = Combo(s.box, QRect(8, 8, kWidth - 16, 24));
        // Qt shows this text while no item is current (index -1), so clearing the selection is
        // enough to make it appear.
        owner._colorModeComboBox->setPlaceholderText(FQtText::Localized("InfWinUnavailable473S"));
        OnActivated(owner._colorModeComboBox, &EditPanelController::colorModeChanged, owner);
    }

    // 5. Colour adjust: the wheel, its text, the gray-point button and reset.
    {
        const SectionParts s = Section(column, top, "EditPanel_ColorAdjust", kColorAdjustBox, owner);
        owner.mColorAdjustView = s.view;
        owner.mColorAdjustBox = s.box;
        owner.mColorAdjustButton = s.button;
        owner._colorAdjustView = new ColorAdjustView(s.box, QRect(12, 8, 100, 100));
        owner._colorAdjustView->setDelegate(&owner);
        owner._colorAdjustText = Text(s.box, QStringLiteral("0"), QRect(128, 10, 132, 18), 12, true);
        owner._colorAdjustText->setAlignment(Qt::AlignCenter);
        owner._grayPointModeButton = Button(s.box, FQtText::Localized("EditPanel_GrayPoint"), QRect(128, 40, 132, 24));
        // Qt flips a checkable button before it emits clicked, so the action already reads the new
        // state from the button.
        owner._grayPointModeButton->setCheckable(true);
        OnClick(owner._grayPointModeButton, &EditPanelController::grayPointModeChanged, owner);
        owner._colorAdjustResetButton = Button(s.box, FQtText::Localized("EditPanel_Reset"), QRect(128, 76, 132, 24));
        OnClick(owner._colorAdjustResetButton, &EditPanelController::resetGrayPoint, owner);
    }

    // 6. Noise reduction of raw files.
    {
        const SectionParts s = Section(column, top, "EditPanel_NoiseReduction", kNoiseBox, owner);
        owner.mNoiseReductionView = s.view;
        owner.mNoiseReductionBox = s.box;
        owner.mNoiseReductionButton = s.button;
        QLabel* chroma = Text(s.box, FQtText::Localized("EditPanel_Chroma"), QRect(8, 8, 90, 16));
        owner._chromaNoiseReductionLevelChanger = new NoiseReductionLevelChanger(s.box, QRect(110, 8, 140, 16));
        owner._chromaNoiseReductionLevelChanger->setTitleLabel(chroma);
        OnAction(owner._chromaNoiseReductionLevelChanger, &EditPanelController::chromaNoiseReductionLevelChanged,
                 owner);
        QLabel* luma = Text(s.box, FQtText::Localized("EditPanel_Luma"), QRect(8, 34, 90, 16));
        owner._lumaNoiseReductionLevelChanger = new NoiseReductionLevelChanger(s.box, QRect(110, 34, 140, 16));
        owner._lumaNoiseReductionLevelChanger->setTitleLabel(luma);
        OnAction(owner._lumaNoiseReductionLevelChanger, &EditPanelController::lumaNoiseReductionLevelChanged, owner);
    }

    // 7. The histogram with its shadow (blue) and highlight (red) limits and
    // the warning switch between them.
    {
        const SectionParts s = Section(column, top, "EditPanel_Histogram", kHistogramBox, owner);
        owner.mHistogramView = s.view;
        owner.mHistogramBox = s.box;
        owner.mHistogramButton = s.button;
        owner.mHistogramDataView = new HistogramView(s.box, QRect(8, 6, 256, 100));
        owner.mBlueCounter = new CounterWithArrows(s.box, QRect(8, 112, 72, 20));
        OnAction(owner.mBlueCounter, &EditPanelController::doBlueHistgramLimit, owner);
        // Mirrors the blue counter: the same width of 72 and the same margin of 8, measured from
        // the right edge.
        owner.mRedCounter = new CounterWithArrows(s.box, QRect(kWidth - 8 - 72, 112, 72, 20));
        OnAction(owner.mRedCounter, &EditPanelController::doRedHistgramLimit, owner);
        owner._warningCheckBox = new QCheckBox(FQtText::Localized("EditPanel_Warning"), s.box);
        owner._warningCheckBox->setFont(FQtDrawing::SansFont(11));
        owner._warningCheckBox->setFocusPolicy(Qt::StrongFocus);
        owner._warningCheckBox->setGeometry(92, 112, 96, 20);
        // Uses clicked and not toggled, so setting the check mark from the program does not report
        // a change by the user.
        QObject::connect(owner._warningCheckBox, &QCheckBox::clicked, owner._warningCheckBox,
                         [&owner] { owner.warningStateChanged(owner._warningCheckBox); });
    }

    // By now the offset is the sum of all seven headers and boxes, the height of the column with
    // every section open.
    column->setGeometry(0, 0, kWidth, top);
    window->m_scroll->setWidget(column);
    window->move(40, 40);
    window->showColumn(top);
    return window;
}

// Call again whenever the column's height changes, such as after a section folds. With a column of
// 900, a screen area of 800 and decorations of 30 above and 5 below, 765 remain: the window
// becomes 765 high and wider by a scroll bar, while the column stays 900 and scrolls. A column of
// 700 gets a window of exactly that height. The size returned is that of the window, not of the
// column.
QSize EditPanel::showColumn(int height)
{
    m_column->resize(kWidth, height);
    const QRect area = FWindowPlacement::ScreenArea(this);
    const QMargins room = FWindowPlacement::Decorations(this);
    const int roomHeight = area.height() - room.top() - room.bottom();
    QSize size(kWidth, height);
    // The extra width keeps the scroll bar from covering the controls at the right edge. When the
    // screen area is empty or the decorations leave no room, the full height is used, as a limit
    // of zero or less would give no usable window.
    if (!area.isEmpty() && height > roomHeight && roomHeight > 0)
        size = QSize(kWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll->verticalScrollBar()),
                     roomHeight);
    // A fixed size keeps the user from resizing the panel, and each call replaces the limits set
    // by the one before.
    setFixedSize(size);
    // No layout manages the scroll area, so it has to be given the window's size by hand each
    // time.
    m_scroll->setGeometry(0, 0, size.width(), size.height());
    return size;
}
