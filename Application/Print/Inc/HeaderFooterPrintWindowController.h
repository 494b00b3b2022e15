// The option window of the print dialog's header or footer line (nib
// "HeaderFooterPrintWindow"): its text, font and colour, and where it stands
// (six positions).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "PrintOptionWindowController.h"

class QLineEdit;

class HeaderFooterPrintWindowController : public PrintOptionWindowController
{
public:
    // The position items' keys, by index.
    static constexpr std::array<const char*, 6> kPositionKeys = {
        "HeaderFooterPositionUpperLeft", "HeaderFooterPositionUpperCenter", "HeaderFooterPositionUpperRight",
        "HeaderFooterPositionLowerLeft", "HeaderFooterPositionLowerCenter", "HeaderFooterPositionLowerRight",
    };

    HeaderFooterPrintWindowController();

    // Puts the text into the field; none changes nothing.
    void setHFString(const std::optional<std::u16string>& text);
    std::u16string hfString();

    // Outlet, as the builder connects it.
    QLineEdit* headerFooterTextField = nullptr;

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;
};
