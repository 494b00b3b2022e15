/*
 * Runs a modal dialog that chooses a font, a text colour and a position for printed text. The
 * current font and colour live in the shared font panel, while the members keep the values set on
 * opening, so that cancelling can put them back. Font, colour and position are to be set before
 * runModal; OK closes the dialog with 1 and Cancel with 0.
 */
#include "PrintOptionWindowController.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "FFontPanel.h"
#include "FModalRun.h"
#include "FQtText.h"
#include "FWindowPlacement.h"

PrintOptionWindowController::PrintOptionWindowController(std::string nibName) : FWindowController(std::move(nibName))
{
}

QDialog* PrintOptionWindowController::dialog()
{
    return static_cast<QDialog*>(window());
}

void PrintOptionWindowController::setPrintFont(const std::optional<QFont>& font)
{
    m_printFont = font;
    if (font)
        FFontPanel::setSelectedFont(*font);
}

QFont PrintOptionWindowController::printFont() const
{
    return FFontPanel::selectedFont();
}

void PrintOptionWindowController::setTextColor(const std::optional<QColor>& color)
{
    m_textColor = color;
    if (color)
        FFontPanel::setColor(*color);
}

QColor PrintOptionWindowController::textColor() const
{
    return FFontPanel::color();
}

void PrintOptionWindowController::setPositionIndex(int index)
{
    // The button is filled in when the dialog is built, so window() must run before the pointer is
    // tested.
    window();
    if (positionPopUpButton != nullptr)
        positionPopUpButton->setCurrentIndex(index);
}

int PrintOptionWindowController::positionIndex()
{
    window();
    return positionPopUpButton != nullptr ? positionPopUpButton->currentIndex() : -1;
}

void PrintOptionWindowController::openFontPanel(void*)
{
    if (m_printFont)
        FFontPanel::setSelectedFont(*m_printFont);
    FFontPanel::Run(window());
}

void PrintOptionWindowController::closeByOK(void*)
{
    dialog()->done(1);
}

void PrintOptionWindowController::putBackOpenedValues()
{
    if (m_printFont)
        FFontPanel::setSelectedFont(*m_printFont);
    if (m_textColor)
        FFontPanel::setColor(*m_textColor);
}

void PrintOptionWindowController::closeByCancel(void*)
{
    // done(0) also emits rejected, which is connected to the same put-back; setting the same
    // values twice changes nothing.
    putBackOpenedValues();
    dialog()->done(0);
}

int PrintOptionWindowController::runModal()
{
    QDialog* shown = dialog();
    shown->adjustSize();
    // Over the print window it serves, else in the middle of the screen.
    FWindowPlacement::CentreOver(shown, ownerWindow());
    return FModalRun::Run(*shown);
}

void PrintOptionWindowController::setCommonTexts(const char* titleKey, const std::vector<const char*>& positionKeys)
{
    window()->setWindowTitle(FQtText::Localized(titleKey));
    fontButton->setText(FQtText::Localized("Font"));
    positionTextField->setText(FQtText::Localized("PrintPosition"));
    // Emptied first so that a second call does not double the entries. This also resets the
    // choice, so setPositionIndex has to come afterwards.
    positionPopUpButton->clear();
    for (const char* key : positionKeys)
        positionPopUpButton->addItem(FQtText::Localized(key));
    cancelButton->setText(FQtText::Localized("InfoPrintCancel"));
    okButton->setText(FQtText::Localized("InfoPrintOK"));
}
