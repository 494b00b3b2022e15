// The calls a stand-in window controller received, by operation name, in
// order. The stand-ins keep the main window's code that drives the review,
// saving, slide-show and import windows testable until those windows exist.
#pragma once

#include <string>
#include <vector>

class RecordingStub
{
public:
    const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

protected:
    void record(std::string call) { m_calls.push_back(std::move(call)); }

private:
    std::vector<std::string> m_calls;
};
