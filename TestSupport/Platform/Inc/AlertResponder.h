// Test helpers: a presenter of alerts for one scope, and one that answers
// alerts instead of the user: while alive it is the alert presenter, records
// every alert and answers the scripted codes in order (1000, the first
// button, once the script is used up). Header-only so that the tests of the
// libraries above the platform layer can use them.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "FAlert.h"

namespace lvtest
{
// A presenter of alerts for one scope; the one before comes back after it,
// also when the test ends early.
class ScopedAlertPresenter
{
public:
    explicit ScopedAlertPresenter(std::shared_ptr<FAlert::Presenter> presenter)
        : m_previous(FAlert::SetPresenter(std::move(presenter)))
    {
    }
    ~ScopedAlertPresenter() { FAlert::SetPresenter(m_previous); }
    ScopedAlertPresenter(const ScopedAlertPresenter&) = delete;
    ScopedAlertPresenter& operator=(const ScopedAlertPresenter&) = delete;

private:
    std::shared_ptr<FAlert::Presenter> m_previous;
};

class AlertResponder
{
public:
    struct Seen
    {
        FAlert::Request request;
        bool sheet;
    };

    AlertResponder() : m_state(std::make_shared<State>())
    {
        m_previous = FAlert::SetPresenter(std::make_shared<Presenter>(m_state));
    }
    ~AlertResponder() { FAlert::SetPresenter(m_previous); }
    AlertResponder(const AlertResponder&) = delete;
    AlertResponder& operator=(const AlertResponder&) = delete;

    // Queues the answer of a coming alert.
    void Answer(int code)
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->script.push_back(code);
    }
    // The alerts shown so far, in order.
    std::vector<Seen> Alerts() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->seen;
    }
    std::size_t Count() const { return Alerts().size(); }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->seen.clear();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::deque<int> script;
        std::vector<Seen> seen;

        int Record(const FAlert::Request& request, bool sheet)
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({request, sheet});
            if (script.empty())
                return FAlert::kFirstButton;
            const int code = script.front();
            script.pop_front();
            return code;
        }
    };
    class Presenter : public FAlert::Presenter
    {
    public:
        explicit Presenter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        int Run(const FAlert::Request& request) override { return m_state->Record(request, false); }
        void RunSheet(const FAlert::Request& request, std::function<void(int)> done) override
        {
            const int code = m_state->Record(request, true);
            if (done)
                done(code);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    std::shared_ptr<State> m_state;
    std::shared_ptr<FAlert::Presenter> m_previous;
};
} // namespace lvtest
