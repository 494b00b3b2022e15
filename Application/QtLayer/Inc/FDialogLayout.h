// Layout pieces shared by the program's dialogs.
#pragma once

#include <string_view>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace FDialogLayout
{
// The row of buttons at the foot of a dialog, on the right: Cancel, then the
// default button titled with the text of `defaultKey`. Enter presses the
// default button, never Cancel.
QHBoxLayout* CancelAndDefaultButtons(QWidget* dialog, QPushButton*& cancel, QPushButton*& defaultButton,
                                     std::string_view defaultKey);
}
