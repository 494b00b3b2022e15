// What the application object asks of the main window's controller when the
// program ends or is handed files. The controller implements it and
// registers itself with FApplication::setDelegate for its life, so that the
// Qt layer reaches the main window without knowing its class.
#pragma once

#include <string>
#include <vector>

class QWidget;

class FApplicationDelegate
{
public:
    virtual ~FApplicationDelegate() = default;

    // Asked before the program ends; false keeps it running.
    virtual bool applicationShouldTerminate() = 0;
    // The delegate's window when it is loaded, else null: it is told of its
    // close (windowWillClose) when it is still shown as the program ends.
    virtual QWidget* loadedWindow() = 0;
    virtual void windowWillClose() = 0;
    // The program ends: the delegate stores what it keeps.
    virtual void applicationWillTerminate() = 0;
    // Files handed to the program once launching has finished.
    virtual void application(void* sender, const std::vector<std::string>& openFiles) = 0;
};
