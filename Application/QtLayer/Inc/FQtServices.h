// Puts the platform services on Qt once the application object exists: the
// main queue runs on Qt's event loop, alerts show as message boxes and every
// window is fitted into the screen it opens on (FWindowFit).
#pragma once

namespace FQtServices
{
// Installs the Qt main queue and the Qt alert presenter. Call on the main
// thread after making the QApplication; call Uninstall before destroying it.
void Install();
void Uninstall();
}
