/*
 * Asks for the colour mode to apply, on top of the common dialog body: loadNib builds the widgets,
 * awakeFromNib then fills in the texts and the list, and Save ends the modal run with 1. Make is
 * the way to obtain a dialog that honours an installed factory.
 */
#include "ColorModeChangeWindowController.h"

#include <QDialog>

#include "FLocalizedString.h"
#include "SettingChangeWindow.h"

namespace
{
ColorModeChangeWindowController::Factory& ColorModeFactory()
{
    static ColorModeChangeWindowController::Factory factory;
    return factory;
}

// The mode chosen when the dialog opens: standard.
constexpr int kColorModeStartIndex = 0;
}

ColorModeChangeWindowController::ColorModeChangeWindowController()
    : SettingChangeWindowController("ColorModeChangeWindow")
{
}

std::unique_ptr<ColorModeChangeWindowController> ColorModeChangeWindowController::Make()
{
    if (const Factory& factory = ColorModeFactory())
        return factory();
    return std::make_unique<ColorModeChangeWindowController>();
}

ColorModeChangeWindowController::Factory ColorModeChangeWindowController::SetFactory(Factory factory)
{
    // The assignment that follows is needed even for an empty factory, because a moved-from
    // std::function has no specified content.
    Factory previous = std::move(ColorModeFactory());
    ColorModeFactory() = std::move(factory);
    return previous;
}

const std::vector<const char*>& ColorModeChangeWindowController::EntryKeys()
{
    // The position is the choice code, so reordering changes what a choice means: index 2 is
    // neutral, index 5 the original setting.
    static const std::vector<const char*> keys = {"ColorModeStandard", "ColorModeVivid",     "ColorModeNeutral",
                                                  "ColorModePortrait", "ColorModeLandscape", "EditPanelWBSettingOriginal"};
    return keys;
}

QWidget* ColorModeChangeWindowController::loadNib()
{
    return ColorModeChangeWindow(*this);
}

void ColorModeChangeWindowController::awakeFromNib()
{
    setTexts(FLocalizedString::Get("ColorMode"), "ColorModeSetAtOnce", "ColorModeChangeMessage");
    setupComboBox();
}

void ColorModeChangeWindowController::setupComboBox()
{
    fillComboBox(EntryKeys(), kColorModeStartIndex);
}

void ColorModeChangeWindowController::saveCM(void*)
{
    stopModalWithCode(1);
}
