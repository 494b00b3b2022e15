// The slide show (nib "SlideShowWindow"): the control window with the
// duration, transition and loop choices and Start and Stop, and the
// full-screen slide window whose view plays the grid's pictures. The show
// itself runs in SlideShowRoad; this class adds the windows, the choices
// remembered in the user defaults and the cursor.
//
// Callers make the controller with Make(), which tests replace (SetFactory)
// to record what the main window hands over.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FWindowController.h"
#include "SlideShowRoad.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class SlideWindow;
class SlideWindowOpenGLView;

class SlideShowWindowController : public FWindowController, public SlideShowRoad
{
public:
    SlideShowWindowController();
    ~SlideShowWindowController() override;

    using Factory = std::function<std::unique_ptr<SlideShowWindowController>()>;
    // A controller from the installed factory (its window is built on first use).
    static std::unique_ptr<SlideShowWindowController> Make();
    // Installs a factory (empty: the real controller) and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    // Outlets, connected by the nib.
    QComboBox* duration_popup = nullptr;
    QComboBox* transition_popup = nullptr;
    QCheckBox* loopCheckBox = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* stopButton = nullptr;
    SlideWindow* _SlideWindowController = nullptr;  // the slide window
    SlideWindowOpenGLView* _slideView = nullptr;

    // Start: sets the slide window over the screen, gives the view its
    // images, sets it up and starts the slide thread.
    void startButtonPushed(const void* sender = nullptr);

    // The registry's transition names, in its order.
    static std::vector<std::string> foundTransitions();
    // Fills the transition pop-up from the last name to the first and
    // selects the saved transition (else the first); ticks the loop box
    // when "ON" is saved.
    void makeTransitionPopup(const std::vector<std::string>& names);
    // Fills the duration pop-up with "1" to "10" and selects the saved one
    // (else "5").
    void makeDurationPopup();
    // The seconds of the chosen duration item (1 when it is none of 1 to 10).
    float popupDuration() const;
    static float DurationOfTitle(const std::string& title);

    // The cursor: hidden until the mouse moves, or shown.
    void setCursorHidden(bool flag) override;
    bool cursorHidden() const { return m_bCursorHidden; }

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

    void writeDefaults() override;
    void closeWindows() override;
    bool isStopButton(const void* sender) const override;
    void stopViewTimer() override;

private:
    bool m_bCursorHidden = false;
    bool m_bOwnPool = false;
};
