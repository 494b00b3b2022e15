// The nib of the monitor verification panel: builds the panel's window and
// connects the outlets of its controller.
#pragma once

class MonitorVerificationPanelController;
class QWidget;

QWidget* MonitorVerificationPanel(MonitorVerificationPanelController& owner);
