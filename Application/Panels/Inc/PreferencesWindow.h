// The nib of the preferences window: builds the dialog from its
// controller's labels and connects the outlets. Closing it cancels.
#pragma once

class PreferencesWindowController;
class QWidget;

QWidget* PreferencesWindow(PreferencesWindowController& owner);
