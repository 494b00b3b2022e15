/*
 * Supplies the white balance variant of the setting-change dialog: its window, its texts and its
 * combo box entries. Make() hands out controllers through a replaceable factory, and
 * awakeFromNib() sets the texts before it fills the combo box from EntryKeys(). saveWB() ends the
 * modal run with code 1.
 */
#include "WhiteBalanceChangeWindowController.h"

#include <QDialog>

#include "FLocalizedString.h"
#include "SettingChangeWindow.h"
#include "WhiteBalanceNames.h"

namespace
{
WhiteBalanceChangeWindowController::Factory& WhiteBalanceFactory()
{
    // Starts out empty, which Make() takes as the sign to build the plain controller.
    static WhiteBalanceChangeWindowController::Factory factory;
    return factory;
}

// The preset chosen when the dialog opens: automatic.
constexpr int kWhiteBalanceStartIndex = 6;
}

WhiteBalanceChangeWindowController::WhiteBalanceChangeWindowController()
    : SettingChangeWindowController("WhiteBalanceChangeWindow")
{
}

std::unique_ptr<WhiteBalanceChangeWindowController> WhiteBalanceChangeWindowController::Make()
{
    if (const Factory& factory = WhiteBalanceFactory())
        return factory();
    return std::make_unique<WhiteBalanceChangeWindowController>();
}

WhiteBalanceChangeWindowController::Factory WhiteBalanceChangeWindowController::SetFactory(Factory factory)
{
    // Moved out before the new one goes in, so the caller can restore the old factory by passing
    // it back to SetFactory().
    Factory previous = std::move(WhiteBalanceFactory());
    WhiteBalanceFactory() = std::move(factory);
    return previous;
}

const std::vector<const char*>& WhiteBalanceChangeWindowController::EntryKeys()
{
    // The entries keep the order of kPresets with the "original" entry last.
    // kWhiteBalanceStartIndex counts in this order, so a change to the presets has to be matched
    // there.
    static const std::vector<const char*> keys = [] {
        std::vector<const char*> list;
        for (const WhiteBalanceNames::Preset& preset : WhiteBalanceNames::kPresets)
            list.push_back(preset.key);
        list.push_back("EditPanelWBSettingOriginal");
        return list;
    }();
    return keys;
}

QWidget* WhiteBalanceChangeWindowController::loadNib()
{
    return WhiteBalanceChangeWindow(*this);
}

void WhiteBalanceChangeWindowController::awakeFromNib()
{
    // The title is the information window's label without its last
    // character (its colon).
    std::u16string title = FLocalizedString::Get("InfoWinWhiteBalance");
    // pop_back() on an empty string is undefined, so an empty text is passed on as it is.
    if (!title.empty())
        title.pop_back();
    setTexts(title, "WhiteBalanceSetAtOnce", "WB363");
    setupComboBox();
}

void WhiteBalanceChangeWindowController::setupComboBox()
{
    fillComboBox(EntryKeys(), kWhiteBalanceStartIndex);
}

void WhiteBalanceChangeWindowController::saveWB(void*)
{
    stopModalWithCode(1);
}
