/*
 * Builds the dialog for renaming several files: fields for base name and start number, the table
 * of rows, a line about clashing names and the buttons. Widgets the controller uses later are
 * stored in its members. The table takes its rows from a model made with the controller, so the
 * model has to come off the table before the controller goes away. The dialog is returned unshown,
 * and its buttons and fields are connected by the controller.
 */
#include "RenamePanel.h"

#include <QDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "FDialogLayout.h"
#include "FQtText.h"
#include "RenamePanelController.h"
#include "RenamePanelTableModel.h"

QWidget* RenamePanel(RenamePanelController& owner)
{
    auto* panel = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel->setWindowTitle(FQtText::Localized("RenamePanelTitle"));
    panel->setMinimumSize(420, 300);
    panel->resize(520, 400);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->addWidget(new QLabel(FQtText::Localized("RenamePanelBaseName"), panel), 0, 0, Qt::AlignRight);
    owner.mNewFileNameText = new QLineEdit(panel);
    fields->addWidget(owner.mNewFileNameText, 0, 1);
    fields->addWidget(new QLabel(FQtText::Localized("RenamePanelStartNumber"), panel), 1, 0, Qt::AlignRight);
    owner.mStartNumberText = new QLineEdit(panel);
    owner.mStartNumberText->setMaximumWidth(90);
    fields->addWidget(owner.mStartNumberText, 1, 1, Qt::AlignLeft);
    fields->setColumnStretch(1, 1);

    auto* table = new QTableView(panel);
    owner.mRenameTableView = table;
    // The table is the model's parent, so the model is deleted with it; setModel alone would not
    // take ownership.
    table->setModel(new RenamePanelTableModel(owner, table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Selecting a row does not start an edit; a double click, a click on an already selected cell
    // or the edit key does.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(24);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setHighlightSections(false);

    // What the red names mean, while there are any.
    owner.mClashText = new QLabel(FQtText::Localized("RenameClashNote"), panel);
    owner.mClashText->setObjectName("clashText");
    owner.mClashText->setWordWrap(true);
    owner.mClashText->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    // Hidden until checkNames finds a clash and shows it.
    owner.mClashText->hide();

    QHBoxLayout* buttons =
        FDialogLayout::CancelAndDefaultButtons(panel, owner.mCancelButton, owner.mOKButton, "RenameButtonLabel");

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->setSpacing(10);
    layout->addLayout(fields);
    // The table has the only stretch, so extra height goes to the rows.
    layout->addWidget(table, 1);
    layout->addWidget(owner.mClashText);
    layout->addLayout(buttons);
    return panel;
}
