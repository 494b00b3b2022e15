// The nib of the single-file rename panel: builds the panel's window and
// connects the outlets of its controller.
#pragma once

class OneRenamePanelController;
class QWidget;

QWidget* OneRenamePanel(OneRenamePanelController& owner);
