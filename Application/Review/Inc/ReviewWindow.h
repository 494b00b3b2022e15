// The nib of the review window: builds the window with every outlet of its
// controller and aims the controls at the controller's operations.
#pragma once

class ReviewWindowController;
class QWidget;

QWidget* ReviewWindow(ReviewWindowController& owner);
