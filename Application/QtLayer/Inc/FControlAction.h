// The target and action of a control: a callback the control calls with
// itself as sender (a control without one sends nothing).
#pragma once

#include <functional>
#include <utility>

class QWidget;

class FControlAction
{
public:
    using Action = std::function<void(QWidget* sender)>;

    void setAction(Action action) { m_action = std::move(action); }
    const Action& action() const { return m_action; }

protected:
    ~FControlAction() = default;
    void sendAction(QWidget* sender) const
    {
        if (m_action)
            m_action(sender);
    }

private:
    Action m_action;
};
