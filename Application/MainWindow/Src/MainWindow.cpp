#include "MainWindow.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QWidget>

#include "BottomInfoView.h"
#include "CameraView.h"
#include "ElidedLabel.h"
#include "FQtDrawing.h"
#include "FQtText.h"
#include "FileSystemBrowserOutlineView.h"
#include "ImageButton.h"
#include "MainMenus.h"
#include "MainWindowSplitView.h"
#include "MainWindowController.h"
#include "ThumbnailView.h"
#include "TopInfoView.h"

namespace
{
// Where the nib puts the window and how large; without a stored frame the
// controller makes it the default size, keeping the top-left corner.
constexpr QRect kNibFrame(80, 60, 720, 540);
// The tree pane's width in the nib's layout.
constexpr int kNibTreeWidth = 210;
// The height of the bars over the folder tree and the camera table.
constexpr int kInfoBarHeight = 14;

// An empty pane holding the place of a view that comes later.
QWidget* Pane(QWidget* parent, const char* name, const QColor& colour)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(name);
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, colour);
    pane->setPalette(palette);
    return pane;
}

QPushButton* CommandButton(QWidget* parent, const char* key, int width)
{
    auto* button = new QPushButton(FQtText::Localized(key), parent);
    button->setFixedWidth(width);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// What the grid asks of the main window's controller.
ThumbnailView::Hooks GridHooks(MainWindowController& owner)
{
    ThumbnailView::Hooks hooks;
    hooks.setThumbnailReadSize = [&owner] { return owner.setThumbnailReadSize(); };
    hooks.clearThumbnailReadSize = [&owner] { owner.clearThumbnailReadSize(); };
    hooks.MakeThumbnailImageRep = [&owner](NSThumbnailItem& item) { owner.MakeThumbnailImageRep(item); };
    hooks.thumbnailParentPath = [&owner] { return owner.gridFolderPath(); };
    hooks.refreshThumbnailView = [&owner] { owner.refreshThumbnailView(&owner); };
    hooks.setDetailedButtonOff = [&owner] {
        if (owner.mDetailedTnButton != nullptr)
            owner.mDetailedTnButton->setState(0);
    };
    hooks.openFile = [&owner] { owner.openFile(nullptr); };
    hooks.openFileInNewWindow = [&owner] { owner.openFileInNewWindow(); };
    return hooks;
}

// Cut with an ellipsis where the window is too narrow for the whole text.
QLabel* SmallText(QWidget* parent)
{
    auto* label = new ElidedLabel(parent);
    label->setFont(FQtDrawing::SansFont(11));
    return label;
}
}

QWidget* MainWindow(MainWindowController& owner)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName("MainWindow");
    window->setWindowTitle(FQtText::Localized("MainWindowTitle"));
    window->setGeometry(kNibFrame);
    owner.mWindow = window;

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    owner._mainMenuBar = MainMenuBar(owner, window);
    layout->setMenuBar(owner._mainMenuBar);

    auto* splitView = new MainWindowSplitView(window);
    splitView->setResizeHandler([&owner](QSplitter* view, int oldWidth, int oldLeft) {
        owner.resizeSubviewsWithOldSize(view, oldWidth, oldLeft);
    });
    owner._mainWinSplitView = splitView;
    QObject::connect(splitView, &QSplitter::splitterMoved, splitView, [&owner](int, int) { owner.splitViewDividerMoved(); });
    layout->addWidget(owner._mainWinSplitView, 1);

    // Left: the folder tree over the camera status and its import button.
    auto* left = new QWidget(owner._mainWinSplitView);
    // The divider stops where either pane would get narrower than its least
    // width, so neither ever collapses.
    left->setMinimumWidth(static_cast<int>(MainWindowController::_mainWinLeftFrameMin));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 4, 6);
    leftLayout->setSpacing(0);
    // The folder's bar over the tree, the camera's bar over the camera
    // table; the bar of the source the grid shows is drawn in colour.
    owner._topInfoView_forFolder = new TopInfoView(left);
    owner._topInfoView_forFolder->setObjectName("FolderInfoBar");
    owner._topInfoView_forFolder->setFixedHeight(kInfoBarHeight);
    leftLayout->addWidget(owner._topInfoView_forFolder);
    owner.mFilesystemBrowserOutlineView = new FileSystemBrowserOutlineView(&owner, left);
    owner.mFolderTreePane = owner.mFilesystemBrowserOutlineView;
    leftLayout->addWidget(owner.mFolderTreePane, 1);
    leftLayout->addSpacing(6);
    owner._topInfoView_forCamera = new TopInfoView(left);
    owner._topInfoView_forCamera->setObjectName("CameraInfoBar");
    owner._topInfoView_forCamera->setFixedHeight(kInfoBarHeight);
    leftLayout->addWidget(owner._topInfoView_forCamera);
    owner._cameraView = new CameraView(left);
    owner._cameraView->setFixedHeight(2 * CameraView::kRowHeight + 2);
    owner.mCameraPane = owner._cameraView;
    leftLayout->addWidget(owner.mCameraPane);
    // The camera's summary and the import button on the grey tab below.
    auto* cameraTab = new BottomInfoView(left);
    cameraTab->setObjectName("CameraBottomBar");
    cameraTab->setFixedHeight(34);
    auto* cameraRow = new QHBoxLayout(cameraTab);
    cameraRow->setContentsMargins(6, 2, 6, 6);
    owner._cameraText = SmallText(cameraTab);
    // A narrow pane breaks the summary into two lines instead of cutting it.
    owner._cameraText->setWordWrap(true);
    cameraRow->addWidget(owner._cameraText, 1);
    owner._importButton = CommandButton(cameraTab, "MainImportButton", 80);
    cameraRow->addWidget(owner._importButton);
    QObject::connect(owner._importButton, &QPushButton::clicked, owner._importButton,
                     [&owner] { owner.importCameraImage(owner._importButton); });
    leftLayout->addWidget(cameraTab);

    // Right: the info bar over the grid, and the two rows of controls.
    auto* right = new QWidget(owner._mainWinSplitView);
    right->setMinimumWidth(static_cast<int>(MainWindowController::_mainWinRightFrameMin));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 6);
    rightLayout->setSpacing(4);
    owner.mInfoBarPane = Pane(right, "InfoBarPane", FQtDrawing::Grey(0.82));
    owner.mInfoBarPane->setFixedHeight(26);
    auto* barLayout = new QHBoxLayout(owner.mInfoBarPane);
    barLayout->setContentsMargins(8, 0, 8, 0);
    owner.mFolderText = SmallText(owner.mInfoBarPane);
    barLayout->addWidget(owner.mFolderText, 1);
    rightLayout->addWidget(owner.mInfoBarPane);
    auto* gridArea = new QScrollArea(right);
    gridArea->setObjectName("ThumbnailPane");
    gridArea->setFrameShape(QFrame::NoFrame);
    owner.mThumbnailView = new ThumbnailView(gridArea);
    owner.mThumbnailView->setHooks(GridHooks(owner));
    owner.mThumbnailPane = gridArea;
    rightLayout->addWidget(owner.mThumbnailPane, 1);

    auto* commands = new QHBoxLayout;
    commands->setContentsMargins(6, 0, 6, 0);
    commands->setSpacing(4);
    owner.mInfoButton = CommandButton(right, "MainInfoButton", 52);
    owner.mRotaLeftButton = CommandButton(right, "MainRotateLeftButton", 34);
    owner.mRotaRightButton = CommandButton(right, "MainRotateRightButton", 34);
    owner.mMarkButton = CommandButton(right, "MainMarkButton", 50);
    owner.mLockButton = CommandButton(right, "MainLockButton", 50);
    owner.mTrashButton = CommandButton(right, "MainTrashButton", 50);
    owner.mSlideShowButton = CommandButton(right, "MainSlideShowButton", 78);
    owner.mSaveImageButton = CommandButton(right, "MainSaveButton", 70);
    for (QPushButton* button : {owner.mInfoButton, owner.mRotaLeftButton, owner.mRotaRightButton, owner.mMarkButton,
                                owner.mLockButton, owner.mTrashButton})
        commands->addWidget(button);
    // The information panel opens and closes as View > Image Information does.
    QObject::connect(owner.mInfoButton, &QPushButton::clicked, owner.mInfoButton,
                     [&owner] { owner.openImageInfoPanel(owner.mInfoButton); });
    // The commands on the selected images.
    QObject::connect(owner.mRotaLeftButton, &QPushButton::clicked, owner.mRotaLeftButton,
                     [&owner] { owner.rotateLeft(owner.mRotaLeftButton); });
    QObject::connect(owner.mRotaRightButton, &QPushButton::clicked, owner.mRotaRightButton,
                     [&owner] { owner.rotateRight(owner.mRotaRightButton); });
    QObject::connect(owner.mMarkButton, &QPushButton::clicked, owner.mMarkButton,
                     [&owner] { owner.setMark(owner.mMarkButton); });
    QObject::connect(owner.mLockButton, &QPushButton::clicked, owner.mLockButton,
                     [&owner] { owner.setLock(owner.mLockButton); });
    QObject::connect(owner.mTrashButton, &QPushButton::clicked, owner.mTrashButton,
                     [&owner] { owner.moveToTrash(owner.mTrashButton); });
    commands->addStretch(1);
    commands->addWidget(owner.mSlideShowButton);
    commands->addWidget(owner.mSaveImageButton);
    QObject::connect(owner.mSlideShowButton, &QPushButton::clicked, owner.mSlideShowButton,
                     [&owner] { owner.openSlideShowPanel(owner.mSlideShowButton); });
    QObject::connect(owner.mSaveImageButton, &QPushButton::clicked, owner.mSaveImageButton,
                     [&owner] { owner.saveImage(owner.mSaveImageButton); });
    rightLayout->addLayout(commands);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(8, 0, 6, 0);
    status->setSpacing(6);
    owner.mDisplayText = SmallText(right);
    owner.mSelectedThumbCount = SmallText(right);
    owner.mSelectedThumbInfo = SmallText(right);
    status->addWidget(owner.mDisplayText);
    status->addWidget(owner.mSelectedThumbCount);
    status->addWidget(owner.mSelectedThumbInfo, 1);
    owner.mSmallTnButton = new ImageButton(right, QRect(0, 0, 20, 20), "ThumbnailSizeSmallButton", "ThumbnailSizeSmallButtonDown");
    owner.mSmallTnButton->setFixedSize(20, 20);
    owner.mThumbnailSizeSlider = new QSlider(Qt::Horizontal, right);
    owner.mThumbnailSizeSlider->setRange(100, 384);
    owner.mThumbnailSizeSlider->setFixedWidth(110);
    owner.mThumbnailSizeSlider->setFocusPolicy(Qt::NoFocus);
    owner.mLargeTnButton = new ImageButton(right, QRect(0, 0, 20, 20), "ThumbnailSizeLargeButton", "ThumbnailSizeLargeButtonDown");
    owner.mLargeTnButton->setFixedSize(20, 20);
    owner.mDetailedTnButton = new ImageButton(right, QRect(0, 0, 20, 20), "DetailedViewButton", "DetailedViewButtonDown");
    owner.mDetailedTnButton->setFixedSize(20, 20);
    status->addWidget(owner.mSmallTnButton);
    status->addWidget(owner.mThumbnailSizeSlider);
    status->addWidget(owner.mLargeTnButton);
    status->addSpacing(6);
    status->addWidget(owner.mDetailedTnButton);
    rightLayout->addLayout(status);
    // The size controls: the small and large buttons step the size, the
    // detailed button switches the layout, and the slider's own moves give
    // the grid its value.
    for (ImageButton* button : {owner.mSmallTnButton, owner.mLargeTnButton, owner.mDetailedTnButton})
        button->setAction([&owner](QWidget* sender) { owner.ChangeThumbnailSize(sender); });
    QObject::connect(owner.mThumbnailSizeSlider, &QAbstractSlider::actionTriggered, owner.mThumbnailSizeSlider, [&owner](int) {
        QSlider* slider = owner.mThumbnailSizeSlider;
        slider->setValue(slider->sliderPosition());
        owner.ChangeThumbnailSize(slider);
    });

    owner._mainWinSplitView->addWidget(left);
    owner._mainWinSplitView->addWidget(right);
    owner._mainWinSplitView->setStretchFactor(0, 0);
    owner._mainWinSplitView->setStretchFactor(1, 1);
    owner._mainWinSplitView->setCollapsible(0, false);
    owner._mainWinSplitView->setCollapsible(1, false);
    const int handle = owner._mainWinSplitView->handleWidth();
    owner._mainWinSplitView->setSizes({kNibTreeWidth, kNibFrame.width() - handle - kNibTreeWidth});
    return window;
}
