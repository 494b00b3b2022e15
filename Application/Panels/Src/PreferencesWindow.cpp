/*
 * Builds the preferences dialog, a group of radio buttons for the opening mode with Cancel and OK
 * below. Choices and buttons are reported to the controller, which keeps changes pending until OK.
 * The labels come from the controller's string table, which loadNib fills before calling this
 * function.
 */
#include "PreferencesWindow.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "FQtDrawing.h"
#include "PreferencesWindowController.h"

namespace
{
// Closing the window ends its modal run as Cancel does.
class PreferencesDialog : public QDialog
{
public:
    explicit PreferencesDialog(PreferencesWindowController& owner)
        : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_owner(owner)
    {
    }

    void reject() override { m_owner.cancelButtonPushed(this); }

private:
    PreferencesWindowController& m_owner;
};
}

QWidget* PreferencesWindow(PreferencesWindowController& owner)
{
    // A key read from this table must be among those loadNib puts in, so a new label has to be
    // added there as well.
    const auto& text = owner.uiStrings();
    auto* dialog = new PreferencesDialog(owner);
    dialog->setObjectName("PreferencesWindow");
    dialog->setWindowTitle(text.at("PreferencesWindowTitle"));

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 16, 20, 14);
    layout->setSpacing(8);
    auto* heading = new QLabel(text.at("OpeningAdjustmentMode"), dialog);
    heading->setFont(FQtDrawing::SansFont(13, true));
    layout->addWidget(heading);

    // The group is exclusive by default, so checking one mode clears the others. Each button's id
    // is its mode value, which lets the controller find a button by the stored setting.
    owner._adjustModeMatrix = new QButtonGroup(dialog);
    const std::pair<const char*, int> cells[] = {
        {"OpenByPreviousMode", PreferencesWindowController::kOpenByPreviousMode},
        {"AlwaysOpenByAutoMode", PreferencesWindowController::kOpenByAutoMode},
        {"AlwaysOpenByK7RMode", PreferencesWindowController::kOpenByK7RMode},
    };
    for (const auto& [key, value] : cells)
    {
        auto* cell = new QRadioButton(text.at(key), dialog);
        cell->setFont(FQtDrawing::SansFont(12));
        owner._adjustModeMatrix->addButton(cell, value);
        layout->addWidget(cell);
    }
    // idClicked comes from user clicks, not from setChecked, so the initial choice made in
    // awakeFromNib is not recorded as a change.
    QObject::connect(owner._adjustModeMatrix, &QButtonGroup::idClicked, dialog,
                     [&owner](int value) { owner.adjustModeChosen(value); });

    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(text.at("CancelButtonLabel"), dialog);
    auto* ok = new QPushButton(text.at("OKButtonLabel"), dialog);
    cancel->setMinimumWidth(90);
    ok->setMinimumWidth(90);
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [&owner, cancel] { owner.cancelButtonPushed(cancel); });
    QObject::connect(ok, &QPushButton::clicked, dialog, [&owner, ok] { owner.okButtonPushed(ok); });
    // Sized last, once all the rows are in. A hint of 320 by 210 becomes 400 by 210: the width has
    // a minimum, and the 0 leaves the height alone.
    dialog->setFixedSize(dialog->sizeHint().expandedTo(QSize(400, 0)));
    return dialog;
}
