// Test support: the main window's white-balance and colour-mode dialogs
// answered without a user. While a ScriptedPickDialogs lives, both dialogs'
// factories make scripted subclasses: each run calls the responder, which
// may look at the dialog and choose an entry (also an index outside the
// list, as a damaged choice would be), and returns the run's answer.
#pragma once

#include <QComboBox>
#include <QLabel>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ColorModeChangeWindowController.h"
#include "WhiteBalanceChangeWindowController.h"

namespace lvtest
{
// What a responder sees of a scripted dialog.
class PickDialogScript
{
public:
    virtual ~PickDialogScript() = default;
    virtual std::u16string selectedFileText() = 0;
    virtual int entryCount() = 0;
    virtual std::string nibName() = 0;
    // The index comboSelectedIndex answers from now on.
    virtual void setComboSelectedIndex(int index) = 0;
};

using PickDialogResponder = std::function<int(PickDialogScript&)>;

template <class Dialog>
class ScriptedPickDialog : public Dialog, public PickDialogScript
{
public:
    explicit ScriptedPickDialog(PickDialogResponder responder) : m_responder(std::move(responder)) {}

    int runModal() override
    {
        this->window();
        m_index = Dialog::comboSelectedIndex();
        return m_responder ? m_responder(*this) : 0;
    }
    int comboSelectedIndex() override { return m_index; }

    std::u16string selectedFileText() override
    {
        this->window();
        return this->_selectedFileTF->text().toStdU16String();
    }
    int entryCount() override
    {
        this->window();
        return this->_comboBox->count();
    }
    std::string nibName() override { return this->windowNibName(); }
    void setComboSelectedIndex(int index) override
    {
        this->window();
        if (index >= 0 && index < this->_comboBox->count())
            this->_comboBox->setCurrentIndex(index);
        m_index = index;
    }

private:
    PickDialogResponder m_responder;
    int m_index = -1;
};

class ScriptedPickDialogs
{
public:
    explicit ScriptedPickDialogs(PickDialogResponder responder)
    {
        m_previousWhiteBalance = WhiteBalanceChangeWindowController::SetFactory([responder] {
            return std::make_unique<ScriptedPickDialog<WhiteBalanceChangeWindowController>>(responder);
        });
        m_previousColorMode = ColorModeChangeWindowController::SetFactory([responder] {
            return std::make_unique<ScriptedPickDialog<ColorModeChangeWindowController>>(responder);
        });
    }
    ~ScriptedPickDialogs()
    {
        WhiteBalanceChangeWindowController::SetFactory(std::move(m_previousWhiteBalance));
        ColorModeChangeWindowController::SetFactory(std::move(m_previousColorMode));
    }
    ScriptedPickDialogs(const ScriptedPickDialogs&) = delete;
    ScriptedPickDialogs& operator=(const ScriptedPickDialogs&) = delete;

private:
    WhiteBalanceChangeWindowController::Factory m_previousWhiteBalance;
    ColorModeChangeWindowController::Factory m_previousColorMode;
};
}
