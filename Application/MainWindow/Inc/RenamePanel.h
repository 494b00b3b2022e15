// The nib of the batch rename panel: builds the panel's window and connects
// the outlets of its controller.
#pragma once

class RenamePanelController;
class QWidget;

QWidget* RenamePanel(RenamePanelController& owner);
