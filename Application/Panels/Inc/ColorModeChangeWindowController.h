// The dialog that asks which colour mode every selected raw file gets (nib
// "ColorModeChangeWindow"). The list's indices are the choice codes:
// standard (chosen at start), vivid, neutral, portrait, landscape, and each
// file's own setting.
#pragma once

#include <functional>
#include <memory>

#include "SettingChangeWindowController.h"

class ColorModeChangeWindowController : public SettingChangeWindowController
{
public:
    ColorModeChangeWindowController();

    // How the main window makes the dialog: the default makes this class
    // with its nib; tests install their own. SetFactory returns the factory
    // it replaces (an empty one restores the default).
    using Factory = std::function<std::unique_ptr<ColorModeChangeWindowController>()>;
    static std::unique_ptr<ColorModeChangeWindowController> Make();
    static Factory SetFactory(Factory factory);

    // Fills the list with the modes and chooses standard.
    void setupComboBox();
    // Save's action: ends the modal run with 1.
    void saveCM(void* sender);

    // The keys of the list's texts, by choice code.
    static const std::vector<const char*>& EntryKeys();

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;
};
