/*
 * Builds the save and the delete dialog for named settings. Each builder creates the widgets,
 * stores pointers to them in the controller it is given, and connects their signals to that
 * controller's methods, so what a click or a selection means is decided there. Pointers have to be
 * filled in before the connections that use them. The dialogs are made without a parent, so
 * whoever receives one has to delete it, and the controller must outlive it because the
 * connections keep a reference.
 */
#include "NamedSettingsWindows.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "DeleteSettingsWindowController.h"
#include "FDialogLayout.h"
#include "FQtText.h"
#include "SaveSettingsWindowController.h"
#include "SettingListTableModel.h"

namespace
{
// Tells the save dialog what an input method is composing in its name
// field: while there is such text the Save button keeps its state; once it
// is committed or dropped the button follows the field again.
class PreeditWatch : public QObject
{
public:
    PreeditWatch(SaveSettingsWindowController& owner, QObject* parent) : QObject(parent), m_owner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event is just observed here: the base class filter returns false, so the field still
        // receives it afterwards.
        if (event->type() == QEvent::InputMethod)
        {
            const QString preedit = static_cast<QInputMethodEvent*>(event)->preeditString();
            // Has to be worked out before setPreeditText replaces the earlier text. Going from
            // "ab" to "" counts as ended; going from "" to "" does not.
            const bool ended = preedit.isEmpty() && !m_owner.preeditText().isEmpty();
            m_owner.setPreeditText(preedit);
            if (ended)
            {
                // After the field has taken the committed text.
                SaveSettingsWindowController* owner = &m_owner;
                // A filter runs before the watched field, so a direct call would still see the old
                // field text. With this object as context, the queued call is dropped if the
                // dialog and its watcher are destroyed first.
                QMetaObject::invokeMethod(this, [owner] { owner->textFieldChanged(); }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SaveSettingsWindowController& m_owner;
};

QDialog* NewDialog(const char* objectName, const char* titleKey)
{
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(FQtText::Localized(titleKey));
    dialog->setSizeGripEnabled(false);
    return dialog;
}

// Plain text is forced because a label otherwise guesses the format, and a translation that looks
// like markup would be rendered as such.
QLabel* NewLabel(const char* key, QWidget* parent)
{
    auto* label = new QLabel(FQtText::Localized(key), parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A read-only table of names, one row chosen at a time.
QTableView* NewNameTable(QAbstractTableModel* model, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setObjectName("savedSettingsTable");
    // Setting the model also creates the table's selection model, so callers can connect to
    // selectionModel() once this function returns. The table does not own the model.
    table->setModel(model);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setDragDropMode(QAbstractItemView::NoDragDrop);
    table->setMinimumSize(320, 150);
    return table;
}

QVBoxLayout* NewLayout(QDialog* dialog)
{
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(8);
    return layout;
}
} // namespace

QDialog* SaveSettingsWindow(SaveSettingsWindowController& owner)
{
    QDialog* dialog = NewDialog("SaveSettingsWindow", "SaveSettingsWindowTitle");
    QVBoxLayout* layout = NewLayout(dialog);
    layout->addWidget(NewLabel("SaveSettingsListLabel", dialog));
    // The dialog is parent to the model and the widgets, so the pointers kept in the controller
    // are valid only while the dialog exists.
    owner._tableModel = new SettingListTableModel(owner._dataSource, dialog);
    owner._savedSettingsTable = NewNameTable(owner._tableModel, dialog);
    layout->addWidget(owner._savedSettingsTable);
    layout->addSpacing(4);
    layout->addWidget(NewLabel("SaveSettingsNameLabel", dialog));
    owner._settingNameField = new QLineEdit(dialog);
    owner._settingNameField->setObjectName("settingNameField");
    layout->addWidget(owner._settingNameField);
    layout->addSpacing(6);
    layout->addLayout(
        FDialogLayout::CancelAndDefaultButtons(dialog, owner._cancelButton, owner._saveButton, "SaveButton"));

    QObject::connect(owner._cancelButton, &QPushButton::clicked, dialog, [&owner] { owner.cancel(&owner); });
    QObject::connect(owner._saveButton, &QPushButton::clicked, dialog, [&owner] { owner.saveSettings(&owner); });
    // textChanged also fires when code sets the text, not just on typing, so filling the field
    // from a controller method leads back into textFieldChanged.
    QObject::connect(owner._settingNameField, &QLineEdit::textChanged, dialog, [&owner] { owner.textFieldChanged(); });
    // Bound to the current selection model; giving the table another model later would need a new
    // connection.
    QObject::connect(owner._savedSettingsTable->selectionModel(), &QItemSelectionModel::selectionChanged, dialog,
                     [&owner] { owner.tableSelectionChanged(); });
    owner._settingNameField->installEventFilter(new PreeditWatch(owner, dialog));
    return dialog;
}

// Follows the same steps as the save dialog but has no name field, hence no text connection and no
// input method watcher.
QDialog* DeleteSettingsWindow(DeleteSettingsWindowController& owner)
{
    QDialog* dialog = NewDialog("DeleteSettingsWindow", "DeleteSettingsWindowTitle");
    QVBoxLayout* layout = NewLayout(dialog);
    layout->addWidget(NewLabel("DeleteSettingsListLabel", dialog));
    owner._tableModel = new SettingListTableModel(owner._dataSource, dialog);
    owner._savedSettingsTable = NewNameTable(owner._tableModel, dialog);
    layout->addWidget(owner._savedSettingsTable);
    layout->addSpacing(6);
    layout->addLayout(FDialogLayout::CancelAndDefaultButtons(dialog, owner._cancelButton, owner._deleteButton,
                                                             "DeleteSettingsButton"));

    QObject::connect(owner._cancelButton, &QPushButton::clicked, dialog, [&owner] { owner.cancel(&owner); });
    QObject::connect(owner._deleteButton, &QPushButton::clicked, dialog, [&owner] { owner.deleteSettings(&owner); });
    QObject::connect(owner._savedSettingsTable->selectionModel(), &QItemSelectionModel::selectionChanged, dialog,
                     [&owner] { owner.tableSelectionChanged(); });
    return dialog;
}
