// The builders of the named-settings dialogs' nibs. "SaveSettingsWindow":
// the stored names in a one-column table, the name field below it, Cancel
// and Save; "DeleteSettingsWindow": the table, Cancel and Delete. Each
// connects its outlets to the controller and its controls to the
// controller's actions.
#pragma once

class DeleteSettingsWindowController;
class QDialog;
class SaveSettingsWindowController;

QDialog* SaveSettingsWindow(SaveSettingsWindowController& owner);
QDialog* DeleteSettingsWindow(DeleteSettingsWindowController& owner);
