// The nib of the camera import window: builds the window and connects the
// outlets of its controller.
#pragma once

class ImportCameraWindowController;
class QWidget;

QWidget* ImportCameraWindow(ImportCameraWindowController& owner);
