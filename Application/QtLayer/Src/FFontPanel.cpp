/*
 * Keeps one font and one colour for the whole process and offers a modal panel to change them. The
 * panel starts from the stored values and writes each font change back at once, so closing it does
 * not undo anything. Callers read the result from `selectedFont` and `color` after `Run`.
 */
#include "FFontPanel.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "FModalRun.h"
#include "FQtText.h"

namespace FFontPanelState
{
struct State
{
    bool fontSet = false;
    QFont font;
    QColor color = QColor(Qt::black);
};

State& Shared()
{
    // Built on first use, so the `QFont` inside is not created during static initialization,
    // before the application exists.
    static State state;
    return state;
}
} // namespace FFontPanelState

QFont FFontPanel::selectedFont()
{
    auto& state = FFontPanelState::Shared();
    if (!state.fontSet)
    {
        // The fallback is not stored: until a font is set, each call follows the application's
        // font, at 12 points.
        QFont font = QApplication::font();
        font.setPointSize(12);
        return font;
    }
    return state.font;
}

void FFontPanel::setSelectedFont(const QFont& font)
{
    auto& state = FFontPanelState::Shared();
    state.font = font;
    state.fontSet = true;
}

QColor FFontPanel::color()
{
    return FFontPanelState::Shared().color;
}

void FFontPanel::setColor(const QColor& color)
{
    FFontPanelState::Shared().color = color;
}

QDialog* FFontPanel::MakePanel(QWidget* parent)
{
    auto* panel = new QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel->setObjectName("FontPanel");
    panel->setWindowTitle(FQtText::Localized("FontPanelTitle"));
    auto* layout = new QVBoxLayout(panel);
    auto* chooser = new QFontDialog(panel);
    chooser->setObjectName("FontChooser");
    chooser->setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::NoButtons);
    // A font dialog is a window by default; as a plain widget it sits inside the panel's layout.
    chooser->setWindowFlags(Qt::Widget);
    // Set before the signal is connected, so that merely opening the panel does not store the
    // fallback as a chosen font.
    chooser->setCurrentFont(selectedFont());
    QObject::connect(chooser, &QFontDialog::currentFontChanged, panel,
                     [](const QFont& font) { FFontPanel::setSelectedFont(font); });
    layout->addWidget(chooser);
    auto* colorButton = new QPushButton(FQtText::Localized("FontPanelColor"), panel);
    colorButton->setObjectName("FontPanelColorButton");
    // Keeps Enter in the panel from opening the colour picker.
    colorButton->setAutoDefault(false);
    QObject::connect(colorButton, &QPushButton::clicked, panel, [panel] {
        QColorDialog picker(FFontPanel::color(), panel);
        picker.setOption(QColorDialog::DontUseNativeDialog);
        // Unlike the font, the colour is stored only when the picker is accepted.
        if (FModalRun::Run(picker) == QDialog::Accepted)
            FFontPanel::setColor(picker.currentColor());
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, panel);
    // A Close button has the reject role, so pressing it arrives as `rejected`.
    QObject::connect(buttons, &QDialogButtonBox::rejected, panel, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(colorButton);
    row->addStretch(1);
    row->addWidget(buttons);
    layout->addLayout(row);
    return panel;
}

void FFontPanel::Run(QWidget* parent)
{
    // Owned here, so the panel is deleted when the run ends and does not linger with `parent`.
    std::unique_ptr<QDialog> panel(MakePanel(parent));
    panel->raise();
    FModalRun::Run(*panel);
}
