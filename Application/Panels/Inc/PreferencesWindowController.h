// The preferences window (nib "PreferencesWindow"): the adjust mode with
// which a review window opens a raw image, kept in "OpeningAdjustmentMode"
// (0 the settings stored in the file, 1 automatic settings, 2 the window's
// own mode). A choice is pending until OK stores it; Cancel and closing the
// window drop it. The window runs application-modal: 1 for OK, 0 otherwise.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <QString>

#include "FWindowController.h"

class FUserDefaultsPending;
class QButtonGroup;
class QDialog;

class PreferencesWindowController : public FWindowController
{
public:
    // The values the three choices store.
    static constexpr int kOpenByK7RMode = 0;
    static constexpr int kOpenByAutoMode = 1;
    static constexpr int kOpenByPreviousMode = 2;

    PreferencesWindowController();
    ~PreferencesWindowController() override;

    void okButtonPushed(QWidget* sender);
    void cancelButtonPushed(QWidget* sender);
    // Centres the window and runs it modal; its answer.
    int runModal();

    QDialog* dialog();
    // The labels of the window by key (the object controller's content).
    const std::map<std::string, QString>& uiStrings() const { return _uiStringObjectController; }

    // Outlets, connected by the nib: the choice, one button per value.
    QButtonGroup* _adjustModeMatrix = nullptr;
    // Called by the nib when the user picks a choice.
    void adjustModeChosen(int value);

protected:
    QWidget* loadNib() override;
    void awakeFromNib() override;

private:
    std::map<std::string, QString> _uiStringObjectController;
    std::unique_ptr<FUserDefaultsPending> m_pending;
};
