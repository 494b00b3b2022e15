// Alerts for the user: a message, an informative text and buttons; the
// answer is 1000 + the index of the pressed button (1000 the first).
//
// The window layer installs the presenter that shows them. Without one the
// texts go to stderr and the answer is 1000. Tests install a presenter that
// records the alerts and answers what the test scripts.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FAlert
{
public:
    enum Style
    {
        kWarningStyle = 0,
        kInformationalStyle = 1,
        kCriticalStyle = 2,
    };
    // The answer of the first button; the n-th answers kFirstButton + n.
    static constexpr int kFirstButton = 1000;

    struct Request
    {
        Style style = kWarningStyle;
        std::u16string message;
        std::u16string informative;
        // Button titles, the default first; none means one "OK" button.
        std::vector<std::u16string> buttons;
        // The window the alert belongs to when it runs as a sheet (the
        // window layer's own window object); null for an application-modal
        // alert.
        void* window = nullptr;
        // Indexes of buttons that are shown but cannot be pressed.
        std::vector<std::size_t> disabledButtons;
    };

    // Shows alerts.
    class Presenter
    {
    public:
        virtual ~Presenter() = default;
        // Shows the alert application-modal; answers 1000 + the button index.
        virtual int Run(const Request& request) = 0;
        // Shows the alert as a sheet of `request.window` and calls `done`
        // with the answer when it ends. By default it runs modal and calls
        // `done` before returning.
        virtual void RunSheet(const Request& request, std::function<void(int)> done) { done(Run(request)); }
    };

    // Runs an application-modal alert.
    static int Run(Style style, const std::u16string& message, const std::u16string& informative,
                   const std::vector<std::u16string>& buttons);
    static int Run(const Request& request);
    // Runs a sheet; `done` receives the answer (perhaps before this returns).
    static void RunSheet(const Request& request, std::function<void(int)> done);

    // Installs the presenter (null: alerts go to stderr) and returns the one
    // it replaces.
    static std::shared_ptr<Presenter> SetPresenter(std::shared_ptr<Presenter> presenter);
};
