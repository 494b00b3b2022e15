#include "ReviewWindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

#include <initializer_list>
#include <utility>

#include "ElidedLabel.h"
#include "FBundleImage.h"
#include "FQtDrawing.h"
#include "FQtText.h"
#include "FWrappingLayout.h"
#include "FImageView.h"
#include "ImageLoadIndicator.h"
#include "ModeChanger.h"
#include "ReviewImageView.h"
#include "ReviewMenus.h"
#include "ReviewWindowController.h"
#include "RulerScrollArea.h"
#include "TextWithArrows.h"

namespace
{
// Where the nib puts the window and how large.
constexpr QRect kNibFrame(120, 80, 800, 560);
// The save-into-raw-file button's frame in its slot; the JPEG/TIFF badge
// takes the same frame when the window awakes.
constexpr QRect kK7RButtonFrame(0, 3, 96, 24);
// The height of a line of the top and bottom bars.
constexpr int kBarLineHeight = 32;

QPushButton* Button(QWidget* parent, const char* key, int width)
{
    auto* button = new QPushButton(FQtText::Localized(key), parent);
    button->setFixedWidth(width);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel* SmallText(QWidget* parent, const char* key = nullptr)
{
    auto* label = new QLabel(parent);
    label->setFont(FQtDrawing::SansFont(11));
    if (key != nullptr)
        label->setText(FQtText::Localized(key));
    return label;
}

FImageView* Badge(QWidget* parent, const char* picture, int size)
{
    auto* badge = new FImageView(parent, QRect(0, 0, size, size));
    badge->setFixedSize(size, size);
    badge->setImage(FBundleImage::Named(picture));
    badge->setHidden(true);
    return badge;
}

// A group of a bar's controls, `spacing` apart, that stays together on one
// line of its bar (the bar wraps between groups where its window is
// narrow).
QHBoxLayout* Group(FWrappingLayout* bar, QWidget* parent, int spacing, bool atEnd = false)
{
    auto* group = new QWidget(parent);
    group->setFixedHeight(kBarLineHeight);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    bar->addWidget(group, atEnd);
    return row;
}

// A fixed-size control from the nib's frame.
template <class Control>
Control* Fixed(Control* control)
{
    control->setFixedSize(control->size());
    return control;
}

void OnClick(QPushButton* button, ReviewWindowController& owner, void (ReviewWindowController::*operation)(void*))
{
    QObject::connect(button, &QPushButton::clicked, button, [&owner, button, operation] { (owner.*operation)(button); });
}
}

QWidget* ReviewWindow(ReviewWindowController& owner)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName("ReviewWindow");
    window->setWindowTitle(FQtText::Localized("ReviewWindowTitle"));
    window->setGeometry(kNibFrame);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window's own menus above everything.
    owner._menuBar = ReviewMenuBar(owner, window);
    layout->setMenuBar(owner._menuBar);

    // Top: the adjust mode, the save-into-raw-file button (or the file's
    // badge), the named settings and the progress.
    auto* top = new QWidget(window);
    top->setObjectName("ReviewTopBar");
    auto* topBar = new FWrappingLayout(top, 8);
    topBar->setContentsMargins(10, 2, 10, 2);
    QHBoxLayout* topRow = Group(topBar, top, 8);
    owner._modeChanger = Fixed(new ModeChanger(top, QRect(0, 0, 114, 16)));
    owner._modeChanger->setAction([&owner](QWidget* sender) { owner.modeChanged(sender); });
    topRow->addWidget(owner._modeChanger);
    auto* k7rSlot = new QWidget(top);
    k7rSlot->setFixedSize(kK7RButtonFrame.width(), 30);
    owner._k7rButton = new QPushButton(FQtText::Localized("ReviewK7RButton"), k7rSlot);
    owner._k7rButton->setGeometry(kK7RButtonFrame);
    owner._k7rButton->setFocusPolicy(Qt::NoFocus);
    OnClick(owner._k7rButton, owner, &ReviewWindowController::saveToK7R);
    owner._JPEGImage = new FImageView(k7rSlot, QRect(0, 0, 38, 18));
    owner._JPEGImage->setHidden(true);
    topRow->addWidget(k7rSlot);
    topRow = Group(topBar, top, 8);
    owner._settingText = SmallText(top, "ReviewSettingText");
    topRow->addWidget(owner._settingText);
    owner._settingComboBox = new QComboBox(top);
    owner._settingComboBox->setFixedWidth(170);
    owner._settingComboBox->setEditable(true);
    owner._settingComboBox->setFocusPolicy(Qt::NoFocus);
    QObject::connect(owner._settingComboBox, &QComboBox::activated, owner._settingComboBox,
                     [&owner](int) { owner.settingComboBoxChanged(owner._settingComboBox); });
    topRow->addWidget(owner._settingComboBox);
    owner._progressIndicator = Fixed(new ImageLoadIndicator(top, QRect(0, 0, 120, 14)));
    Group(topBar, top, 0, true)->addWidget(owner._progressIndicator);
    layout->addWidget(top);

    // The image view in its scroll view; the rulers come at set-up.
    auto* area = new RulerScrollArea(window);
    area->setObjectName("ReviewScrollView");
    area->setWidgetResizable(false);
    area->setAlignment(Qt::AlignCenter);
    // Where the keyboard is: a ring around the picture while it has the
    // focus (the arrow and zoom keys act on it), the same room kept clear
    // without it.
    area->setStyleSheet(QStringLiteral("#ReviewScrollView { border: 2px solid transparent; }"
                                       " #ReviewScrollView:focus { border: 2px solid palette(highlight); }"));
    owner._imageView = new ReviewImageView(nullptr, QRect(0, 0, 700, 420));
    area->setWidget(owner._imageView);
    layout->addWidget(area, 1);
    owner._imageMenu = new QMenu(window);
    for (const auto& [key, operation] :
         std::initializer_list<std::pair<const char*, void (ReviewWindowController::*)(void*)>>{
             {"ReviewMenu_RotateRight", &ReviewWindowController::rotateRight},
             {"ReviewMenu_RotateLeft", &ReviewWindowController::rotateLeft},
             {"ReviewMenu_ShowInfo", &ReviewWindowController::showInfo},
             {"ReviewMenu_Mark", &ReviewWindowController::markImage},
             {"ReviewMenu_Lock", &ReviewWindowController::lockImage},
             {"ReviewMenu_MoveToTrash", &ReviewWindowController::deleteImage}})
    {
        QAction* action = owner._imageMenu->addAction(FQtText::Localized(key));
        QObject::connect(action, &QAction::triggered, action, [&owner, action, operation = operation] { (owner.*operation)(action); });
    }

    // Bottom: the list position, zoom and loupe, the badges and the
    // commands.
    auto* bottom = new QWidget(window);
    bottom->setObjectName("ReviewBottomBar");
    auto* bottomBar = new FWrappingLayout(bottom, 4);
    bottomBar->setContentsMargins(8, 2, 8, 2);
    QHBoxLayout* row = Group(bottomBar, bottom, 4);
    owner._indexChangeBt = Fixed(new TextWithArrows(bottom, QRect(0, 0, 100, 28)));
    owner._indexChangeBt->setAction([&owner](QWidget* sender) { owner.indexChanged(sender); });
    owner._zoomRatioBt = Fixed(new TextWithArrows(bottom, QRect(0, 0, 84, 28)));
    owner._zoomRatioBt->setAction([&owner](QWidget* sender) { owner.zoomRatioChanged(sender); });
    owner._fitBt = Button(bottom, "ReviewFitButton", 40);
    OnClick(owner._fitBt, owner, &ReviewWindowController::fitButtonPushed);
    owner._loupeBt = Button(bottom, "ReviewLoupeButton", 52);
    owner._loupeBt->setCheckable(true);
    OnClick(owner._loupeBt, owner, &ReviewWindowController::toggleLoupeMode);
    owner._loupeRatioBt = Fixed(new TextWithArrows(bottom, QRect(0, 0, 76, 28)));
    owner._loupeRatioBt->setAction([&owner](QWidget* sender) { owner.updateLoupeRatio(sender); });
    for (QWidget* control : std::initializer_list<QWidget*>{owner._indexChangeBt, owner._zoomRatioBt, owner._fitBt,
                                                             owner._loupeBt, owner._loupeRatioBt})
        row->addWidget(control);
    row->addSpacing(6);
    owner._markImageView = Badge(bottom, "MarkUp", 16);
    owner._lockImageView = Badge(bottom, "LockUp", 16);
    row->addWidget(owner._markImageView);
    row->addWidget(owner._lockImageView);
    row = Group(bottomBar, bottom, 4, true);
    owner._rotateLeftBtn = Button(bottom, "MainRotateLeftButton", 34);
    owner._rotateRightBtn = Button(bottom, "MainRotateRightButton", 34);
    owner._markBtn = Button(bottom, "MainMarkButton", 50);
    owner._lockBtn = Button(bottom, "MainLockButton", 50);
    owner._trashBtn = Button(bottom, "MainTrashButton", 50);
    owner._infoBtn = Button(bottom, "MainInfoButton", 52);
    owner._saveBtn = Button(bottom, "ReviewSaveButton", 70);
    OnClick(owner._rotateLeftBtn, owner, &ReviewWindowController::rotateLeft);
    OnClick(owner._rotateRightBtn, owner, &ReviewWindowController::rotateRight);
    OnClick(owner._markBtn, owner, &ReviewWindowController::markImage);
    OnClick(owner._lockBtn, owner, &ReviewWindowController::lockImage);
    OnClick(owner._trashBtn, owner, &ReviewWindowController::deleteImage);
    OnClick(owner._infoBtn, owner, &ReviewWindowController::showInfo);
    OnClick(owner._saveBtn, owner, &ReviewWindowController::saveImage);
    for (QPushButton* button : {owner._rotateLeftBtn, owner._rotateRightBtn, owner._markBtn, owner._lockBtn,
                                owner._trashBtn, owner._infoBtn, owner._saveBtn})
        row->addWidget(button);
    layout->addWidget(bottom);

    // The information line under everything.
    // Cut with an ellipsis where the window is narrow: the text never
    // decides how narrow the window can be.
    owner._imagePropText = new ElidedLabel(window);
    owner._imagePropText->setFont(FQtDrawing::SansFont(11));
    owner._imagePropText->setObjectName("ReviewInfoLine");
    owner._imagePropText->setContentsMargins(10, 0, 10, 4);
    owner._imagePropText->setFixedHeight(20);
    layout->addWidget(owner._imagePropText);

    // Tab takes the keyboard on to the adjustment panel, whose controls Tab
    // then walks.
    auto* toPanel = new QShortcut(QKeySequence(Qt::Key_Tab), window);
    toPanel->setContext(Qt::WindowShortcut);
    QObject::connect(toPanel, &QShortcut::activated, window, [&owner] { owner.focusEditPanel(); });
    return window;
}
