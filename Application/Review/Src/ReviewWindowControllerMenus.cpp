// The review window's menus and what it does when it becomes the active
// window: the adjustment panel and the menu set are handed to it.

#include "ReviewWindowController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "FAsync.h"
#include "FIPManagerRequest.h"
#include "FIPMImage.h"
#include "FIPSettings.h"
#include "FQtText.h"
#include "MenuItemProperties.h"
#include "MainWindowServices.h"
#include "NSThumbnailItem.h"
#include "ReviewImageView.h"
#include "ReviewWindowServices.h"
#include "RulerScrollArea.h"
#include "TextWithArrows.h"

// Gathers what the menu rules need to know about this window into a plain State, which
// validateMenuItem passes to ReviewMenuRules::Validate; the verdict then sets the title, tick and
// enabled state of one item. validateAllMenuItems repeats this for the whole bar, and
// windowDidBecomeKey runs it after the adjustment panel has been handed over, since part of the
// state is read back from that panel. A missing list counts as 0 items, and missing buttons or a
// missing scroll view count as off.
ReviewMenuRules::State ReviewWindowController::menuState()
{
    ReviewMenuRules::State state;
    state.imageSaving = _isImageSaving;
    state.safe = isSafeSizeForAuto();
    state.raw = isK7RFile();
    if (const std::shared_ptr<NSThumbnailItem> item = priCommandItem())
    {
        state.itemMarked = item->mIsMark();
        state.itemLocked = item->mIsLock();
    }
    state.listCount = _thumbnailArray ? static_cast<int>(_thumbnailArray->size()) : 0;
    state.curIndex = _curIndex;
    state.k7rButtonEnabled = _k7rButton != nullptr && _k7rButton->isEnabled();
    state.sameFolder = isReviewShowingSameDirInMainWindow();
    state.loupeOn = _loupeBt != nullptr && _loupeBt->isChecked();
    state.rulersVisible = _scrollView != nullptr && _scrollView->rulersVisible();
    state.adjustMode = _adjMode;
    if (_reviewWindows != nullptr)
    {
        state.warningOn = _reviewWindows->intValueOfWarningBtOnEditPanel() >= 1;
        state.panelVisible = _reviewWindows->isEditPanelVisible();
    }
    return state;
}

bool ReviewWindowController::validateMenuItem(QAction* item)
{
    if (item == nullptr)
        return false;
    // The state is gathered afresh for each item, so a verdict never rests on values from an
    // earlier pass. A verdict without a title key leaves the item's present text alone.
    const ReviewMenuRules::Verdict verdict = ReviewMenuRules::Validate(MenuItemTag(*item), menuState());
    if (verdict.titleKey != nullptr)
        item->setText(FQtText::Localized(verdict.titleKey));
    item->setEnabled(verdict.enabled);
    // A negative value means the rule has no say about the tick, and the item is left as it is; 0
    // makes it checkable and unticked, 1 ticks it.
    if (verdict.checked >= 0)
    {
        item->setCheckable(true);
        item->setChecked(verdict.checked == 1);
    }
    return verdict.enabled;
}

// Reaches the items directly inside each menu of the bar. An entry that opens a submenu is
// validated itself, but the entries below it are not visited.
void ReviewWindowController::validateAllMenuItems()
{
    if (_menuBar == nullptr)
        return;
    for (QAction* menuAction : _menuBar->actions())
        if (QMenu* menu = menuAction->menu())
            for (QAction* item : menu->actions())
                if (!item->isSeparator())
                    validateMenuItem(item);
}

void ReviewWindowController::windowDidBecomeKey()
{
    const bool raw = isK7RFile();
    if (_reviewWindows != nullptr)
    {
        ReviewWindowServices& panel = *_reviewWindows;
        // 1. The panel drives this window, in its layout.
        panel.setReviewWindowControllerToEditPanelController(this);
        panel.setK7RModeOnEditPanel(raw, isJPEGFile());
        // 2. It shows this window's state.
        if (raw)
        {
            // The button is enabled only when the settings differ from the defaults. If either set
            // is missing there is nothing to compare, and the button keeps its state.
            if (_adjSettings && _defaultSettings)
                panel.setK7RButtonEnabled(!compareSettings(*_adjSettings, *_defaultSettings));
            panel.setAdjustSettingsToEditPanel(_adjSettings.get(), _adjMode);
            panel.setNoiseSettingsToEditPanel(_adjNoiseSettings.get());
            panel.setWhiteBalanceIndex(_curWBIndex, _customWBFlag != 0);
            panel.setColorModeIndex(_curCMIndex);
            // Without a developed picture (none yet, or its development
            // failed) the histogram is empty, not another window's.
            panel.setHistogramOnEditPanel(_ipmImg != nullptr ? _ipmImg->GetHistogram() : nullptr);
        }
        else
        {
            panel.setAdjustSettingsToEditPanel(_adjSettings.get(), _adjMode);
            priHandHistogramsToPanel();
        }
    }
    // 3. This window's menus are the active set (each window has its own
    // bar; the main window records the change).
    if (_mainWindowController != nullptr)
        _mainWindowController->changeMenuForReviewWindow();
    validateAllMenuItems();
    // 4. Not while the opening's development still works.
    const bool developing =
        _processIPReq && _processIPReq->m_Async.m_eState.load() == FAsync::kStateWorking;
    // A window without any request counts as not developing and is redrawn at once.
    if (!developing)
        redrawImage();
    if (_mainWindowController != nullptr)
    {
        // 5.
        if (_thumbnailArray && !_thumbnailArray->empty() && !_reviewShowingFilePath.empty())
            _mainWindowController->refreshImageInfoPanel({_reviewShowingFilePath});
    }
    // 6.
    if (_reviewWindows != nullptr)
        _reviewWindows->retrieveEditPanelVisibleState();
    // 7.
    if (_indexChangeBt != nullptr)
        _indexChangeBt->setEnabled(isReviewShowingSameDirInMainWindow());
}
