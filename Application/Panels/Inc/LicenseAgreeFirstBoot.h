// The nib of the first-run agreement: builds the dialog and connects the
// outlets of its controller. Closing the dialog declines.
#pragma once

class LicenseAgreeFirstBootWindowController;
class QWidget;

QWidget* LicenseAgreeFirstBoot(LicenseAgreeFirstBootWindowController& owner);
