// The common body of the print dialog's two option windows (the information
// text's and the header/footer's): a font button that opens the program's
// font panel, a position pop-up menu, and Cancel and OK. The window pushes
// the font and colour it is given into the font panel; OK ends the modal
// run with 1 and the panel's font and colour are the window's answer;
// Cancel ends it with 0 and puts the font and colour it was opened with back
// into the panel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>

#include "FWindowController.h"

class QComboBox;
class QDialog;
class QLabel;
class QPushButton;

class PrintOptionWindowController : public FWindowController
{
public:
    explicit PrintOptionWindowController(std::string nibName);

    // Keeps the font and, when there is one, makes it the panel's font.
    void setPrintFont(const std::optional<QFont>& font);
    // The panel's font.
    QFont printFont() const;
    // Keeps the colour and, when there is one, makes it the panel's colour.
    void setTextColor(const std::optional<QColor>& color);
    QColor textColor() const;
    void setPositionIndex(int index);
    int positionIndex();

    // The font button's action: the kept font into the panel, the panel run
    // above this window.
    void openFontPanel(void* sender);
    void closeByOK(void* sender);
    void closeByCancel(void* sender);
    // The font and colour the window was opened with, back into the panel.
    void putBackOpenedValues();
    // The font panel's modes: face, size, collection, underline,
    // strikethrough and text colour.
    static constexpr unsigned int validModesForFontPanel() { return 2047; }

    // Shows the window and runs it application-modal: 1 for OK, 0 for
    // Cancel or the close box.
    int runModal();
    QDialog* dialog();

    // Outlets, as the builder connects them.
    QPushButton* fontButton = nullptr;
    QLabel* positionTextField = nullptr;
    QComboBox* positionPopUpButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* okButton = nullptr;

protected:
    // The texts the two windows share, and the position items of `keys`.
    void setCommonTexts(const char* titleKey, const std::vector<const char*>& positionKeys);

private:
    std::optional<QFont> m_printFont;
    std::optional<QColor> m_textColor;
};
