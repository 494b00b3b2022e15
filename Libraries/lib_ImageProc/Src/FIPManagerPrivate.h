// FIPManagerPrivate: the owner that an IPManager2 gives its preview and save
// managers. Its Request reaches the manager's dispatch without the test for
// preview and save requests in flight, so that those managers can send their
// own sub-requests while their caller's request is in flight.
#pragma once

#include "FIPManager.h"

class IPManager2;

class FIPManagerPrivate : public FIPManager
{
public:
    explicit FIPManagerPrivate(IPManager2* manager) : m_pManager(manager) {}

    // True while the manager has a current developing request.
    bool IsBusy() override;
    void Idle() override;
    void Request(FIPManagerRequest* r) override;

private:
    IPManager2* m_pManager;  // not owned
};
