// The nib of the terms panel: builds the panel's window and connects the
// outlets of its controller.
#pragma once

class LicenseAgreementWindowController;
class QWidget;

QWidget* LicenseAgreementPanel(LicenseAgreementWindowController& owner);
