// The dialog that asks which white-balance preset every selected raw file
// gets (nib "WhiteBalanceChangeWindow"). The list's indices are the choice
// codes: sunlight, shade, overcast, incandescent, fluorescent, flash,
// automatic (chosen at start), monochrome, and each file's own setting.
#pragma once

#include <functional>
#include <memory>

#include "SettingChangeWindowController.h"

class WhiteBalanceChangeWindowController : public SettingChangeWindowController
{
public:
    WhiteBalanceChangeWindowController();

    // How the main window makes the dialog: the default makes this class
    // with its nib; tests install their own. SetFactory returns the factory
    // it replaces (an empty one restores the default).
    using Factory = std::function<std::unique_ptr<WhiteBalanceChangeWindowController>()>;
    static std::unique_ptr<WhiteBalanceChangeWindowController> Make();
    static Factory SetFactory(Factory factory);

    // Fills the list with the presets and chooses automatic.
    void setupComboBox();
    // Save's action: ends the modal run with 1.
    void saveWB(void* sender);

    // The keys of the list's texts, by choice code.
    static const std::vector<const char*>& EntryKeys();

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;
};
